#include "ui/ServiceWindows.h"

#include "ui/CommonLastRunViewer.h"
#include "ui/CommonNTActivity.h"
#include "ui/CommonNTControl.h"
#include "ui/CommonTestSource.h"
#include "ui/FormOpener.h"

namespace ui {

void registerServiceWindows(FormOpener& forms)
{
    forms.registerForm("CommonTestSource", [](QWidget* owner) {
        CommonTestSource window(owner);
        window.exec();
        return true;
    });
    // One status window per owner, kept while hidden so its state stays current between openings.
    forms.registerForm("CommonNTControl", [](QWidget* owner) {
        CommonNTControl* window = CommonNTControl::of(owner);
        window->reopen();
        window->exec();
        return true;
    });
    // Modeless, a new one at each opening; it deletes itself when closed.
    forms.registerForm("CommonNTActivity", [](QWidget* owner) {
        auto* window = new CommonNTActivity(owner);
        window->show();
        return true;
    });
    forms.registerForm("CommonLastRunViewer", [](QWidget* owner) {
        CommonLastRunViewer window(owner);
        window.exec();
        return true;
    });
}

} // namespace ui
