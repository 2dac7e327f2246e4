#include "setup/SetupForms.h"

#include "setup/CommonConfigAdvanced.h"
#include "setup/CommonConfigCollector.h"
#include "setup/CommonConfigKestDRAV.h"
#include "setup/CommonConfigNTSvc.h"
#include "setup/CommonDefUpload.h"
#include "setup/CustomConfig.h"
#include "ui/FormOpener.h"

namespace setup {

void registerForms(ui::FormOpener& opener)
{
    opener.registerForm("CommonConfigAdvanced", &openModal<CommonConfigAdvanced>);
    opener.registerForm("CommonConfigCollector", &openModal<CommonConfigCollector>);
    opener.registerForm("CommonConfigKestDRAV", &openModal<CommonConfigKestDRAV>);
    opener.registerForm("CommonConfigNTSvc", &openModal<CommonConfigNTSvc>);
    opener.registerForm("CommonDefUpload",
                        [](QWidget* owner) { return CommonDefUpload(owner).UploadCurrentDefinition(); });
    opener.registerForm("CustomConfig", &openModal<CustomConfig>);
}

} // namespace setup
