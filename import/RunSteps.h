#pragma once

// Steps that the runs of the target's catalogue and of the CSV list take alike; their gatherers and
// pickers name the members these use alike.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vb/NumberText.h"
#include "foundation/vb/Text.h"
#include "import/ConfigKeys.h"
#include "import/EngineSupport.h"
#include "import/RunWindows.h"

namespace importing::runsteps {

using engine::activity;

// KESTDRAV\G2_SERVER_INTERFACE_ID as a whole number (0 when it is not one).
inline int32_t configuredInterfaceId()
{
    return static_cast<int32_t>(vb::ToWholeClamped(engine::item(key::InterfaceId), INT32_MIN, INT32_MAX, 0));
}

template <class Gatherer> std::string foundLine(const char* prefix, const Gatherer& g, const std::string& collector)
{
    return std::string(prefix) + std::to_string(g.TotalVariable()) + " variable(s) in " +
           std::to_string(g.TotalFacility()) + " facility(s) that are linked to Collector " + collector;
}

// False, after saying so, when the gatherer holds no variable.
template <class Gatherer> bool hasVariables(const Gatherer& g)
{
    if (g.TotalVariable() < 1) {
        activity("Nothing to import into at this time.");
        return false;
    }
    return true;
}

// Shows the form; false, after saying so, when the operator cancelled it or no form is installed.
inline bool shownAndConfirmed(ModalForm* form)
{
    if (form) {
        form->showModal();
    }
    if (!form || form->Cancelled) {
        activity("Import cancelled by user.");
        return false;
    }
    return true;
}

// A variable as a detail line shows it: the target's id, or the CSV row with its commas back.
inline std::string variableText(int32_t id)
{
    return std::to_string(id);
}

inline std::string variableText(const std::string& row)
{
    return vb::Replace(row, "*!*", ",");
}

// One level-1 line per variable: prefix, facility, "~" and the variable.
template <class Gatherer> void listVariables(Gatherer& g, const char* prefix)
{
    for (g.MoveFirst(); !g.EOF_Facility(); g.MoveNext_Facility()) {
        for (; !g.EOF_Variable(); g.MoveNext_Variable()) {
            activity(prefix + g.Current_Facility() + "~" + variableText(g.Current_Variable()), 1);
        }
    }
}

// Shows every gathered variable in the picker (none installed counts as cancelled) and returns the
// operator's selection, listed; nullptr after saying why there is nothing to import.
template <class Picker, class Gatherer>
std::shared_ptr<Gatherer> pickVariables(std::unique_ptr<Picker> picker, const std::shared_ptr<Gatherer>& all)
{
    if (picker) {
        picker->PreLoadVariables(all);
    }
    if (!shownAndConfirmed(picker.get())) {
        return nullptr;
    }
    std::shared_ptr<Gatherer> chosen = picker->resultVarGatherer();
    if (!chosen) {
        activity("Nothing returned. Unable to import.");
        return nullptr;
    }
    if (!hasVariables(*chosen)) {
        return nullptr;
    }
    activity(foundLine("User selected ", *chosen, std::to_string(configuredInterfaceId())));
    listVariables(*chosen, "User Selected Variable Detail : ");
    return chosen;
}

} // namespace importing::runsteps
