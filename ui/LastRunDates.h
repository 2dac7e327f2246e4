#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    std::string failure; // why nothing could be listed; "" when the listing worked
};

// Every facility of the root database with the configured collector's last run, over a root
// connection of its own; the interface id the read-write object keeps is set from the configuration.
LastRunLoad loadLastRuns(target::CommonLastRunReadWrite& readWrite);

// A last-run cell as the operator left it.
struct LastRunEdit
{
    std::string key;
    std::string text; // "" leaves the stored record alone
};

struct LastRunSave
{
    bool saved = false;  // every row with a date was stored
    std::string badDate; // the first text that is not a date (then nothing was stored)
    std::string badKey;  // its facility
    std::string failure; // why the connection could not be used
};

// Stores the dates: first every text must read as a date, else nothing is stored. Then row by row
// over one root connection; a row that fails does not stop the others.
LastRunSave saveLastRuns(const std::vector<LastRunEdit>& edits, target::CommonLastRunReadWrite& readWrite);

} // namespace ui
