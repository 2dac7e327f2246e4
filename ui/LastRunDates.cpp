#include "ui/LastRunDates.h"

#include <algorithm>
#include <memory>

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

namespace ui {
namespace {

// Opens a root connection as every run does; "" on success, else why not.
std::string openRoot(platform::db::Connection& cnn)
{
    target::ConnectionManager manager;
    bool ready = false;
    vb::trap([&] { ready = target::InitTargetConnectionManager(manager); }, [](int32_t, const std::string&) {});
    if (!ready) {
        return "Unable to init Kest DRAV Connection Manager";
    }
    manager.ConfigCnn4NVXROOT(cnn);
    std::string errText;
    if (!target::OpenTargetConnection(cnn, errText)) {
        return "Failed to connect to Kest DRAV: " + errText;
    }
    return {};
}

} // namespace

LastRunLoad loadLastRuns(target::CommonLastRunReadWrite& readWrite)
{
    LastRunLoad load;
    platform::db::Connection cnn;
    load.failure = openRoot(cnn);
    if (!load.failure.empty()) {
        return load;
    }
    const std::string idText = foundation::AppConfig().item(importing::key::InterfaceId);
    int32_t id = 0;
    if (!vb::trap([&] { id = vb::CLng(vb::Variant(idText)); }, [](int32_t, const std::string&) {})) {
        load.failure = std::string(importing::key::InterfaceId) + " is not a collector id: \"" + idText + "\"";
        return load;
    }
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
        if (readWrite.ReadLastRunInfo(row.key, cnn)) {
            row.lastRun = readWrite.LastRun();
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

bool isLastRunDate(const std::string& text, vb::VbDate& out)
{
    vb::VbDate date;
    if (!vb::TryParseDate(text, date)) {
        return false;
    }
    // A time alone reads as 30 December 1899; 9999 would hold back every later run.
    const int year = vb::fields(date).year;
    if (year < 1900 || year > 9998) {
        return false;
    }
    out = date;
    return true;
}

LastRunSave saveLastRuns(const std::vector<LastRunEdit>& edits, target::CommonLastRunReadWrite& readWrite)
{
    LastRunSave save;
    if (edits.empty()) {
        return save;
    }
    std::vector<std::pair<const LastRunEdit*, vb::VbDate>> changed;
    for (const LastRunEdit& edit : edits) {
        const std::string text = vb::Trim(edit.text);
        if (text.empty() || text == edit.loaded) {
            continue;
        }
        vb::VbDate date;
        if (!isLastRunDate(text, date)) {
            save.badDate = edit.text;
            save.badKey = edit.key;
            return save;
        }
        changed.emplace_back(&edit, date);
    }
    save.saved = true;
    if (changed.empty()) {
        return save;
    }
    platform::db::Connection cnn;
    save.failure = openRoot(cnn);
    if (!save.failure.empty()) {
        save.saved = false;
        return save;
    }
    for (const auto& [edit, date] : changed) {
        // Read again just before writing: a last run the service stored meanwhile is kept.
        const std::string now = readWrite.ReadLastRunInfo(edit->key, cnn) ? readWrite.LastRun() : std::string();
        if (now != edit->loaded) {
            save.moved.push_back({edit->key, now});
            save.saved = false;
        } else if (readWrite.SetLastRunDate(edit->key, date, cnn)) {
            save.stored.push_back({edit->key, vb::GeneralDateText(date)});
        } else {
            save.saved = false;
        }
    }
    return save;
}

} // namespace ui
