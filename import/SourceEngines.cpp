/*
 * Adapts the source subsystem's CustomSource to the import engine's SourceEngine interface and
 * installs a factory that creates such engines. Every override forwards straight to the owned
 * CustomSource, converting strings to vb::Variant where the source takes variants. Only
 * unusableSetting adds logic: it reloads the source settings and rejects a configuration with no
 * table before any variable is read. installSourceEngine must run before the engines ask the
 * factory for a source, and each call of the factory yields a separate engine with its own
 * CustomSource.
 */
#include "import/SourceEngines.h"

#include <memory>

#include "import/CommonImport.h"
#include "import/ImportInterfaces.h"
#include "source/CustomSource.h"

namespace importing {
namespace {

// The source subsystem's engine behind the import engine's interface.
class CustomSourceEngine : public SourceEngine
{
  public:
    void startdate(vb::VbDate d) override { m_source.startdate(d); }
    void enddate(vb::VbDate d) override { m_source.enddate(d); }
    // The tag arrives as text but the source takes a variant, so it is wrapped here; the filter
    // and statistic setters below do the same.
    void SourceTag(const std::string& tag) override { m_source.SourceTag(vb::Variant(tag)); }
    void SourceStatistic(const std::string& statistic) override { m_source.SourceStatistic(vb::Variant(statistic)); }
    void FilterTag(const std::string& tag) override { m_source.FilterTag(vb::Variant(tag)); }
    void FilterOp(const std::string& op) override { m_source.FilterOp(vb::Variant(op)); }
    void FilterValue(const vb::Variant& value) override { m_source.FilterValue(value); }
    void HighRangeFilter(const vb::Variant& value) override { m_source.HighRangeFilter(value); }
    void LowRangeFilter(const vb::Variant& value) override { m_source.LowRangeFilter(value); }
    void DeadBand(const vb::Variant& value) override { m_source.DeadBand(value); }
    void TextVariable(bool text) override { m_source.TextVariable(text); }
    void PrepareForNextFacility(double facilityOffset, double collectorOffset, double interfaceOffset) override
    {
        m_source.PrepareForNextFacility(facilityOffset, collectorOffset, interfaceOffset);
    }
    void PrepareForNextVariable() override { m_source.PrepareForNextVariable(); }
    bool Validate() override { return m_source.Validate(); }
    vb::Variant GetDoubleResult(bool& failed) override { return m_source.GetDoubleResult(failed); }
    vb::Variant GetTextResult(bool& failed) override { return m_source.GetTextResult(failed); }
    void DestroyConnection() override { m_source.DestroyConnection(); }
    std::string LogCustomSourceQuery() override { return m_source.LogCustomSourceQuery(); }
    bool HoldLastRundate() const override { return m_source.HoldLastRundate(); }
    std::string unusableSetting() override
    {
        // Settings are reloaded first so that the check sees the configuration as it stands now,
        // not as it stood when the source was built.
        m_source.reloadSettings();
        // An empty string means the settings are usable; any other text is the message to report.
        if (m_source.settings().tableCount >= 1) {
            return {};
        }
        // Every address would name table 0 and every variable fail its validation.
        return "The source has no table to read: V58237\\TABLE_COUNT is below 1. Set it to the number of narrow "
               "tables described under V58237\\TABLE1, TABLE2, ...";
    }
    // The engine's notion of a live connection is whether the last read reached the source.
    bool ConnectionAlive() override { return m_source.LastReadReachedSource(); }
    bool LastReadRefused() override { return m_source.LastReadRefused(); }
    std::string LastReadError() const override { return m_source.LastReadError(); }
    std::string ValidationReason() const override { return m_source.ValidationReason(); }

  private:
    source::CustomSource m_source;
};

} // namespace

void installSourceEngine()
{
    // The lambda builds a fresh CustomSourceEngine on every call, so no two engines share a
    // CustomSource or its connection.
    setSourceEngineFactory([] { return std::make_shared<CustomSourceEngine>(); });
}

} // namespace importing
