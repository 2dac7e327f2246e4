/*
 * Lets the operator choose which of the target's collectors this installation is. Each refresh
 * reads the list from g2_server and then selects the configured interface id; apply stores the
 * selected row's id. Row 0 is the not-assigned entry added in the constructor, so list row r
 * matches index r - 1 of m_versions, m_names and m_enabled. validateBeforeApply asks before a
 * disabled collector is chosen. apply adds a line to the activity list, and a launcher starts the
 * collector program when the configuration names one.
 */
#include "setup/CommonConfigCollector.h"
#include "ui_CommonConfigCollector.h"

#include <QApplication>
#include <QProcess>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/ConfigKeys.h"
#include "import/CommonGlobals.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "ui/ActivityList.h"
#include "ui/Guarded.h"

namespace setup {
namespace {

constexpr const char* InterfaceId = importing::key::InterfaceId;
constexpr const char* CollectorId = "COLLECTOR_OPTIONS\\COLLECTOR_ID";

// Writes a trapped error to the application log as "operation: Error number - description", at
// level 0.
void logError(const char* operation, int32_t number, const std::string& description)
{
    foundation::AppLog().WriteLog(std::string(operation) + ": Error " + std::to_string(number) + " - " + description,
                                  0);
}

} // namespace

CommonConfigCollector::CommonConfigCollector(QWidget* owner)
    : ConfigFormFrame(owner, "Collector Configuration", "12042")
    , m_ui(std::make_unique<Ui::CommonConfigCollector>())
{
    setObjectName("CommonConfigCollector");
    m_ui->setupUi(body());
    ui::connectGuarded(m_ui->btnLaunch, &QPushButton::clicked, this, &CommonConfigCollector::btnLaunch_Click);
    ui::connectGuarded(
        m_ui->btnConfigureCollector, &QPushButton::clicked, this, &CommonConfigCollector::btnConfigureCollector_Click);
    // Row 0 with data 0 stands for no collector, so a stored id of 0 selects it.
    m_ui->dbCollector->addItem(NotAssigned, 0);
    m_ui->dbCollector->setCurrentIndex(0);
    Form_Load();
    // The launcher only for an installation that names its collector program.
    const foundation::NVXConfiguration& config = foundation::AppConfig();
    if (config.ItemExists(CollectorId) && !config.item(CollectorId).empty()) {
        m_ui->Frame1->setVisible(true);
        // Frame1 is shown only here, and adjustSize grows the form to make room for it.
        adjustSize();
    }
}

CommonConfigCollector::~CommonConfigCollector() = default;

bool CommonConfigCollector::RefreshFromConfig()
{
    // The list must be loaded first, because the selection looks the stored id up among the rows'
    // data.
    LoadCollectorList();
    SelectConfiguredCollector();
    // Returns true even when loading failed, because both steps log their errors through vb::trap
    // instead of reporting them to the frame.
    return true;
}

void CommonConfigCollector::LoadCollectorList()
{
    vb::trap(
        [&] {
            platform::db::Connection cnn; // open only while the list loads
            bool calledOff = false;
            // calledOff tells an operator cancel apart from a failure. Only the cancel gets a
            // message; a failure returns quietly and m_listLoaded stays false.
            if (!importing::OpenRootConnection(cnn, &calledOff)) {
                if (calledOff) {
                    // The list stays empty: without this the form would read as if no collector were chosen.
                    foundation::AppMsgBox().NvxMsgBox(
                        vb::Variant(foundation::NVXmsgBoxHandler::calledOffText("Listing the collectors") +
                                    " The stored collector is kept."),
                        foundation::NVXmsgBoxHandler::vbOKOnly);
                }
                return;
            }
            platform::db::Recordset rs;
            // Only collectors with this product's number, sorted by name without regard to case.
            rs.open("select interface_id, name, lu_version, enabled from g2_server where lu_id=? order by lower(name)",
                    cnn,
                    {vb::Variant(vb::AppInfo::productNumber())},
                    platform::db::CursorType::Static,
                    platform::db::LockType::ReadOnly);
            for (; !rs.eof(); rs.moveNext()) {
                const std::string name = vb::Concat(rs.value("name"));
                const vb::Variant enabled = rs.value("enabled");
                // A non-numeric enabled value counts as enabled; only a numeric 0 marks a
                // collector disabled.
                const bool on = !vb::IsNumeric(enabled) || vb::CLng(enabled) != 0;
                // The item data is the interface id, which findData and currentData read later.
                m_ui->dbCollector->addItem(QString::fromStdString(on ? name : name + DisabledMark),
                                           vb::CLng(rs.value("interface_id")));
                m_versions.push_back(vb::Concat(rs.value("lu_version")));
                m_names.push_back(name);
                m_enabled.push_back(on);
            }
            rs.close();
            cnn.close();
            // Set only after the whole list is read. An error midway leaves it false, so
            // ApplySelection keeps the stored id.
            m_listLoaded = true;
        },
        [](int32_t number, const std::string& description) { logError("LoadCollectorList", number, description); });
}

void CommonConfigCollector::SelectConfiguredCollector()
{
    vb::trap(
        [&] {
            // If the stored id matches no row, the current selection stays, which is row 0 on a
            // first load.
            const int32_t id = vb::CLng(vb::Variant(foundation::AppConfig().item(InterfaceId)));
            const int row = m_ui->dbCollector->findData(id);
            if (row >= 0) {
                m_ui->dbCollector->setCurrentIndex(row);
            }
        },
        [](int32_t number, const std::string& description) {
            logError("SelectConfiguredCollector", number, description);
        });
}

bool CommonConfigCollector::validateBeforeApply()
{
    const int row = m_ui->dbCollector->currentIndex();
    // Passes without asking when the list is not loaded, when row 0 is selected, or when the
    // chosen collector is enabled.
    if (!m_listLoaded || row < 1 || m_enabled.at(static_cast<size_t>(row - 1))) {
        return true;
    }
    const std::string prompt = "Collector '" + m_names.at(static_cast<size_t>(row - 1)) +
                               "' is marked as DISABLED in Kest DRAV: imports stop until it is enabled there.\n"
                               "Designate it anyway?";
    // Only a Yes answer lets the apply go on.
    return foundation::AppMsgBox().NvxMsgBox(vb::Variant(prompt),
                                             foundation::NVXmsgBoxHandler::vbYesNo |
                                                 foundation::NVXmsgBoxHandler::vbQuestion,
                                             std::string("Collector Disabled")) == foundation::NVXmsgBoxHandler::vbYes;
}

bool CommonConfigCollector::ApplySelection()
{
    // Without the target's list the form cannot tell which collector is meant: keep the stored one.
    if (!m_listLoaded) {
        return true;
    }
    return trapped([&] {
        const int row = m_ui->dbCollector->currentIndex();
        // Stores the selected row's interface id; row 0 stores 0.
        foundation::AppConfig().setItem(InterfaceId, std::to_string(m_ui->dbCollector->currentData().toInt()));
        if (row > 0) {
            // Only a real collector is checked: ShowVersionMismatch gets that row's lu_version.
            importing::ShowVersionMismatch(m_versions.at(static_cast<size_t>(row - 1)));
        }
    });
}

bool CommonConfigCollector::apply()
{
    if (!ApplySelection()) {
        return false;
    }
    ui::ActivityList* list = ui::activityList();
    // The line is written only when the list was loaded and an activity list exists. Row 0 shows
    // its own NotAssigned text.
    if (m_listLoaded && list) {
        const int row = m_ui->dbCollector->currentIndex();
        list->addDirect(
            "This Collector is now designated as : " +
            (row > 0 ? m_names.at(static_cast<size_t>(row - 1)) : m_ui->dbCollector->currentText().toStdString()));
    }
    return true;
}

bool CommonConfigCollector::FileExists(const std::string& path)
{
    return vb::fileExists(path);
}

void CommonConfigCollector::btnLaunch_Click()
{
    foundation::LogActivity("Starting Collector", 1);
    // The program path is the application folder plus collector/v<COLLECTOR_ID>.exe, so an id of 7
    // gives collector/v7.exe.
    const std::string path =
        vb::joinPath(vb::AppInfo::path(), "collector/v" + foundation::AppConfig().item(CollectorId) + ".exe");
    // A missing program is only logged; no box is shown.
    if (!FileExists(path)) {
        foundation::LogActivity("Unable to launch " + path + ", program not available", 0);
        return;
    }
    // Started detached with the single argument VISIBLE, so it keeps running independently of this
    // program.
    QProcess::startDetached(QString::fromStdString(path), {"VISIBLE"});
}

void CommonConfigCollector::btnConfigureCollector_Click()
{
    QApplication::processEvents();
}

} // namespace setup
