/*
 * Registry that maps form names to opener functions: registerForm fills it, and open looks a name
 * up and calls its opener with the owner window.
 */
#include "ui/FormOpener.h"

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Variant.h"

namespace ui {

void FormOpener::registerForm(const std::string& name, Open open)
{
    // Registering a name again replaces its opener.
    m_forms[name] = std::move(open);
}

bool FormOpener::isRegistered(const std::string& name) const
{
    return m_forms.count(name) != 0;
}

bool FormOpener::open(const std::string& name, QWidget* owner) const
{
    const auto found = m_forms.find(name);
    if (found == m_forms.end()) {
        foundation::AppMsgBox().NvxMsgBox(vb::Variant("This window is not available yet in this version (" + name + ")."),
                                          foundation::NVXmsgBoxHandler::vbInformation);
        // Returns true, so an unregistered form is never reported as a failure.
        return true;
    }
    return found->second(owner);
}

FormOpener& formOpener()
{
    // A function-local static, created on the first call and shared by every caller.
    static FormOpener opener;
    return opener;
}

} // namespace ui
