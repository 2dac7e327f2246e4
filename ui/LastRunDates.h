#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vb/VbDate.h"

namespace target {
class CommonLastRunReadWrite;
}

namespace ui {

// One facility's line of the last-run viewer; the fields after the key are empty when the collector
// has no last run stored for the facility.
struct LastRunRow
{
    std::string name;
    std::string key;
    std::string lastRun;
    std::string auditUser;
    std::string workStation;
    std::string netUser;
    std::string ip;
    std::string localPath;
};

struct LastRunLoad
{
    std::vector<LastRunRow> rows;
    std::string failure;    // why nothing could be listed; "" when the listing worked
    bool calledOff = false; // the operator called the opening of the connection off: nothing listed, nothing failed
};

// Every facility of the root database with the configured collector's last run, over a root
// connection of its own; the interface id the read-write object keeps is set from the configuration.
LastRunLoad loadLastRuns(target::CommonLastRunReadWrite& readWrite);

// A last-run cell as the operator left it, beside what the grid showed when it was loaded.
struct LastRunEdit
{
    std::string key;
    std::string loaded; // the stored last run as listed ("" none); an unchanged cell is not stored
    std::string text;   // as typed
};

// A facility's stored last run as LastRunRow::lastRun shows it.
struct LastRunState
{
    std::string key;
    std::string lastRun;
};

// The changed cells of a grid as dates, or the first that is none.
struct LastRunCheck
{
    std::vector<std::pair<const LastRunEdit*, vb::VbDate>> changed;
    std::string badKey;  // the facility of the first refused cell; "" when every changed cell is a date
    std::string refusal; // why it was refused, ending in the format the cells take
};

struct LastRunSave
{
    bool saved = false;               // every changed row was stored
    std::string badKey;               // the first refused cell's facility (then nothing was stored)
    std::string refusal;              // why it was refused
    std::vector<LastRunState> stored; // the rows stored, with their new last run
    std::vector<LastRunState> moved;  // rows left alone: their last run changed since the listing (now)
    std::string failure;              // why the connection could not be used
    bool calledOff = false;           // the operator called the opening of the connection off: nothing stored
};

// A stored last run as the grid shows it: in the format of every date box, 24-hour.
std::string lastRunText(vb::VbDate date);

// Reads the cells the operator changed as the date boxes read a typed date (same format, years 1000 to
// 9999). A cell emptied of its last run is refused: clearing a last run is not something a save does.
LastRunCheck checkLastRuns(const std::vector<LastRunEdit>& edits);

// Stores the dates the operator changed: first every changed text must be a date (checkLastRuns), else
// nothing is stored. Then row by row over one root connection; a row whose stored last run is no
// longer the listed one (the service ran meanwhile) is left alone, and a row that fails does not
// stop the others.
LastRunSave saveLastRuns(const std::vector<LastRunEdit>& edits, target::CommonLastRunReadWrite& readWrite);

} // namespace ui
