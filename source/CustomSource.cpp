/*
 * Adapts one configured source database to the engine's per-variable reads. Setters record the
 * tag, statistic, window and filters and forward each to the tag-filter evaluator m_tagFilter.
 * SourceTag, the range filters and DeadBand also drop the cached plan. reloadSettings runs at
 * construction and before each variable or facility; it replaces the settings and drops the plan
 * and probe query. Validate checks the recorded values against those settings, and result opens or
 * re-checks the connection before delegating to the native read. Each failure leaves its kind in
 * m_lastFailure and its text in the last-error fields.
 */
#include "source/CustomSource.h"

#include "source/CustomConfiguration.h"
#include "source/SourceQuery.h"
#include "source/SourceReader.h"
#include "source/SourceStatement.h"
#include "source/Statistic.h"
#include "source/Utilities.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

#include "foundation/AppServices.h"
#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/VbError.h"

#include <algorithm>

namespace source {

namespace {

std::string text(const vb::Variant& v)
{
    return vb::Concat(v);
}

bool isBlank(const vb::Variant& v)
{
    // A value counts as blank when it is Null, Empty, or concatenates to zero characters.
    return v.isNull() || v.isEmpty() || text(v).empty();
}

std::string logDate(vb::VbDate d)
{
    return vb::FormatDate(d, "mm/dd/yyyy hh:nn:ss");
}

} // namespace

CustomSource::CustomSource(SourceHooks hooks, SettingsProvider settings)
    : m_hooks(std::move(hooks))
    , m_provider(std::move(settings))
    , m_tagFilter(m_hooks)
{
    // The evaluator asks for quoting through this callback each time, so a MySQL session's quoting
    // can be read once a connection exists.
    m_tagFilter.Quoting([this] { return traceQuoting(); });
    if (!m_provider) {
        // The default provider reads AppConfig on every reload, so configuration changes reach the
        // next variable.
        m_provider = [] { return SourceSettings::fromConfiguration(foundation::AppConfig()); };
    }
    reloadSettings();
}

CustomSource::~CustomSource()
{
    DestroyConnection();
}

void CustomSource::reloadSettings()
{
    m_settings = m_provider();
    // The plan and the probe statement are built from the settings, so both must be rebuilt after
    // the settings change.
    m_plan.reset();
    m_probeQuery.reset();
    m_tagFilter.dbType(m_settings.dbmsType);
    m_tagFilter.Settings(&m_settings);
}

void CustomSource::startdate(vb::VbDate value)
{
    m_start = value;
    m_tagFilter.StartTime(value);
}

void CustomSource::enddate(vb::VbDate value)
{
    m_end = value;
    m_tagFilter.EndTime(value);
}

void CustomSource::SourceTag(const vb::Variant& value)
{
    m_sourceTag = value;
    m_plan.reset();
    m_tagFilter.SourceTag(value);
}

void CustomSource::SourceStatistic(const vb::Variant& value)
{
    // Upper-cased unless Null. m_working holds the form without its suffix, which Validate and the
    // evaluator both use.
    m_statistic = value.isNull() ? value : vb::Variant(vb::UCase(text(value)));
    m_working = StripStatisticSuffix(text(m_statistic));
    // The evaluator works on the statistic the engine validated, without its suffix.
    m_tagFilter.SourceStat(vb::Variant(m_working));
}

void CustomSource::FilterTag(const vb::Variant& value)
{
    m_filterTag = value;
    m_tagFilter.FilterTag(value);
}

void CustomSource::FilterOp(const vb::Variant& value)
{
    m_filterOp = value;
    m_tagFilter.FilterOp(value);
}

void CustomSource::FilterValue(const vb::Variant& value)
{
    m_filterValue = value;
    m_tagFilter.FilterValue(value);
}

void CustomSource::HighRangeFilter(const vb::Variant& value)
{
    m_high = value;
    m_plan.reset();
    m_tagFilter.FilterHighRange(value);
}

void CustomSource::LowRangeFilter(const vb::Variant& value)
{
    m_low = value;
    m_plan.reset();
    m_tagFilter.FilterLowRange(value);
}

void CustomSource::DeadBand(const vb::Variant& value)
{
    m_deadBand = value;
    m_plan.reset();
}

void CustomSource::PrepareForNextVariable()
{
    reloadSettings();
}

void CustomSource::PrepareForNextFacility(double&, double&, double&)
{
    m_holdLastRundate = true;
    reloadSettings();
}

bool CustomSource::validationError(const std::string& line, int level) const
{
    // Records the reason, logs it, and returns false, so each check can end with return
    // validationError(...).
    m_validationReason = line;
    m_hooks.write(line, level);
    return false;
}

bool CustomSource::validateAddress(const vb::Variant& address, const char* what) const
{
    const std::string tag = text(address);
    const int16_t index = GetTagTableIndex(tag, m_settings);
    // Index 0 means the tag matched no configured table; the table name is appended in parentheses
    // only when one could be derived.
    if (index == 0) {
        const std::string table = GetTagTableName(tag, m_settings);
        return validationError("Validation Error : The " + std::string(what) + " " + tag +
                                   " names no configured source table" + (table.empty() ? "" : " (" + table + ")"),
                               1);
    }
    // Tables with a source column also need the tag's prefix part, which names the source within
    // the table.
    if (m_settings.table(index).hasSourceColumn() && GetTagPrefixPart(tag, m_settings).empty()) {
        return validationError("Validation Error : The " + std::string(what) + " " + tag +
                                   " names no source for table " + GetTagTableName(tag, m_settings),
                               1);
    }
    return true;
}

bool CustomSource::Validate()
{
    m_validationReason.clear();
    const std::string statistic = text(m_statistic);
    // An unsupported statistic is the one failure also sent through report, at level 0.
    if (!isSupportedStatistic(m_working, statistic)) {
        const std::string line = "Validation Error: The statistic " + statistic + " is unsupported";
        m_hooks.report(line, 0);
        return validationError(line, 0);
    }
    if (isBlank(m_sourceTag)) {
        return validationError("Validation Error : Must provide a non-empty Source Tag", 1);
    }
    const std::string tag = text(m_sourceTag);
    if (ClassifyTagName(m_sourceTag, m_settings) == InvalidTagForm) {
        return validationError("Validation Error : Invalid Source Tag " + tag, 1);
    }
    if (!validateAddress(m_sourceTag, "Source Tag")) {
        return false;
    }
    // Settings that would fail every slot the same way skip the variable instead of ending the run.
    std::string op;
    double threshold = 0;
    if (isTimeStatistic(statistic) && !ParseTimeStatistic(m_working, op, threshold)) {
        return validationError("Validation Error : The statistic " + statistic + " has no valid threshold", 1);
    }
    if (isTextOnlyStatistic(m_working) && !m_textVariable) {
        return validationError("Validation Error : The statistic " + statistic + " needs a text variable", 1);
    }
    // Each bound may be absent (isNoBound) or numeric; any other text fails validation here rather
    // than on every slot.
    const std::pair<const vb::Variant*, const char*> numbers[] = {
        {&m_low, "low range filter"}, {&m_high, "high range filter"}, {&m_deadBand, "dead band"}};
    for (const auto& [value, name] : numbers) {
        if (!isNoBound(*value) && !vb::IsNumeric(*value)) {
            return validationError(
                "Validation Error : The " + std::string(name) + " " + text(*value) + " is not a number", 1);
        }
    }
    // statusFilterValues is called only to see whether it throws; the handler discards the error
    // and the failed trap alone decides.
    if (!vb::trap([&] { statusFilterValues(m_settings.statusType, m_settings.statusValues); },
                  [](int32_t, const std::string&) {})) {
        return validationError("Validation Error : The status values " + m_settings.statusValues + " are not numbers",
                               1);
    }
    // Without a filter tag, the filter operator and filter value are not checked at all.
    if (!hasFilterTag()) {
        return true;
    }
    const std::string filterTag = text(m_filterTag);
    if (ClassifyTagName(m_filterTag, m_settings) == InvalidTagForm) {
        return validationError("Validation Error : Invalid Filter Tag " + filterTag, 1);
    }
    // The source and filter tags must resolve to the same table name.
    if (GetTagTableName(tag, m_settings) != GetTagTableName(filterTag, m_settings)) {
        return validationError(
            "Validation Error : The SourceTag and FilterTag must belong to the same table " + filterTag, 1);
    }
    if (!validateAddress(m_filterTag, "Filter Tag")) {
        return false;
    }
    if (!vb::IsNumeric(m_filterValue) || isBlank(m_filterValue)) {
        return validationError("Validation Error : The filter value " + text(m_filterValue) + " is not a number", 1);
    }
    return true;
}

bool CustomSource::hasFilterTag() const
{
    return !isBlank(m_filterTag);
}

bool CustomSource::CacheFill(bool& executionErrorOccured)
{
    // Always flags an error and reports nothing filled.
    executionErrorOccured = true;
    return false;
}

bool CustomSource::connectedForRead()
{
    // All error texts are cleared first, so each read reports only its own failure.
    m_lastReadError.clear();
    m_lastReadState.clear();
    m_lastConnectionError.clear();
    m_lastReadReached = EnsureConnected();
    if (!m_lastReadReached && m_lastReadError.empty()) {
        // The probe's own error says why, where it gave one.
        m_lastReadError = "the connection to the source does not answer";
        if (!m_lastConnectionError.empty()) {
            m_lastReadError += " (" + m_lastConnectionError + ")";
        }
    }
    return m_lastReadReached;
}

bool CustomSource::LastReadRefused()
{
    // True only when the source was reached, the last read's state came from the server, and the
    // connection still answers. This separates a statement the server refused from a lost
    // connection.
    return m_lastReadReached && platform::db::answeredByServer(m_lastReadState) && IsConnectionAlive();
}

vb::Variant CustomSource::GetDoubleResult(bool& executionErrorOccured)
{
    return result(false, executionErrorOccured);
}

vb::Variant CustomSource::GetTextResult(bool& executionErrorOccured)
{
    return result(true, executionErrorOccured);
}

vb::Variant CustomSource::result(bool textRead, bool& executionErrorOccured)
{
    // The opening and probing steps may set a more specific failure (CalledOff, CommandTimeout);
    // Connection is used only when none was set.
    m_lastFailure = Failure::None;
    if (!connectedForRead()) {
        executionErrorOccured = true;
        if (m_lastFailure == Failure::None) {
            m_lastFailure = Failure::Connection;
        }
        return vb::Variant();
    }
    m_hooks.yield();
    executionErrorOccured = false;
    vb::Variant value = textRead ? getNativeResultText(executionErrorOccured) : getNativeResult(executionErrorOccured);
    if (executionErrorOccured) {
        const auto& errors = m_connection->errors();
        // A read counts as CommandTimeout when any provider error ran past the command time-out,
        // and as Read otherwise.
        m_lastFailure = std::any_of(errors.begin(), errors.end(), platform::db::ranPastCommandTimeout)
                            ? Failure::CommandTimeout
                            : Failure::Read;
    }
    return value;
}

void CustomSource::ApplyConnectionSettings(platform::db::Connection& connection) const
{
    connection.setCursorLocation(platform::db::CursorLocation::UseClient);
    connection.setConnectionString(BuildConnectionString());
    connection.setCommandTimeout(m_settings.commandTimeout);
    connection.setConnectionTimeout(m_settings.connectionTimeout);
}

std::string CustomSource::BuildConnectionString() const
{
    const std::string cs = BuildSourceConnectionString(sourceConnectionRecord(m_settings));
    // Logged only after redaction, because the string holds the password.
    m_hooks.write("Connection to source: " + vb::RedactConnectionString(cs), 1);
    return cs;
}

bool CustomSource::OpenSourceConnection()
{
    m_lastConnectionError.clear();
    // A fresh connection object is made each time. Session quoting belongs to the previous
    // session, so it is dropped.
    m_connection = std::make_unique<platform::db::Connection>();
    m_sessionQuoting.reset();
    return vb::trap(
        [&] {
            ApplyConnectionSettings(*m_connection);
            m_connection->open();
        },
        [&](int32_t number, const std::string& description) {
            const auto& errors = m_connection->errors();
            // The provider's first error is preferred over the number and text the trap caught.
            const int32_t n = errors.empty() ? number : errors.front().number;
            const std::string d = errors.empty() ? description : errors.front().description;
            m_lastConnectionError = std::to_string(n) + " - " + d;
            // A user interrupt keeps the trap's own error, is marked CalledOff, and is not
            // reported as a failed open.
            if (number == vb::err::UserInterrupt) {
                m_lastConnectionError = std::to_string(number) + " - " + description;
                m_lastFailure = Failure::CalledOff;
            } else {
                m_lastFailure = Failure::Connection;
                m_hooks.report("Unable to Open Connection to database. Error : " + m_lastConnectionError, 1);
            }
            m_lastReadError = m_lastConnectionError;
        });
}

const std::optional<std::string>& CustomSource::probeQuery()
{
    // Built once per settings load. nullopt means the settings give no probe, and then the
    // connection is never judged alive.
    if (!m_probeQuery) {
        m_probeQuery.emplace(buildProbeQuery(m_settings));
    }
    return *m_probeQuery;
}

bool CustomSource::IsConnectionAlive()
{
    if (!m_connection) {
        return false;
    }
    const std::optional<std::string>& probe = probeQuery();
    if (!probe) {
        return false;
    }
    // An error of the server's own about the probe (its table dropped or renamed, a permission taken) is
    // an answer: the connection works, and each read is judged on its own statement.
    const platform::db::Connection::PingAnswer ping = m_connection->answerPing(*probe);
    if (ping.answered) {
        if (!ping.error.empty()) {
            m_hooks.write("ConnectionAlive: the source answers the probe with an error of its own: " + ping.error, 9);
        }
        return true;
    }
    // Reached only when the server gave no answer at all; the error is kept for connectedForRead's
    // message.
    m_lastConnectionError = ping.error;
    // The probe reads a source table too: one that another session locks holds it to the command
    // time-out, which is no failed connection.
    const auto& errors = m_connection->errors();
    if (std::any_of(errors.begin(), errors.end(), platform::db::ranPastCommandTimeout)) {
        m_lastFailure = Failure::CommandTimeout;
        m_lastReadError = m_lastConnectionError;
    }
    m_hooks.write("ConnectionAlive error handler reached", 9);
    return false;
}

bool CustomSource::EnsureConnected()
{
    // A missing connection is opened first, and an open one is then probed; either step failing
    // ends the attempt.
    if (!m_connection && !OpenSourceConnection()) {
        return false;
    }
    if (IsConnectionAlive()) {
        return true;
    }
    // A long-lived engine re-opens a connection the server dropped, so one source restart does not
    // fail every later run.
    if (!m_settings.reopenFailedConnection || !probeQuery()) {
        return false;
    }
    DestroyConnection();
    return OpenSourceConnection() && IsConnectionAlive();
}

void CustomSource::DestroyConnection()
{
    if (m_connection) {
        // Errors from closing are swallowed, so tearing down a dead connection cannot throw. The
        // evaluator is detached either way.
        vb::trap([&] { m_connection->close(); }, [](int32_t, const std::string&) {});
        m_connection.reset();
    }
    m_sessionQuoting.reset();
    m_tagFilter.Connection(nullptr);
}

TextQuoting CustomSource::traceQuoting()
{
    const int kind = m_settings.dbmsType;
    // Only MySQL reads its quoting from the live session, and caches it; other kinds use the fixed
    // dialect quoting.
    if (kind != dbms::MySql) {
        return dialectQuoting(kind);
    }
    if (!m_sessionQuoting && m_connection) {
        m_sessionQuoting = sessionQuoting(kind, *m_connection);
    }
    // Before a connection exists, the dialect default is returned without being cached, so the
    // session is asked again later.
    return m_sessionQuoting.value_or(dialectQuoting(kind));
}

std::string CustomSource::LogCustomSourceQuery() const
{
    // One tab-separated line of every setting, with the window dates formatted month first.
    return "[SourceTag:] " + text(m_sourceTag) + "\t" + "[SourceStat:] " + text(m_statistic) + "\t" + "[Date >= :] " +
           logDate(m_start) + " [ AND Date < :] " + logDate(m_end) + "\t" + "[LowRange:] " + text(m_low) + "\t" +
           "[HighRange:] " + text(m_high) + "\t" + "[DeadBand:] " + text(m_deadBand) + "\t" + "[FilterTag:] " +
           text(m_filterTag) + "\t" + "[FilterOp:] " + text(m_filterOp) + "\t" + "[FilterValue:] " +
           text(m_filterValue);
}

std::string CustomSource::GenerateSourceConnString(bool) const
{
    // Ignores its argument and always returns "N/A".
    return "N/A";
}

} // namespace source
