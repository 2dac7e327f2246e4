#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "target/CommonLastRunReadWrite.h"
#include "ui/LastRunDates.h"

namespace Ui {
class CommonLastRunViewer;
}

namespace ui {

// The collector's last run of every facility, as the service keeps it in the target; only the last-run
// dates can be edited, and saving stores them (for example to let the next import start earlier).
class CommonLastRunViewer : public QDialog
{
    Q_OBJECT

  public:
    enum Column
    {
        FacilityName,
        FacilityKey,
        LastRun,
        AuditUser,
        WorkStation,
        NetUser,
        IP,
        LocalPath
    };

    explicit CommonLastRunViewer(QWidget* parent = nullptr);
    ~CommonLastRunViewer() override;

    // Lists the facilities with their last runs again; a failed listing leaves the grid empty and says
    // why in the activity list.
    void loadGrid();
    void showRows(const std::vector<LastRunRow>& rows);
    // Whether every edited last-run cell holds a date, read as every date box reads one; a date taken
    // is shown in the boxes' format. False: the first cell that holds none is named, with the format,
    // and stays as typed (the grid stays unsaved).
    bool acceptTyped();
    // Stores the edited last runs and lists them again as stored; false when not everything was stored.
    bool save();
    // Whether a last-run cell differs from what was listed.
    bool hasUnsavedEdits() const;
    // Escape, the close box and Close: with unsaved edits the operator is asked first (Yes saves,
    // No discards, Cancel keeps the window open).
    void reject() override;

  private:
    void showHelp();
    void commitOpenEditor();
    std::vector<LastRunEdit> edits() const;
    void refuse(const std::string& key, const std::string& why);

    std::unique_ptr<Ui::CommonLastRunViewer> m_ui;
    target::CommonLastRunReadWrite m_readWrite;
    std::vector<LastRunRow> m_rows; // as listed; a save stores only the last runs edited since
};

} // namespace ui
