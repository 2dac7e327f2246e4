#pragma once

#include <cstdint>
#include <string>

#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"

namespace importing {

// One target variable's import settings. Setters normalise what the target (or a CSV list row)
// holds; getters carry a "g" prefix. Set the type code and the interface type before the start and
// stop times: those setters depend on them.
class CommonTypeVarRec : public vb::VbObject
{
  public:
    void facilID(const std::string& v) { m_facilID = v; }
    const std::string& gFacilID() const { return m_facilID; }
    void id(int32_t v) { m_id = v; }
    int32_t gID() const { return m_id; }
    void Number(const vb::Variant& v); // as a whole number; Null gives 0
    int32_t gNumber() const { return m_number; }
    void Name(const vb::Variant& v) { m_name = vb::Concat(v); }
    const std::string& gName() const { return m_name; }
    void Units(const vb::Variant& v) { m_units = vb::Concat(v); }
    const std::string& gUnits() const { return m_units; }
    void Vartype(const std::string& v) { m_vartype = v; }
    const std::string& gVarType() const { return m_vartype; }
    // A whole number clamped to 16 bits; Null or not a number gives 5; 9999 means no rounding.
    void DecPlaces(const vb::Variant& v);
    int16_t gDecPlaces() const { return m_decPlaces; }
    void Desc(const vb::Variant& v) { m_desc = vb::Concat(v); }
    const std::string& gDesc() const { return m_desc; }
    void DataApproval(int32_t v) { m_dataApproval = v; }
    int32_t gDataApproval() const { return m_dataApproval; }
    void ScadaTag(const vb::Variant& v) { m_scadaTag = vb::Trim(vb::Concat(v)); }
    const std::string& gScadaTag() const { return m_scadaTag; }
    void ScadaStat(const vb::Variant& v) { m_scadaStat = vb::UCase(vb::Concat(v)); }
    const std::string& gScadaStat() const { return m_scadaStat; }
    void ScadaFactor(const vb::Variant& v); // 0, Null or not a number gives 1
    double gScadaFactor() const { return m_scadaFactor; }
    void HighRangeFilter(const vb::Variant& v) { m_highRange = v; }
    const vb::Variant& gHighRangeFilter() const { return m_highRange; }
    void LowRangeFilter(const vb::Variant& v) { m_lowRange = v; }
    const vb::Variant& gLowRangeFilter() const { return m_lowRange; }
    void DeadBand(const vb::Variant& v) { m_deadBand = v; }
    const vb::Variant& gDeadBand() const { return m_deadBand; }
    void InterfaceType(const vb::Variant& v); // 0 for "SAME" (any case), else 1
    int32_t gInterfaceType() const { return m_interfaceType; }
    void StartTime(const vb::Variant& v);
    int32_t gStartTimeMinutes() const { return m_startMinutes; }
    void StopTime(const vb::Variant& v);
    int32_t gStopTimeMinutes() const { return m_stopMinutes; }
    void FilterTag(const vb::Variant& v) { m_filterTag = vb::Trim(vb::Concat(v)); }
    const std::string& gFilterTag() const { return m_filterTag; }
    void FilterOperand(const vb::Variant& v) { m_filterOperand = vb::Trim(vb::Concat(v)); }
    const std::string& gFilterOperand() const { return m_filterOperand; }
    void FilterValue(const vb::Variant& v); // Null or not a number gives 0
    double gFilterValue() const { return m_filterValue; }

    // Minutes of one storage slot of the type code (1440 daily, 60 hourly, ...); 0 for codes of
    // more than 2880 slots a day.
    int32_t slotLengthMinutes() const;

  private:
    std::string m_facilID;
    int32_t m_id = 0;
    int32_t m_number = 0;
    std::string m_name;
    std::string m_units;
    std::string m_vartype;
    int16_t m_decPlaces = 0;
    std::string m_desc;
    int32_t m_dataApproval = 0;
    std::string m_scadaTag;
    std::string m_scadaStat;
    double m_scadaFactor = 0;
    vb::Variant m_highRange;
    vb::Variant m_lowRange;
    vb::Variant m_deadBand;
    int32_t m_interfaceType = 0;
    int32_t m_startMinutes = 0;
    int32_t m_stopMinutes = 0;
    std::string m_filterTag;
    std::string m_filterOperand;
    double m_filterValue = 0;
};

// Slot minutes of a type code: 1440 / intervals per day, rounded half to even.
int32_t slotLengthOf(const std::string& vartype);

} // namespace importing
