/*
 * Stores local files as rows of the root table FILES. BLOBPutFile creates the shared
 * ConnectionManager once and initialises it on every call, opens a root connection, and passes the
 * insert-or-replace to storeFile while events keep running. BLOBPutFileOK wraps BLOBPutFile so
 * that a raised error becomes a log line and a false result. DeleteLocalFile removes a file and
 * ignores any failure.
 */
#include "target/BLOB_IO.h"

#include <filesystem>
#include <memory>

#include "foundation/vb/EventLoop.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"
#include "platform/db/ByteArray.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/db/Stream.h"
#include "target/CommonGlobals.h"
#include "target/ConnectionManager.h"
#include "target/Services.h"

namespace target::BLOB_IO {
namespace {

// A function-local static: the manager is created on first use and shared by every later call.
std::unique_ptr<ConnectionManager>& manager()
{
    static std::unique_ptr<ConnectionManager> cm;
    return cm;
}

} // namespace

bool BLOBPutFile(const std::string& LocalFile,
                 const std::string& DirName,
                 const std::string& FileName,
                 bool DeleteLocal,
                 bool /*unused*/,
                 int32_t& ID)
{
    if (!manager()) {
        manager() = std::make_unique<ConnectionManager>();
    }
    // Initialised on every call, not only when created, so each store uses the settings current at
    // that moment.
    if (!InitTargetConnectionManager(*manager())) {
        showExclamation("Unable to init Kest DRAV Connection Manager", {});
        return false;
    }
    platform::db::Connection cnn; // closed when it goes out of scope, whatever happens
    manager()->ConfigCnn4NVXROOT(cnn);
    std::string errText;
    if (!OpenTargetConnection(cnn, errText, false, nullptr)) {
        showExclamation(TargetConnectionFailureText(errText, *manager()), "Failed to connect to Kest DRAV");
        return false;
    }
    std::error_code ec;
    // Checked only after connecting. The error_code overload turns an unreadable path into a plain
    // false instead of an exception.
    if (!std::filesystem::is_regular_file(LocalFile, ec)) {
        return false;
    }
    // A large definition over a slow link: the windows keep painting while it goes.
    vb::RunWithEvents([&] { ID = storeFile(cnn, LocalFile, DirName, FileName); });
    cnn.close();
    // The local file is deleted only after a store that raised nothing.
    if (DeleteLocal) {
        DeleteLocalFile(LocalFile);
    }
    return true;
}

bool BLOBPutFileOK(const std::string& LocalFile,
                   const std::string& DirName,
                   const std::string& FileName,
                   std::string& Result)
{
    // The "-1" stays on every failing path, including BLOBPutFile's early false returns.
    Result = "-1";
    int32_t id = 0;
    bool stored = false;
    // If an error is raised, stored is never assigned and stays false. The handler only logs the
    // error number and text at level 0.
    vb::trap([&] { stored = BLOBPutFile(LocalFile, DirName, FileName, false, false, id); },
             [&](int32_t number, const std::string& description) {
                 writeLog("BLOBPutFileOK: Error " + std::to_string(number) + " - " + description, 0);
             });
    if (stored) {
        Result = std::to_string(id);
    }
    return stored;
}

int32_t storeFile(platform::db::Connection& cnn,
                  const std::string& LocalFile,
                  const std::string& DirName,
                  const std::string& FileName)
{
    platform::db::Recordset rs;
    // A keyset cursor with optimistic locking lets the row that is found be edited in place. Names
    // are upper-cased both in the lookup and on insert, so callers may pass any case.
    rs.open("SELECT * FROM FILES WHERE DIRNAME=? AND FILENAME=?",
            cnn,
            {vb::Variant(vb::UCase(DirName)), vb::Variant(vb::UCase(FileName))},
            platform::db::CursorType::Keyset,
            platform::db::LockType::Optimistic);
    // With no row for the pair a new one is added; otherwise the first row found is overwritten.
    if (rs.eof()) {
        rs.addNew();
        rs.field("DIRNAME") = vb::Variant(vb::UCase(DirName));
        rs.field("FILENAME") = vb::Variant(vb::UCase(FileName));
    }
    // The audit user and time are set on insert and on replace alike.
    rs.field("AUDITUSER") = vb::Variant(GetAuditUser());
    rs.field("AUDITTIMESTAMP") = vb::Variant(vb::Now());
    platform::db::Stream stream;
    stream.open();
    stream.loadFromFile(LocalFile);
    // The whole file is read into memory and stored as a single byte value.
    rs.field("FILEDATA") = platform::db::bytesValue(stream.read());
    stream.close();
    rs.update();
    // ID is read from the record after update, so it belongs to the row just written.
    const int32_t id = vb::CLng(rs.value("ID"));
    rs.close();
    return id;
}

void DeleteLocalFile(const std::string& path)
{
    std::error_code ec;
    // The error_code overload ignores a missing file or a failed removal.
    std::filesystem::remove(path, ec);
}

} // namespace target::BLOB_IO
