/*
 * Shows each facility's last run date in a grid where only the LastRun column can be edited.
 * loadGrid fills the grid and keeps the loaded rows in m_rows as the baseline. hasUnsavedEdits,
 * edits and refuse match grid rows to m_rows by index, so both must keep the same order and
 * length. save checks the typed dates with checkLastRuns, rewrites accepted ones in the common
 * date format, stores them with saveLastRuns and reloads when anything was stored or moved. reject
 * asks before discarding edits.
 */
#include "ui/CommonLastRunViewer.h"

#include "ui_CommonLastRunViewer.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeySequence>

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"
#include "ui/Guarded.h"
#include "ui/HelpPages.h"
#include "ui/IconManager.h"
#include "ui/LastRunDates.h"
#include "ui/NVXdtPicker.h"

namespace ui {
namespace {

using Box = foundation::NVXmsgBoxHandler;

// Restores the pointer however the load ends.
struct WaitCursor
{
    // Set in the constructor and restored in the destructor, so each early return in loadGrid
    // still restores the pointer.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QTableWidgetItem* cell(const std::string& text, bool editable)
{
    // Ownership passes to the grid when the caller places the item.
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    if (!editable) {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
    return item;
}

void message(const std::string& text, int32_t buttons)
{
    // The button pressed is ignored.
    foundation::AppMsgBox().NvxMsgBox(vb::Variant(text), buttons);
}

} // namespace

CommonLastRunViewer::CommonLastRunViewer(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::CommonLastRunViewer>())
{
    m_ui->setupUi(this);
    // Rows are the font's height plus 8 pixels of padding.
    m_ui->fpSpread->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    connectGuarded(m_ui->save, &QAction::triggered, this, &CommonLastRunViewer::save);
    connectGuarded(m_ui->help, &QAction::triggered, this, &CommonLastRunViewer::showHelp);
    connectGuarded(m_ui->close, &QAction::triggered, this, &CommonLastRunViewer::reject);
    AppIcons().initToolbar(m_ui->myToolBar);
    // Toolbar buttons take no focus by default: Tab must reach them too.
    for (QAction* action : m_ui->myToolBar->actions()) {
        if (QWidget* button = m_ui->myToolBar->widgetForAction(action); button && !action->isSeparator()) {
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    m_ui->fpSpread->horizontalHeaderItem(LastRun)->setToolTip(NVXdtPicker::formatTip());
    // Tab leaves the grid (the arrow keys move between cells), so the buttons can be reached.
    m_ui->fpSpread->setTabKeyNavigation(false);
    m_ui->save->setShortcut(QKeySequence::Save);
    loadGrid();
}

CommonLastRunViewer::~CommonLastRunViewer() = default;

void CommonLastRunViewer::loadGrid()
{
    WaitCursor wait;
    // Grid and baseline are cleared first, so a failed load leaves both empty and hasUnsavedEdits
    // then finds nothing.
    m_ui->fpSpread->setRowCount(0);
    m_rows.clear();
    const LastRunLoad load = loadLastRuns(m_readWrite);
    if (load.calledOff) {
        // An empty grid alone would read as a collector without facilities.
        message(Box::calledOffText("Listing the last run dates") + " Nothing is shown.", Box::vbOKOnly);
        return;
    }
    if (!load.failure.empty()) {
        // The grid stays empty; the failure appears only in the activity log.
        foundation::LogActivity("Last run dates not listed: " + load.failure, 0);
        return;
    }
    showRows(load.rows);
}

void CommonLastRunViewer::showRows(const std::vector<LastRunRow>& rows)
{
    // The copy is the baseline that later edits are compared against.
    m_rows = rows;
    QTableWidget* grid = m_ui->fpSpread;
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < grid->rowCount(); ++r) {
        const LastRunRow& row = rows[static_cast<size_t>(r)];
        // The order here must match the grid's columns: the cell at index LastRun is the editable
        // one and has to hold lastRun.
        const std::string texts[] = {
            row.name, row.key, row.lastRun, row.auditUser, row.workStation, row.netUser, row.ip, row.localPath};
        // 8 is the number of texts in each row.
        for (int c = 0; c < 8; ++c) {
            grid->setItem(r, c, cell(texts[c], c == LastRun));
        }
        grid->item(r, LastRun)->setToolTip(NVXdtPicker::formatTip());
    }
    grid->resizeColumnsToContents();
    if (grid->rowCount() > 0) {
        // Starts in the first editable cell.
        grid->setCurrentCell(0, LastRun);
    }
}

bool CommonLastRunViewer::hasUnsavedEdits() const
{
    const QTableWidget* grid = m_ui->fpSpread;
    // Both counts bound the loop, so a mismatch never indexes past m_rows.
    for (int r = 0; r < grid->rowCount() && r < static_cast<int>(m_rows.size()); ++r) {
        const QTableWidgetItem* cell = grid->item(r, LastRun);
        if (cell && cell->text().toStdString() != m_rows[static_cast<size_t>(r)].lastRun) {
            return true;
        }
    }
    return false;
}

void CommonLastRunViewer::commitOpenEditor()
{
    // An open cell editor commits when it loses focus.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
}

void CommonLastRunViewer::reject()
{
    // Escape and the close box come here from Qt's own handlers.
    runGuarded([this] {
        // An editor still open holds text that the grid does not have yet; committing it first
        // lets that text count as an edit.
        commitOpenEditor();
        if (hasUnsavedEdits()) {
            const int32_t answer = foundation::AppMsgBox().NvxMsgBox(
                vb::Variant("Save the changed last run dates?\nYes saves them, No discards them, Cancel keeps the "
                            "window open."),
                Box::vbYesNoCancel | Box::vbQuestion,
                windowTitle().toStdString());
            // No closes the window; Yes closes only when save returns true; Cancel, a failed save
            // or any other answer keeps it open.
            if (answer != Box::vbNo && (answer != Box::vbYes || !save())) {
                return;
            }
        }
        QDialog::reject();
    });
}

std::vector<LastRunEdit> CommonLastRunViewer::edits() const
{
    const QTableWidget* grid = m_ui->fpSpread;
    std::vector<LastRunEdit> out;
    for (int r = 0; r < grid->rowCount() && r < static_cast<int>(m_rows.size()); ++r) {
        const LastRunRow& row = m_rows[static_cast<size_t>(r)];
        const QTableWidgetItem* cell = grid->item(r, LastRun);
        // A missing cell is sent as an empty new date.
        out.push_back({row.key, row.lastRun, cell ? cell->text().toStdString() : std::string()});
    }
    return out;
}

void CommonLastRunViewer::refuse(const std::string& key, const std::string& why)
{
    QTableWidget* grid = m_ui->fpSpread;
    // Every row with the key becomes current in turn, so the last match is left selected.
    for (int r = 0; r < grid->rowCount() && r < static_cast<int>(m_rows.size()); ++r) {
        if (m_rows[static_cast<size_t>(r)].key == key) {
            grid->setCurrentCell(r, LastRun);
        }
    }
    foundation::AppMsgBox().NvxMsgBox(
        vb::Variant("Unable to save last run dates\nFacility " + key + ": " + why + "\nNothing was saved."),
        Box::vbExclamation,
        std::string(Box::RefusalTitle));
    // Focus returns to the grid so the refused date can be corrected.
    grid->setFocus();
}

bool CommonLastRunViewer::acceptTyped()
{
    commitOpenEditor();
    const std::vector<LastRunEdit> typed = edits();
    const LastRunCheck check = checkLastRuns(typed);
    if (!check.badKey.empty()) {
        refuse(check.badKey, check.refusal);
        return false;
    }
    // A date taken is shown as every date box shows it.
    for (const auto& [edit, date] : check.changed) {
        // typed was built row by row, so the offset of the pointer into it is the grid row.
        const auto r = static_cast<int>(edit - typed.data());
        m_ui->fpSpread->item(r, LastRun)->setText(QString::fromStdString(lastRunText(date)));
    }
    return true;
}

bool CommonLastRunViewer::save()
{
    if (!acceptTyped()) {
        return false;
    }
    // edits() is read again so the rewritten text is what gets saved.
    const LastRunSave result = saveLastRuns(edits(), m_readWrite);
    if (!result.badKey.empty()) {
        refuse(result.badKey, result.refusal);
        return false;
    }
    if (result.calledOff) {
        // The edits stay in the grid, unsaved: Save tries again, Close asks.
        message(Box::calledOffText("Saving the last run dates") + " Nothing was saved.", Box::vbOKOnly);
        return false;
    }
    // The failure is only logged; a reload and the messages below still follow.
    if (!result.failure.empty()) {
        foundation::LogActivity("Last run dates not saved: " + result.failure, 0);
    }
    // The grid shows what is stored now, and that is the next save's starting point.
    if (!result.stored.empty() || !result.moved.empty()) {
        // After the reload the stored values become the new baseline; if the reload fails the grid
        // is left empty.
        loadGrid();
    }
    if (result.saved) {
        message("Saved successfully", Box::vbInformation);
        return true;
    }
    std::string text = "Unable to save last run dates";
    // Each moved entry is one whose stored value changed after loading and was left as the store
    // has it.
    for (const LastRunState& moved : result.moved) {
        text += "\nFacility " + moved.key + ": its last run changed to " +
                (moved.lastRun.empty() ? std::string("none") : moved.lastRun) +
                " since the list was loaded and was not overwritten.";
    }
    message(text, Box::vbExclamation);
    return false;
}

void CommonLastRunViewer::showHelp()
{
    // The help page is chosen by this identifier.
    showHelpOrSay("12213");
}

} // namespace ui
