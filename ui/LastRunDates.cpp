/*
 * Lists and edits the last-run dates a collector keeps for each facility of the root database.
 * loadLastRuns and saveLastRuns each open their own root connection through openRoot and stop at
 * once when the opening fails or the operator calls it off. The read-write object is shared state:
 * loadLastRuns sets its interface id, and each read leaves one facility's last run in it, so its
 * fields are copied right after each read. saveLastRuns runs checkLastRuns over all edits first,
 * then re-reads each changed row before writing it.
 */
#include "ui/LastRunDates.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"
#include "foundation/vb/VbError.h"
#include "import/ConfigKeys.h"
#include "platform/db/Connection.h"
#include "target/CommonGlobals.h"
#include "target/CommonLastRunReadWrite.h"
#include "target/CommonVarGatherer.h"
#include "target/ConnectionManager.h"
#include "ui/NVXdtPicker.h"

namespace ui {
namespace {

// Opens a root connection as every run does; "" on success or when the operator called the opening off
// (calledOff), else why not.
std::string openRoot(platform::db::Connection& cnn, bool& calledOff)
{
    target::ConnectionManager manager;
    bool ready = false;
    // The trap's handler discards the error, so a failure thrown by the initialisation leaves
    // ready false and is reported with the fixed text below.
    vb::trap([&] { ready = target::InitTargetConnectionManager(manager); }, [](int32_t, const std::string&) {});
    if (!ready) {
        return "Unable to init Kest DRAV Connection Manager";
    }
    manager.ConfigCnn4NVXROOT(cnn);
    std::string errText;
    if (!target::OpenTargetConnection(cnn, errText)) {
        // A cancelled opening counts as no failure: the text stays empty and calledOff tells the
        // caller to stop quietly.
        calledOff = target::ConnectionCancelled(errText);
        return calledOff ? std::string() : "Failed to connect to Kest DRAV: " + errText;
    }
    return {};
}

// A last run as the read-write object gives it, in the grid's format.
std::string shown(const std::string& lastRun)
{
    vb::VbDate date;
    // Text that does not parse as a date is passed on unchanged.
    return vb::TryParseDate(lastRun, date) ? lastRunText(date) : lastRun;
}

// The facility's stored last run in the grid's format, "" when it has none.
std::string
storedLastRun(target::CommonLastRunReadWrite& readWrite, const std::string& key, platform::db::Connection& cnn)
{
    // "" stands for no stored last run, as in the grid, so the result compares directly with
    // LastRunEdit::loaded.
    return readWrite.ReadLastRunInfo(key, cnn) ? shown(readWrite.LastRun()) : std::string();
}

} // namespace

LastRunLoad loadLastRuns(target::CommonLastRunReadWrite& readWrite)
{
    LastRunLoad load;
    platform::db::Connection cnn;
    load.failure = openRoot(cnn, load.calledOff);
    // A called-off opening returns with no failure and no rows.
    if (!load.failure.empty() || load.calledOff) {
        return load;
    }
    const std::string idText = foundation::AppConfig().item(importing::key::InterfaceId);
    int32_t id = 0;
    // A configured id that CLng cannot convert, such as "abc", makes the trap return false; the
    // load then fails, naming the key and the text.
    if (!vb::trap([&] { id = vb::CLng(vb::Variant(idText)); }, [](int32_t, const std::string&) {})) {
        load.failure = std::string(importing::key::InterfaceId) + " is not a collector id: \"" + idText + "\"";
        return load;
    }
    // The id has to be set before the ReadLastRunInfo calls below.
    readWrite.setInterfaceID(id);
    target::CommonVarGatherer gatherer;
    if (!gatherer.ReadKestDRAV(id, cnn)) {
        load.failure = "Unable to read the facilities of collector " + std::to_string(id);
        return load;
    }
    for (gatherer.MoveFirst(); !gatherer.EOF_Facility(); gatherer.MoveNext_Facility()) {
        LastRunRow row;
        row.key = gatherer.Current_Facility();
        row.name = vb::Concat(gatherer.FacilID2FacilNameHash->item(row.key));
        // With no stored last run, the row keeps only its key and name.
        if (readWrite.ReadLastRunInfo(row.key, cnn)) {
            row.lastRun = shown(readWrite.LastRun());
            row.auditUser = readWrite.AuditUser();
            row.workStation = readWrite.WorkStation();
            row.netUser = readWrite.NetUser();
            row.ip = readWrite.IP();
            row.localPath = readWrite.LocalPath();
        }
        load.rows.push_back(std::move(row));
    }
    // The gatherer walks its table's order; the listing goes by facility key (upper-case file name).
    std::sort(
        load.rows.begin(), load.rows.end(), [](const LastRunRow& a, const LastRunRow& b) { return a.key < b.key; });
    return load;
}

std::string lastRunText(vb::VbDate date)
{
    return NVXdtPicker::formatted(date).toStdString();
}

LastRunCheck checkLastRuns(const std::vector<LastRunEdit>& edits)
{
    LastRunCheck check;
    for (const LastRunEdit& edit : edits) {
        const std::string text = vb::Trim(edit.text);
        // The trimmed text is compared, so a cell changed only by surrounding spaces, or retyped
        // to the listed text, is not stored.
        if (text == edit.loaded) {
            continue;
        }
        const auto refuse = [&](const std::string& why) {
            // Clearing changed means a refused check carries no dates; the first refused cell ends
            // the check, and later cells are not looked at.
            check.changed.clear();
            check.badKey = edit.key;
            check.refusal = why;
        };
        if (text.empty()) {
            refuse("its last run was emptied, and a save does not clear a last run: type the date to start the "
                   "next import from.\n" +
                   NVXdtPicker::formatHint());
            return check;
        }
        const std::optional<vb::VbDate> date = NVXdtPicker::parseTyped(QString::fromStdString(text));
        if (!date) {
            refuse(NVXdtPicker::refusalText(QString::fromStdString(text)));
            return check;
        }
        // The pair points into edits, so the check is usable only while that vector lives.
        check.changed.emplace_back(&edit, *date);
    }
    return check;
}

LastRunSave saveLastRuns(const std::vector<LastRunEdit>& edits, target::CommonLastRunReadWrite& readWrite)
{
    LastRunSave save;
    // No edits: nothing is checked and no connection is opened.
    if (edits.empty()) {
        return save;
    }
    const LastRunCheck check = checkLastRuns(edits);
    if (!check.badKey.empty()) {
        save.badKey = check.badKey;
        save.refusal = check.refusal;
        return save;
    }
    // With every changed cell a date, saved starts true, and it stays true without a connection
    // when nothing changed; later steps can only clear it.
    save.saved = true;
    if (check.changed.empty()) {
        return save;
    }
    platform::db::Connection cnn;
    save.failure = openRoot(cnn, save.calledOff);
    if (!save.failure.empty() || save.calledOff) {
        save.saved = false;
        return save;
    }
    for (const auto& [edit, date] : check.changed) {
        // Read again just before writing: a last run the service stored meanwhile is kept.
        const std::string now = storedLastRun(readWrite, edit->key, cnn);
        // Example: the grid listed "" and the service has since stored a date; now differs from
        // loaded, so the row goes to moved with the stored value and is not written.
        if (now != edit->loaded) {
            save.moved.push_back({edit->key, now});
            save.saved = false;
        } else if (readWrite.SetLastRunDate(edit->key, date, cnn)) {
            save.stored.push_back({edit->key, lastRunText(date)});
        } else {
            // A failed write only clears saved; the remaining rows are still tried.
            save.saved = false;
        }
    }
    return save;
}

} // namespace ui
