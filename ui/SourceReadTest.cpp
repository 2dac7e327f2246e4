/*
 * Runs one operator-requested read against a source and turns the outcome into a message. The
 * three bound boxes are parsed first. A fresh engine then takes every field of the request, is
 * validated, and is read either as text or as a number. Any read that ends without a value is
 * classified by the engine's last failure and logged before its message is returned. The engine is
 * released when the function returns.
 */
#include "ui/SourceReadTest.h"

#include "foundation/ActivityLog.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Text.h"
#include "source/CustomSource.h"

namespace ui {
namespace {

// A bad bound box and a failed engine validation both give this same text.
const char* const ValidationFailed = "Input Validation Failed. Try different input.";

// What ended a read without a value, told in the box and logged.
SourceReadAnswer failureAnswer(const source::CustomSource& engine)
{
    using Box = foundation::NVXmsgBoxHandler;
    using Failure = source::CustomSource::Failure;
    SourceReadAnswer answer;
    // The log text is kept apart from the box text because it follows "Source Read Test: " in the
    // log.
    std::string line;
    switch (engine.LastFailure()) {
    case Failure::CalledOff:
        answer = {Box::calledOffText("Opening the connection to the source"), {}, Box::vbOKOnly};
        // For a called-off opening, the log gets exactly what the box shows.
        line = answer.prompt;
        break;
    case Failure::CommandTimeout: {
        // The time-out comes from the settings of the engine that just ran, so the message matches
        // what was applied.
        const std::string seconds = std::to_string(engine.settings().commandTimeout);
        answer = {"The read ran past its command time-out of " + seconds +
                      " s and was stopped: the source did not answer in time (a table locked by another session, "
                      "or a window too large to read in that time).\n" +
                      engine.LastReadError(),
                  {},
                  Box::vbExclamation};
        line = "the read ran past its command time-out of " + seconds + " s: " + engine.LastReadError();
        break;
    }
    case Failure::Read:
        answer = {"The source was reached, but the read failed:\n" + engine.LastReadError(), {}, Box::vbExclamation};
        line = "the read failed: " + engine.LastReadError();
        break;
    // Covers every failure other than the three named above. The reason is appended only when
    // there is one; with no reason the box reads just "Unable to Connect To Source".
    default:
        // The text the operator knows for it, then why.
        answer = {"Unable to Connect To Source" +
                      (engine.LastConnectionError().empty() ? std::string() : "\n" + engine.LastConnectionError()),
                  {},
                  Box::vbExclamation};
        line = "unable to connect to the source" +
               (engine.LastConnectionError().empty() ? std::string() : ": " + engine.LastConnectionError());
        break;
    }
    // Logged on every failure path at level 0. Validation failures return before this point and
    // are not logged.
    foundation::LogActivity("Source Read Test: " + line, 0);
    return answer;
}

} // namespace

std::optional<vb::Variant> boundValue(const std::string& box)
{
    // A box holding only spaces counts as blank.
    const std::string text = vb::Trim(box);
    if (text.empty()) {
        return vb::Variant();
    }
    const vb::Variant value(text);
    if (!vb::IsNumeric(value)) {
        return std::nullopt;
    }
    // Numeric text is stored as a double; for example, " 12.5 " becomes 12.5.
    return vb::Variant(vb::CDbl(value));
}

SourceReadAnswer runSourceReadTest(const SourceReadRequest& request,
                                   const std::function<std::unique_ptr<source::CustomSource>()>& makeEngine)
{
    const std::optional<vb::Variant> high = boundValue(request.highRange);
    const std::optional<vb::Variant> low = boundValue(request.lowRange);
    const std::optional<vb::Variant> deadBand = boundValue(request.deadBand);
    // One unreadable box stops the whole test before any engine is made.
    if (!high || !low || !deadBand) {
        return {ValidationFailed, {}};
    }
    // A new engine per test: nothing of an earlier test, not even a failed connection, carries over.
    std::unique_ptr<source::CustomSource> engine = makeEngine ? makeEngine() : std::make_unique<source::CustomSource>();
    // Every field is set before Validate, so validation sees the complete request.
    engine->SourceStatistic(vb::Variant(request.statistic));
    engine->SourceTag(vb::Variant(request.tag));
    engine->startdate(request.start);
    engine->enddate(request.end);
    engine->FilterOp(vb::Variant(request.filterOp));
    engine->FilterTag(vb::Variant(request.filterTag));
    engine->FilterValue(vb::Variant(request.filterValue));
    engine->HighRangeFilter(*high);
    engine->LowRangeFilter(*low);
    engine->DeadBand(*deadBand);
    engine->TextVariable(request.textRead);
    if (!engine->Validate()) {
        return {ValidationFailed, {}};
    }
    // Starts true, so the result counts as a value only when the getter sets this to false.
    bool failed = true;
    const vb::Variant value = request.textRead ? engine->GetTextResult(failed) : engine->GetDoubleResult(failed);
    if (failed) {
        return failureAnswer(*engine);
    }
    const std::string title = request.textRead ? "Text Result" : "Double Result";
    // A null or empty result is shown as "[NULL]". The title names the getter that ran, whereas
    // the failure and validation answers leave it empty.
    return {value.isNull() || value.isEmpty() ? "[NULL]" : vb::Concat(value), title};
}

} // namespace ui
