#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/vb/VbDate.h"

namespace platform::db {
class Connection;
}
namespace target {
class CommonVarGatherer;
}

// The windows an interactive run shows, as the runs see them. The operator interface installs
// factories for them; without one (service mode, tests without fakes) a run behaves as if the
// operator cancelled, so nothing ever waits for a person who is not there.
namespace importing {

// A modal choice: Cancelled is true unless the operator confirmed.
struct ModalForm
{
    virtual ~ModalForm() = default;
    virtual void showModal() = 0;
    bool Cancelled = true;
};

// The date-range picker: dtStart and dtEnd after a confirmed show.
struct DateRangePicker : ModalForm
{
    vb::VbDate dtStart;
    vb::VbDate dtEnd;
};

// The UTC date-range picker: Init before the show; UTCStart and UTCEnd after it.
struct UtcDateRangePicker : ModalForm
{
    virtual void Init(int32_t collectorTimeZoneId, double collectorOffset, double interfaceOffset) = 0;
    vb::VbDate UTCStart;
    vb::VbDate UTCEnd;
};

// The super-user login: given the open root connection, it checks the entered user itself.
struct SuperUserLogin : ModalForm
{
    platform::db::Connection* RootConnection = nullptr;
    std::string username;
};

// The variable picker of target variables.
struct VariablePicker : ModalForm
{
    virtual void PreLoadVariables(std::shared_ptr<target::CommonVarGatherer> gatherer) = 0;
    // The marked variables; nullptr when nothing was built.
    virtual std::shared_ptr<target::CommonVarGatherer> resultVarGatherer() = 0;
};

// The configuration-protection password form.
struct ConfigPasswordForm : ModalForm
{
};

struct RunWindowFactories
{
    std::function<std::unique_ptr<DateRangePicker>()> datePicker;
    std::function<std::unique_ptr<UtcDateRangePicker>()> utcDatePicker;
    std::function<std::unique_ptr<SuperUserLogin>()> superUserLogin;
    std::function<std::unique_ptr<VariablePicker>()> variablePicker;
    std::function<std::unique_ptr<ConfigPasswordForm>()> configPassword;
    // Opens a help topic ("12230") of the program's help file; failures are ignored.
    std::function<void(const std::string& helpFile, const std::string& topic)> showHelp;
};

// Installed by the interactive program (and by tests); an empty set removes them all.
void setRunWindowFactories(RunWindowFactories factories);
const RunWindowFactories& runWindowFactories();

} // namespace importing
