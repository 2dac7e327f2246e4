/*
 * Runs a hand-built import over two raw ODBC connections, source and target. rawImportRun sets the
 * statement time-out on each session, prepares five statements once and binds their parameters.
 * Then, for each variable and hourly slot, it runs the source probe, average, target probe, seek
 * and write, in that order. readSeekOutputs walks the seek's results and throws unless one of them
 * has the eight output columns.
 */
#include "bench/RawImport.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

// The column count of the SELECT after the CALL; it tells the outputs' result apart from the
// others the multi-statement returns.
constexpr int SeekOutputs = 8;

// Gives fifteen significant digits with no trailing zeros, so 12.35 becomes "12.35".
std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Reads the outputs of the seek call: the SELECT of its session variables is the last result.
void readSeekOutputs(RawStatement& seek)
{
    bool found = false;
    // Every result is walked and the output row's values are read and discarded; found is set only
    // when an eight-column result yields a row.
    do {
        if (seek.columnCount() == SeekOutputs && seek.fetch()) {
            found = true;
            (void)seek.doubleColumn(1);
            (void)seek.textColumn(2);
            (void)seek.integerColumn(3);
            (void)seek.textColumn(4);
            (void)seek.timestampColumn(5);
            (void)seek.timestampColumn(6);
            (void)seek.integerColumn(7);
            (void)seek.integerColumn(8);
        }
    } while (seek.nextResult());
    seek.closeCursor();
    if (!found) {
        throw std::runtime_error("SEEKFDDH returned no output values");
    }
}

} // namespace

long rawImportRun(const RawImportPlan& p)
{
    // With commandTimeout 30 this reads "SET SESSION max_statement_time = 30", sent to both
    // sessions.
    const std::string timeout = "SET SESSION max_statement_time = " + std::to_string(p.commandTimeout);
    RawConnection src(p.sourceOdbc);
    src.execDirect(timeout);
    RawConnection tgt(p.targetOdbc);
    tgt.execDirect(timeout);

    RawStatement sourceProbe(src, "select * from " + p.table + " limit 1");
    RawStatement average(src,
                         "select  Avg(" + p.valueColumn + ")  from " + p.table + " where " + p.tagColumn + " = ? and " +
                             p.dateColumn + " >=? and  " + p.dateColumn + " < ? ");
    average.bindText(1, 64);
    average.bindTimestamp(2);
    average.bindTimestamp(3);

    RawStatement targetProbe(tgt, "select count(id) from approvalini");
    RawStatement seek(tgt,
                      "CALL SEEKFDDH(?, ?, @nvx_p3, @nvx_p4, @nvx_p5, @nvx_p6, @nvx_p7, @nvx_p8, ?, ?, @nvx_p11, "
                      "@nvx_p12); SELECT @nvx_p3, @nvx_p4, @nvx_p5, @nvx_p6, @nvx_p7, @nvx_p8, @nvx_p11, @nvx_p12");
    seek.bindTimestamp(1);
    seek.bindInteger(2);
    seek.bindTimestamp(3);
    seek.bindTimestamp(4);
    RawStatement write(tgt, "{call WRITEDDH(?, ?, ?, ?, ?, ?, ?, ?)}");
    write.bindTimestamp(1);
    write.bindInteger(2);
    write.bindDouble(3);
    write.bindText(4, 255);
    write.bindText(5, 50);
    write.bindTimestamp(6);
    write.bindTimestamp(7);
    write.bindInteger(8);
    // The audit user and the approval parameter are never set again, so every write sends these
    // two values.
    write.set(5, std::string("VIA_V58237"));
    write.set(8, 0);

    // With decimals 2 the scale is 100: an average of 12.346 gives round(1234.6) / 100 = 12.35.
    const double scale = std::pow(10.0, p.decimals);
    long written = 0;
    for (int v = 1; v <= p.variables; ++v) {
        // The tag and varid change only per variable, so they are set outside the slot loop.
        average.set(1, p.tagPrefix + std::to_string(v));
        seek.set(2, v);
        write.set(2, v);
        for (int h = 0; h < p.hours; ++h) {
            const RawTimestamp from = addHours(p.start, h);
            const RawTimestamp to = addHours(p.start, h + 1);

            sourceProbe.execute();
            sourceProbe.closeCursor();
            average.set(2, from);
            average.set(3, to);
            average.execute();
            // A slot whose average query fetches no row, or no value, is skipped and not counted
            // as written.
            const std::optional<double> value = average.fetch() ? average.doubleColumn(1) : std::nullopt;
            average.closeCursor();
            if (!value) {
                continue;
            }
            const double rounded = std::round(*value * scale) / scale;

            targetProbe.execute();
            if (targetProbe.fetch()) {
                (void)targetProbe.integerColumn(1);
            }
            targetProbe.closeCursor();
            // The seek takes the slot start twice, as parameters 1 and 3, and the slot end as 4.
            seek.set(1, from);
            seek.set(3, from);
            seek.set(4, to);
            seek.execute();
            readSeekOutputs(seek);
            write.set(1, from);
            write.set(3, rounded);
            write.set(4, numberText(rounded));
            write.set(6, from);
            write.set(7, to);
            write.execute();
            // Drains the call's remaining results before the cursor is closed for the next slot.
            while (write.nextResult()) {
            }
            write.closeCursor();
            ++written;
        }
    }
    // At most variables × hours; skipped slots lower the count.
    return written;
}

} // namespace bench
