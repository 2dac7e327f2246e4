/*
 * Maps each form name the main window asks for to a function that opens that form, mostly the
 * openModal template of the form's class. The upload form is run inline instead, and its opening
 * counts as a success when the upload succeeds or is called off.
 */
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
    // A called-off opening is no failed upload: the progress window's line says what happened.
    opener.registerForm("CommonDefUpload", [](QWidget* owner) {
        CommonDefUpload upload(owner);
        // The upload object lives only for this call; because of the short-circuit, calledOff is
        // read only after a failed upload.
        return upload.UploadCurrentDefinition() || upload.calledOff();
    });
    opener.registerForm("CustomConfig", &openModal<CustomConfig>);
}

} // namespace setup
