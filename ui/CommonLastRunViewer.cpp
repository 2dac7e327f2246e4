#include "ui/CommonLastRunViewer.h"

#include "ui_CommonLastRunViewer.h"

#include <QApplication>
#include <QHeaderView>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "ui/HelpPages.h"
#include "ui/IconManager.h"
#include "ui/LastRunDates.h"

namespace ui {
namespace {

using Box = foundation::NVXmsgBoxHandler;

// Restores the pointer however the load ends.
struct WaitCursor
{
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QTableWidgetItem* cell(const std::string& text, bool editable)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    if (!editable) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    return item;
}

void message(const std::string& text, int32_t buttons)
{
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(text), buttons);
}

} // namespace

CommonLastRunViewer::CommonLastRunViewer(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonLastRunViewer>())
{
    m_ui->setupUi(this);
    m_ui->fpSpread->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    connect(m_ui->save, &QAction::triggered, this, &CommonLastRunViewer::save);
    connect(m_ui->help, &QAction::triggered, this, &CommonLastRunViewer::showHelp);
    connect(m_ui->close, &QAction::triggered, this, &QDialog::hide);
    AppIcons().initToolbar(m_ui->myToolBar);
    loadGrid();
}

CommonLastRunViewer::~CommonLastRunViewer() = default;

void CommonLastRunViewer::loadGrid()
{
    WaitCursor wait;
    m_ui->fpSpread->setRowCount(0);
    m_rows.clear();
    const LastRunLoad load = loadLastRuns(m_readWrite);
    if (!load.failure.empty()) {
        foundation::LogActivity("Last run dates not listed: " + load.failure, 0);
        return;
    }
    showRows(load.rows);
}

void CommonLastRunViewer::showRows(const std::vector<LastRunRow>& rows)
{
    m_rows = rows;
    QTableWidget* grid = m_ui->fpSpread;
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < grid->rowCount(); ++r) {
        const LastRunRow& row = rows[static_cast<size_t>(r)];
        const std::string texts[] = {
            row.name, row.key, row.lastRun, row.auditUser, row.workStation, row.netUser, row.ip, row.localPath};
        for (int c = 0; c < 8; ++c) {
            grid->setItem(r, c, cell(texts[c], c == LastRun));
        }
    }
    grid->resizeColumnsToContents();
    if (grid->rowCount() > 0) {
        grid->setCurrentCell(0, LastRun);
    }
}

void CommonLastRunViewer::save()
{
    const QTableWidget* grid = m_ui->fpSpread;
    std::vector<LastRunEdit> edits;
    for (int r = 0; r < grid->rowCount() && r < static_cast<int>(m_rows.size()); ++r) {
        const LastRunRow& row = m_rows[static_cast<size_t>(r)];
        const QTableWidgetItem* cell = grid->item(r, LastRun);
        edits.push_back({row.key, row.lastRun, cell ? cell->text().toStdString() : std::string()});
    }
    const LastRunSave result = saveLastRuns(edits, m_readWrite);
    if (!result.badDate.empty()) {
        message("Unable to save last run dates\n\"" + result.badDate + "\" (facility " + result.badKey +
                    ") is not a date. Nothing was saved.",
                Box::vbExclamation);
        return;
    }
    if (!result.failure.empty()) {
        foundation::LogActivity("Last run dates not saved: " + result.failure, 0);
    }
    // A stored row is the new starting point: saving again leaves it alone unless it is edited again.
    for (const LastRunState& stored : result.stored) {
        for (LastRunRow& row : m_rows) {
            if (row.key == stored.key) {
                row.lastRun = stored.lastRun;
            }
        }
    }
    if (result.saved) {
        message("Saved successfully", Box::vbInformation);
        return;
    }
    std::string text = "Unable to save last run dates";
    for (const LastRunState& moved : result.moved) {
        text += "\nFacility " + moved.key + ": its last run changed to " +
                (moved.lastRun.empty() ? std::string("none") : moved.lastRun) +
                " since the list was loaded and was not overwritten.";
    }
    message(text, Box::vbExclamation);
}

void CommonLastRunViewer::showHelp()
{
    showHelpOrSay("12213");
}

} // namespace ui
