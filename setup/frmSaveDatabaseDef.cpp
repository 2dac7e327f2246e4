/*
 * Runs the dialog that asks where the tag-definition file goes. The constructor fills both boxes
 * from the values remembered at file scope, or from the program folder and the default name while
 * nothing has been saved in this run. Browse replaces the location box only when a folder was
 * actually chosen, using the platform's folder chooser when there is one and the common file
 * browser otherwise. Save first normalizes both boxes through savedLocation and savedFileName,
 * then remembers them for the next opening, records Save and accepts. Cancel, like any other
 * reject, records Cancel.
 */
#include "setup/frmSaveDatabaseDef.h"
#include "ui_frmSaveDatabaseDef.h"

#include "foundation/vb/AppInfo.h"
#include "setup/CommonFileBrowser.h"
#include "setup/Prompts.h"
#include "ui/Guarded.h"

namespace setup {
namespace {

// The boxes as last saved in this run.
QString g_location;
// Empty until the first Save in this run; the constructor treats an empty value as not yet chosen.
QString g_fileName;

} // namespace

frmSaveDatabaseDef::frmSaveDatabaseDef(QWidget* owner)
    : QDialog(owner)
    , m_ui(std::make_unique<Ui::frmSaveDatabaseDef>())
{
    m_ui->setupUi(this);
    setObjectName("frmSaveDatabaseDef");
    setWindowTitle("Generate NVXDATAXML Definition File to use with Browser in Kest DRAV Client");
    m_ui->txtLocation->setText(g_location.isEmpty() ? QString::fromStdString(vb::AppInfo::path()) : g_location);
    m_ui->txtFileName->setText(g_fileName.isEmpty() ? QString(DefaultFileName) : g_fileName);
    ui::connectGuarded(m_ui->btnBrowse, &QPushButton::clicked, this, &frmSaveDatabaseDef::btnBrowse_Click);
    ui::connectGuarded(m_ui->btnSave, &QPushButton::clicked, this, &frmSaveDatabaseDef::btnSave_Click);
    ui::connectGuarded(m_ui->btnCancel, &QPushButton::clicked, this, &frmSaveDatabaseDef::reject);
}

frmSaveDatabaseDef::~frmSaveDatabaseDef() = default;

std::string frmSaveDatabaseDef::location() const
{
    return m_ui->txtLocation->text().toStdString();
}

std::string frmSaveDatabaseDef::fileName() const
{
    return m_ui->txtFileName->text().toStdString();
}

std::string frmSaveDatabaseDef::savedLocation(const std::string& typed)
{
    const std::string folder = typed.empty() ? vb::AppInfo::path() : typed;
    return folder.ends_with('/') ? folder : folder + "/";
}

std::string frmSaveDatabaseDef::savedFileName(const std::string& typed)
{
    if (typed.empty()) {
        return DefaultFileName;
    }
    // Examples: "defs" becomes "defs.xml", and "a.xml" stays as it is. The check is
    // case-sensitive, so "a.XML" becomes "a.XML.xml". A bare ".xml" is only 4 characters long, so
    // it becomes ".xml.xml".
    return typed.size() >= 5 && typed.ends_with(".xml") ? typed : typed + ".xml";
}

void frmSaveDatabaseDef::btnBrowse_Click()
{
    std::string chosen;
    if (hasFolderChooser()) {
        chosen = chooseFolder(this, "Select the Historical Data Directory");
    } else {
        CommonFileBrowser browser(this);
        browser.Init();
        browser.StartPath = location();
        browser.SetFileType("*.*");
        browser.SetFileType("*.xml");
        browser.exec();
        chosen = browser.SelectedPath();
    }
    if (!chosen.empty()) {
        m_ui->txtLocation->setText(QString::fromStdString(chosen));
    }
}

void frmSaveDatabaseDef::btnSave_Click()
{
    m_ui->txtLocation->setText(QString::fromStdString(savedLocation(location())));
    m_ui->txtFileName->setText(QString::fromStdString(savedFileName(fileName())));
    // These are read back from the boxes after normalizing, so the next dialog offers the
    // completed folder and name.
    g_location = m_ui->txtLocation->text();
    g_fileName = m_ui->txtFileName->text();
    m_result = Save;
    accept();
}

void frmSaveDatabaseDef::reject()
{
    m_result = Cancel;
    QDialog::reject();
}

} // namespace setup
