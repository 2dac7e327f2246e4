#pragma once

#include <memory>
#include <string>

#include "ui/ChoiceDialog.h"

namespace platform::db {
class Connection;
}
namespace importing {
struct SuperUserLogin;
}
namespace Ui {
class CommonUISuperUserLogin;
}

namespace ui {

// Asks for the name and password of a super user of the target and checks them against the target's
// user table through the caller's root connection. OK closes the window only when the check passed;
// any other way of closing it is Cancel. The typed password is cleared when the window closes.
class CommonUISuperUserLogin : public ChoiceDialog
{
    Q_OBJECT

  public:
    explicit CommonUISuperUserLogin(QWidget* parent = nullptr);
    ~CommonUISuperUserLogin() override;

    platform::db::Connection* RootConnection = nullptr; // the caller's; never opened or closed here

    std::string userName() const; // as typed

    // Whether the typed credentials belong to a super user; tells the operator why not.
    bool VerifySuperUser();

    enum class Check
    {
        Passed,
        InvalidCredentials,
        NotSuperUser,
    };
    // The check itself, the user name bound as a parameter. Throws VbError (database, undecodable password).
    static Check checkSuperUser(platform::db::Connection& root, const std::string& name, const std::string& password);

    // The stored Password text in its comparable form. Works on the Windows-1252 codes the target keeps.
    // Throws VbError 5 for a text shorter than five characters or a code raised past 255.
    static std::string DecodeStoredPassword(const std::string& stored);

    void done(int result) override;

  private:
    std::unique_ptr<Ui::CommonUISuperUserLogin> m_ui;
};

// The login as the import runs see it: shows the window modally over the active window.
std::unique_ptr<importing::SuperUserLogin> makeSuperUserLogin();

} // namespace ui
