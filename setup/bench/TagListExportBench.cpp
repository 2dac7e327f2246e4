// Tag-list export on the private server of scripts/mariadb.sh (eval "$(bash scripts/mariadb.sh env)"
// first): discovery of the distinct (tag, source) pairs of a narrow table holding N tags with three
// samples each in its last week, then the replacement of the tag list in one transaction through one
// prepared insert. Prints tags per second for discovery, for the replacement and for both, per round.
//
//   build/bench/tag_export_bench [tags=10000] [rounds=3]

#include "setup/DBSourceConn.h"
#include "setup/TagListExport.h"

#include "bench/Measure.h"
#include "foundation/AppServices.h"
#include "foundation/NVXLoggerTXT.h"
#include "platform/db/Connection.h"
#include "platform/db/testing/ScratchDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace dbtest = platform::db::testing;

int main(int argc, char** argv)
{
    const int tags = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const auto server = dbtest::TestServer::fromEnvironment();
    if (!server) {
        std::fprintf(stderr, "V58237_TEST_DSN is not set: start scripts/mariadb.sh and eval its env\n");
        return 1;
    }
    foundation::AppLog().setEnabled(false);
    dbtest::ScratchDatabase scratch(*server, "nvx_tag_bench");
    platform::db::Connection root;
    root.open(scratch.oleDbByDriver());
    root.execute("create table hist (ts datetime not null, unit varchar(64) not null, tag varchar(64) not null, "
                 "val double null, index hist_ts (ts))");
    root.execute("insert into hist select '2024-03-05 00:00:00' - interval (seq % 3) day, concat('U', seq % 7), "
                 "concat('TAG', seq div 3), seq from seq_0_to_" +
                 std::to_string(tags * 3 - 1));
    root.execute("create table G2_V58237_1_TAGS (TAG varchar(200), DESCRIPTION varchar(500), UNITS varchar(100), "
                 "UD1 varchar(100), UD2 varchar(100), UD3 varchar(100), UD4 varchar(100), UD5 varchar(100))");

    setup::SourceTableRecord table{
        .Name = "hist", .DateCol = "ts", .TagCol = "tag", .ValueCol = "val", .SourceCol = "unit", .Format = 1};
    const std::vector<setup::SourceTableRecord> tables = {table};
    std::printf("tag-list export of %d distinct tags, %d rounds\n", tags, rounds);
    for (int r = 0; r <= rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        setup::DBSourceConn probe;
        if (!probe.InitConnection(
                7, server->dsn, "N/A", "", server->user, server->password, "Initial Catalog=" + scratch.name())) {
            std::fprintf(stderr, "the source did not open\n");
            return 1;
        }
        const auto found = setup::discoverTags(probe, 7, tables);
        probe.DestroyConnection();
        const double discovered = bench::secondsSince(start);
        const auto rows = setup::tagListRows(found, "::");
        const auto write = std::chrono::steady_clock::now();
        setup::replaceTagList(root, 2, "G2_V58237_1_TAGS", rows);
        const double written = bench::secondsSince(write);
        if (rows.size() != static_cast<size_t>(tags)) {
            std::fprintf(stderr, "found %zu tags, expected %d\n", rows.size(), tags);
            return 1;
        }
        std::printf("%s %d: discovery %.0f tags/s, replacement %.0f tags/s, export %.0f tags/s\n",
                    r == 0 ? "warm-up" : "round",
                    r,
                    tags / discovered,
                    tags / written,
                    tags / (discovered + written));
    }
    return 0;
}
