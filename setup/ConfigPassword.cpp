/*
 * Checks a proposed protection password against the stored one and the entry rules, and registers
 * the form that asks for it. The adapter opens a fresh CommonAskForConfigPassword on each
 * showModal call, parented to the active window, and copies back its Cancelled flag.
 * installConfigPasswordForm must run before the protected save asks for a password.
 */
#include "setup/ConfigPassword.h"

#include <QApplication>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/vb/Text.h"
#include "import/ConfigKeys.h"
#include "import/RunWindows.h"
#include "setup/CommonAskForConfigPassword.h"

namespace setup {
namespace {

constexpr const char* PasswordKey = importing::key::PasswordProtectConfigPassword;
constexpr int64_t MinimumLength = 5;

// The protected save's view of the ask form: a fresh window per question, shown without an owner.
struct AskPasswordAdapter : importing::ConfigPasswordForm
{
    void showModal() override
    {
        CommonAskForConfigPassword form(QApplication::activeWindow());
        form.exec();
        Cancelled = form.Cancelled();
    }
};

} // namespace

std::string storedConfigPassword()
{
    return foundation::AppConfig().item(PasswordKey);
}

std::string newPasswordProblem(const std::string& current, const std::string& new1, const std::string& new2)
{
    if (current != storedConfigPassword()) {
        return "Provided Current Password is invalid";
    }
    if (new1 != new2) {
        return "New passwords do not match.";
    }
    // vb::Len is compared with MinimumLength, so a 4-long entry is refused and a 5-long one is
    // accepted.
    if (vb::Len(new1) < MinimumLength) {
        return "Password must be at least 5 characters long.";
    }
    return {};
}

void installConfigPasswordForm()
{
    // The current set is copied and only configPassword is replaced, so the other factories stay
    // as installed.
    importing::RunWindowFactories factories = importing::runWindowFactories();
    factories.configPassword = [] { return std::make_unique<AskPasswordAdapter>(); };
    importing::setRunWindowFactories(std::move(factories));
}

} // namespace setup
