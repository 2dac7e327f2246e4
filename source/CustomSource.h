#pragma once

#include "source/CustomTagFilter.h"
#include "source/SourceReader.h"
#include "source/SourceHooks.h"
#include "source/SourceSettings.h"

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::db {
class Connection;
}

namespace source {

struct ReadRequest;
class SourceReader;

// The source value engine: one value of one source tag over one window [startdate, enddate). The
// caller sets the window, tag, statistic and filters, calls Validate, then GetDoubleResult or
// GetTextResult per slot. The engine owns one connection, opened on first use and probed before
// every read; releasing the engine closes it.
class CustomSource
{
  public:
    using SettingsProvider = std::function<SourceSettings()>;

    // The settings are read from the provider now and again per facility and per variable.
    explicit CustomSource(SourceHooks hooks = SourceHooks::application(), SettingsProvider settings = {});
    ~CustomSource();
    CustomSource(const CustomSource&) = delete;
    CustomSource& operator=(const CustomSource&) = delete;

    void startdate(vb::VbDate value);
    void enddate(vb::VbDate value);
    void SourceTag(const vb::Variant& value);
    void SourceStatistic(const vb::Variant& value); // upper-cased
    void FilterTag(const vb::Variant& value);
    void FilterOp(const vb::Variant& value);
    void FilterValue(const vb::Variant& value);
    void HighRangeFilter(const vb::Variant& value);
    void LowRangeFilter(const vb::Variant& value);
    void DeadBand(const vb::Variant& value);
    // Whether the variable takes texts (GetTextResult); FIRSTTEXT and LASTTEXT need one.
    void TextVariable(bool value) { m_textVariable = value; }

    vb::VbDate startdate() const { return m_start; }
    vb::VbDate enddate() const { return m_end; }
    const vb::Variant& SourceTag() const { return m_sourceTag; }
    const vb::Variant& SourceStatistic() const { return m_statistic; }
    const std::string& workingStatistic() const { return m_working; }

    void PrepareForNextVariable();
    bool HoldLastRundate() const { return m_holdLastRundate; }
    void HoldLastRundate(bool value) { m_holdLastRundate = value; }
    // The offsets are accepted and not used by this engine.
    void PrepareForNextFacility(double& facilityOffset, double& collectorOffset, double& interfaceOffset);

    bool Validate();
    bool CacheFill(bool& executionErrorOccured);
    vb::Variant GetTextResult(bool& executionErrorOccured);
    vb::Variant GetDoubleResult(bool& executionErrorOccured);
    void DestroyConnection();
    std::string LogCustomSourceQuery() const;
    std::string GenerateSourceConnString(bool maskPassword) const;
    vb::Variant getNativeResultText(bool& executionErrorOccured);
    vb::Variant getNativeResult(bool& executionErrorOccured);

    // Whether the last read reached the source: its connection opened and answered the probe, so a
    // failure was its statement's.
    bool LastReadReachedSource() const { return m_lastReadReached; }
    // "number - description" of the last read that failed (its opening's, when the connection could not
    // be opened); "" after a read that did not.
    const std::string& LastReadError() const { return m_lastReadError; }
    // After a failed read: whether the source answered its statement with an error of its own (a table or
    // column that does not exist) and its connection still answers the probe; a new connection would not
    // mend it. Probes the open connection; never opens one.
    bool LastReadRefused();
    // What ended the last GetDoubleResult or GetTextResult that failed: the connection could not be opened
    // or did not answer its probe, the operator called the opening off, the statement ran past its command
    // time-out, or the read failed otherwise.
    enum class Failure
    {
        None,
        Connection,
        CalledOff,
        CommandTimeout,
        Read
    };
    Failure LastFailure() const { return m_lastFailure; }
    // "number - description" of the last failed opening or probe of the connection; "" after one that worked.
    const std::string& LastConnectionError() const { return m_lastConnectionError; }
    // The line of the last failed Validate(), "" after one that passed.
    const std::string& ValidationReason() const { return m_validationReason; }

    const SourceSettings& settings() const { return m_settings; }
    void reloadSettings();
    bool hasConnection() const { return m_connection != nullptr; }

  private:
    bool OpenSourceConnection();
    // GetDoubleResult and GetTextResult: the connection first, then the read; the failure kept.
    vb::Variant result(bool textRead, bool& executionErrorOccured);
    bool EnsureConnected();
    // EnsureConnected for a read, keeping why it failed as the read's error.
    bool connectedForRead();
    bool IsConnectionAlive();
    const std::optional<std::string>& probeQuery(); // built once per settings read
    void ApplyConnectionSettings(platform::db::Connection& connection) const;
    std::string BuildConnectionString() const;

    std::optional<ReadRequest> plan(bool textRead) const;
    // The plan of the current variable, made once and given each window; a setter it reads drops it.
    const std::optional<ReadRequest>& planned(bool textRead);
    bool validationError(const std::string& text, int level) const;
    bool validateAddress(const vb::Variant& address, const char* what) const;
    vb::Variant filtered(const ReadRequest& request, bool& errorOccured);
    bool hasFilterTag() const;
    vb::Variant nativeResult(bool textRead, bool& errorOccured);
    // Runs one read of the source; logs a failure, and a value found keeps the last run date moving.
    vb::Variant read(const std::function<vb::Variant(SourceReader&)>& how, bool& errorOccured);
    vb::Variant leaf(const ReadRequest& request, const std::string& statistic, bool& errorOccured);
    // One leaf of a compound statistic; nullopt after an error, or with a log line when it found nothing.
    std::optional<double> part(const ReadRequest& request, const char* statistic, const char* name, bool& errorOccured);
    vb::Variant range(const ReadRequest& request, bool& errorOccured);
    vb::Variant diff(const ReadRequest& request, bool& errorOccured);
    void logFetchFailure(int32_t number, const std::string& description);
    vb::VbDate sourceTime(vb::VbDate local) const;
    // How the traced statements quote texts: the session's rule, read once per connection when the
    // first trace is written; the dialect's when there is no connection.
    TextQuoting traceQuoting();

    SourceHooks m_hooks;
    mutable std::string m_validationReason;
    SettingsProvider m_provider;
    SourceSettings m_settings;
    vb::VbDate m_start;
    vb::VbDate m_end;
    vb::Variant m_sourceTag = vb::Variant(vb::Null);
    vb::Variant m_statistic = vb::Variant(vb::Null);
    std::string m_working;
    vb::Variant m_filterTag = vb::Variant(vb::Null);
    vb::Variant m_filterOp = vb::Variant(vb::Null);
    vb::Variant m_filterValue = vb::Variant(vb::Null);
    vb::Variant m_high = vb::Variant(vb::Null);
    vb::Variant m_low = vb::Variant(vb::Null);
    vb::Variant m_deadBand = vb::Variant(vb::Null);
    bool m_holdLastRundate = false;
    bool m_textVariable = false;
    std::string m_lastReadError;
    platform::db::StatementError m_lastReadState; // of the last failed read
    bool m_lastReadReached = false;
    std::string m_lastConnectionError;
    Failure m_lastFailure = Failure::None;
    std::unique_ptr<platform::db::Connection> m_connection;
    CustomTagFilter m_tagFilter;
    std::optional<std::optional<ReadRequest>> m_plan;
    std::optional<std::optional<std::string>> m_probeQuery; // buildProbeQuery of the settings
    bool m_planText = false;
    SourceStatements m_statements;               // the read statements' texts, built once per statistic and table
    std::optional<TextQuoting> m_sessionQuoting; // of the open MySQL connection, once read
};

} // namespace source
