/*
 * Super-user login dialog and its checks. VerifySuperUser reads the typed name and password,
 * rejects empty ones, and asks checkSuperUser to look the name up in the target's USER table
 * through RootConnection. checkSuperUser turns the stored password into comparable text with
 * DecodeStoredPassword, compares it with the typed one (trimmed and upper-cased on both sides),
 * then requires usertype to equal "Super". makeSuperUserLogin wraps the dialog as the
 * importing::SuperUserLogin the runs call, showing it modally and reporting the name or a cancel.
 */
#include "ui/CommonUISuperUserLogin.h"
#include "ui_CommonUISuperUserLogin.h"

#include <QApplication>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Cp1252.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CommonProcedures.h"
#include "import/RunWindows.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "ui/Guarded.h"
#include "ui/MessagePresenter.h"

namespace ui {
namespace {

using Box = foundation::NVXmsgBoxHandler;

constexpr const char* InvalidCredentialsText = "Access Denied - Invalid Username or Password";
constexpr const char* NotSuperUserText = "Access Denied - You need to have Super User priviledges";

class SuperUserLoginWindow : public importing::SuperUserLogin
{
  public:
    void showModal() override
    {
        // Parented to the active window, which is null when no window of the application is
        // active.
        CommonUISuperUserLogin window(QApplication::activeWindow());
        window.RootConnection = RootConnection;
        window.exec();
        // Read after exec returns; a cancel reports an empty name, so a cancelled login never
        // hands back what was typed.
        Cancelled = window.Cancelled();
        username = Cancelled ? std::string() : window.userName();
    }
};

} // namespace

CommonUISuperUserLogin::CommonUISuperUserLogin(QWidget* parent)
    : ChoiceDialog(parent)
    , m_ui(std::make_unique<Ui::CommonUISuperUserLogin>())
{
    m_ui->setupUi(this);
    connectGuarded(m_ui->btnOK, &QPushButton::clicked, this, [this] {
        // Only a passed check closes the dialog; any refusal leaves it open for another try.
        if (VerifySuperUser()) {
            confirm();
        }
    });
    connectGuarded(m_ui->btnCancel, &QPushButton::clicked, this, &ChoiceDialog::cancel);
    connectGuarded(m_ui->btnHelpMe, &QPushButton::clicked, this, [] { importing::ShowHelpTopic("12057"); });
}

CommonUISuperUserLogin::~CommonUISuperUserLogin() = default;

std::string CommonUISuperUserLogin::userName() const
{
    return m_ui->username->text().toStdString();
}

void CommonUISuperUserLogin::done(int result)
{
    // Cleared on every close, OK or Cancel, before the base class ends the dialog.
    m_ui->password->clear();
    ChoiceDialog::done(result);
}

bool CommonUISuperUserLogin::VerifySuperUser()
{
    const std::string name = userName();
    const std::string password = m_ui->password->text().toStdString();
    // Empty fields are refused before the database is touched.
    if (name.empty() || password.empty()) {
        showPlatformMessage(this, InvalidCredentialsText, Box::vbExclamation, vb::AppInfo::title());
        return false;
    }
    Check check = Check::InvalidCredentials;
    try {
        // Without a connection the check is refused with no message.
        if (!RootConnection) {
            return false;
        }
        check = checkSuperUser(*RootConnection, name, password);
    } catch (const std::exception&) {
        return false; // a failed check is a refusal without a message
    }
    switch (check) {
    case Check::Passed:
        return true;
    case Check::InvalidCredentials:
        foundation::AppMsgBox().NvxMsgBox(vb::Variant(InvalidCredentialsText), Box::vbExclamation);
        return false;
    case Check::NotSuperUser:
        foundation::AppMsgBox().NvxMsgBox(vb::Variant(NotSuperUserText), Box::vbExclamation);
        return false;
    }
    // Reached only if check holds a value outside the enum's three cases.
    return false;
}

CommonUISuperUserLogin::Check CommonUISuperUserLogin::checkSuperUser(platform::db::Connection& root,
                                                                     const std::string& name,
                                                                     const std::string& password)
{
    platform::db::Recordset rs;
    // The name is bound as a parameter, trimmed and upper-cased, so " admin" and "ADMIN" find the
    // same row; the connection quotes the table name.
    rs.open("select * from " + root.quoteIdentifier("USER") + " WHERE USERNAME=?",
            root,
            {vb::Variant(vb::UCase(vb::Trim(name)))},
            platform::db::CursorType::Static,
            platform::db::LockType::ReadOnly);
    // An unknown name gets the same answer as a wrong password.
    if (rs.eof()) {
        return Check::InvalidCredentials;
    }
    const std::string stored = DecodeStoredPassword(vb::CStr(rs.value("Password")));
    // Both sides are trimmed and upper-cased, so the comparison ignores case and surrounding
    // spaces.
    if (vb::UCase(vb::Trim(stored)) != vb::UCase(vb::Trim(password))) {
        return Check::InvalidCredentials;
    }
    // Case matters: "super" is no super user.
    return vb::Concat(rs.value("usertype")) == "Super" ? Check::Passed : Check::NotSuperUser;
}

std::string CommonUISuperUserLogin::DecodeStoredPassword(const std::string& stored)
{
    const std::string bytes = vb::toCp1252(stored);
    // Two leading and three trailing characters are dropped, so five is the shortest text that can
    // be decoded.
    if (bytes.size() < 5) {
        vb::raiseError(vb::err::InvalidProcedureCall, "stored password too short to decode");
    }
    // For example, a 7-byte text keeps bytes 2 and 3, so n is 2; the loop raises byte 3 by 28 and
    // byte 2 by 29 and appends them in that reversed order.
    const std::string t = bytes.substr(2, bytes.size() - 5);
    const size_t n = t.size();
    std::string decoded;
    // Backwards: the last character is raised by 28, the one before by 29, ..., the first by 27 + n.
    for (size_t i = n; i >= 1; --i) {
        const int code = static_cast<unsigned char>(t[i - 1]) + 27 + static_cast<int>(n + 1 - i);
        // A code over 255 has no single-byte form in Windows-1252, so it raises an error rather
        // than wrapping.
        if (code > 255) {
            vb::raiseError(vb::err::InvalidProcedureCall, "stored password cannot be decoded");
        }
        decoded.push_back(static_cast<char>(code));
    }
    // Converted back from Windows-1252 so it can be compared with the typed text.
    return vb::fromCp1252(decoded);
}

std::unique_ptr<importing::SuperUserLogin> makeSuperUserLogin()
{
    return std::make_unique<SuperUserLoginWindow>();
}

} // namespace ui
