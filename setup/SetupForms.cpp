#include "setup/SetupForms.h"

#include "setup/CommonConfigAdvanced.h"
#include "setup/CommonConfigNTSvc.h"
#include "ui/FormOpener.h"

namespace setup {

void registerForms(ui::FormOpener& opener)
{
    opener.registerForm("CommonConfigAdvanced", &openModal<CommonConfigAdvanced>);
    opener.registerForm("CommonConfigNTSvc", &openModal<CommonConfigNTSvc>);
}

} // namespace setup
