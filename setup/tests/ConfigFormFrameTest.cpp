/*
 * Exercises the configuration form frame through TinyForm and through the real setup forms: the
 * toolbar, how apply converts, clamps or refuses numbers, how refresh shows them, saving to the
 * file, password-protected saves, help and the question on closing. The FormFrame fixture records
 * every message box in presenter and answers it with presenter.answer. restartProgram rereads the
 * file, so a test sees what a save really wrote. The cross-process cases fork a child that saves
 * the same file, or take the file's lock in this process, so that a save meets a changed file or a
 * busy lock.
 */
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/FileLock.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/EventLoop.h"
#include "foundation/vb/VbDate.h"
#include "import/ConfigKeys.h"
#include "setup/CommonAskForConfigPassword.h"
#include "setup/CommonConfigAdvanced.h"
#include "setup/CommonConfigKestDRAV.h"
#include "setup/CommonConfigNTSvc.h"
#include "setup/ConfigFormFrame.h"
#include "setup/CustomConfig.h"
#include "setup/SetupForms.h"
#include "setup/tests/SetupTesting.h"
#include "ui/CommonUIConnectProgress.h"
#include "source/CustomConfiguration.h"
#include "ui/FormOpener.h"

using namespace setup;
using namespace setup::testing;
using Box = foundation::NVXmsgBoxHandler;

namespace {

// Keys the tiny form binds. The trailing comments give the width and range that apply hands to
// applyWhole for the two numeric keys.
constexpr const char* Name = "OPTIONS\\INSTANCE_SERVICE_NAME";
constexpr const char* Keep = "OPTIONS\\KEEP_LOGS_FOR";   // 16-bit, 7..1000
constexpr const char* Size = "OPTIONS\\REFRESH_LOGSIZE"; // 32-bit, 1024..99999
// Shown in the spin box through std::stoi and stored back as its value.
// CheckCommitsTheEditStillOpenInTheFocusedControl reads this key to see whether an open edit was
// committed.
constexpr const char* Spin = "OPTIONS\\REFRESH_LOG_SECONDS";

// A small form over three keys of each kind, applied in the order text, 16-bit, 32-bit.
class TinyForm : public ConfigFormFrame
{
  public:
    // readMissingKey makes refresh read a key that is not defined, for
    // AFailedRefreshSaysSoAndKeepsWhatWasFilled. The third base argument names the help topic: the
    // help test expects 12045.html to open.
    explicit TinyForm(bool readMissingKey = false)
        : ConfigFormFrame(nullptr, "Tiny", "12045")
        , m_readMissingKey(readMissingKey)
    {
        // All controls sit on body() and must exist before Form_Load at the end, since it runs
        // refresh, which writes to each of them.
        auto* layout = new QVBoxLayout(body());
        // Loops over the addresses of the pointer fields, so each field is assigned the box
        // created for it.
        for (QLineEdit** box : {&name, &keep, &size}) {
            *box = new QLineEdit(body());
            layout->addWidget(*box);
        }
        name->setObjectName("name");
        keep->setObjectName("keep");
        size->setObjectName("size");
        spin = new QSpinBox(body());
        spin->setKeyboardTracking(false); // the value follows the text only when the edit is committed
        // With a range of 0..99, any value set outside it is clamped by QSpinBox. The 42 typed in
        // the commit test lies inside it.
        spin->setRange(0, 99);
        layout->addWidget(spin);
        // Form_Load fills the controls from the program's configuration. Its failure box is what
        // the refresh tests read from presenter.
        Form_Load();
    }

    QLineEdit* name = nullptr;
    QLineEdit* keep = nullptr;
    QLineEdit* size = nullptr;
    QSpinBox* spin = nullptr;

  protected:
    // Runs inside trapped, so an exception ends the fill at that point: the name is already shown,
    // while keep, size and spin keep their design values. The last argument of showWhole is the
    // fallback shown when the stored text is no number, e.g. "lots" in Size shows 4096 with no
    // box. A number too wide for 32 bits is instead named in the failure box and left in its box,
    // and filling goes on to spin.
    bool refresh() override
    {
        return trapped([&] {
            showText(name, Name);
            if (m_readMissingKey) {
                // The key is not defined, so this read fails and refresh stops before keep is
                // filled.
                foundation::AppConfig().item("OPTIONS\\NO_SUCH_KEY");
            }
            showWhole(keep, Keep, 7);
            // Stored halves round to even: 2048.5 shows 2048 and 2049.5 shows 2050.
            showWhole(size, Size, 4096);
            // std::stoi throws on text that does not begin with a number, which ends the refresh
            // here.
            spin->setValue(std::stoi(foundation::AppConfig().item(Spin)));
        });
    }
    // Keys are stored in call order, and a failure stops the rest: with keep at 40000, the name is
    // already stored while size keeps its old value. applyWhole takes the width in bits, then the
    // lower and upper bound. A value outside the bounds is clamped (3 becomes 7, 120000 becomes
    // 99999), halves round to even and blanks around the number are dropped. Text that is no
    // number raises the Invalid value box, resets the box to the stored value and lets the next
    // key go on.
    bool apply() override
    {
        return trapped([&] {
            // With true, the text is stored trimmed: "  svc  " becomes "svc".
            applyText(name, Name, true);
            // The 16-bit width refuses 40000 and 99999 outright, failing the whole apply with
            // Unable to apply settings. 3 fits the width and is clamped to 7.
            applyWhole(keep, Keep, 16, 7, 1000);
            applyWhole(size, Size, 32, 1024, 99999);
            // The spin box's value is taken as it stands, so text still typed in its editor counts
            // only once the frame has committed it.
            foundation::AppConfig().setItem(Spin, std::to_string(spin->value()));
        });
    }

  private:
    bool m_readMissingKey;
};

// store and setItem change the program's values, and SaveConfig writes them to the file. item
// reads the program's current value, so right after restartProgram it shows what the file held.
class FormFrame : public SetupFixture
{
  protected:
    // A fresh program whose file holds the tiny form's name and size, with no message shown yet.
    void restartWithNameAndSizeStored()
    {
        // Restarts first so the stores go over a freshly read file. The save makes the file hold
        // svc and 3000 for the later restart checks.
        restartProgram();
        store(Name, "svc");
        store(Size, "3000");
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        // Cleared so that prompts() holds only the boxes raised after this point.
        presenter.messages.clear();
    }

    // Close on a form with edits not saved asks about them; Cancel keeps the form open.
    void expectCloseAsks(const ConfigFormFrame& form)
    {
        // Cancel keeps the form open, so the caller can go on using it afterwards.
        presenter.answer = Box::vbCancel;
        presenter.messages.clear();
        form.toolAction("close")->trigger();
        ASSERT_EQ(prompts().size(), 1u);
        // rfind at position 0 matches only at the start, so this is a prefix test. The full prompt
        // goes on to say what each button does.
        EXPECT_EQ(prompts()[0].rfind("Save the changes made in this form?", 0), 0u) << "Close asks";
    }
};

} // namespace

TEST_F(FormFrame, ToolbarCarriesTheFourKeysWithTheirTexts)
{
    // The toolbar holds exactly these four actions in this order, each with an icon. The other
    // tests reach them through toolAction by these object names.
    TinyForm form;
    std::vector<std::string> keys;
    for (QAction* a : form.toolBar()->actions()) {
        keys.push_back(a->objectName().toStdString());
        EXPECT_FALSE(a->icon().isNull()) << "picture for " << keys.back();
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"check", "save", "help", "close"}));
    EXPECT_EQ(form.toolAction("save")->text(), "Save Settings");
    EXPECT_EQ(form.toolAction("check")->toolTip(), "Applies settings (but does not save into configuration XML)");
}

TEST_F(FormFrame, ApplyConvertsClampsAndRefusesWhatIsNoNumber)
{
    struct Case
    {
        // keepStored and sizeStored are the program's values after Check, and messages lists the
        // boxes it raised, in order.
        const char* name;
        const char* keepTyped;
        const char* sizeTyped;
        const char* keepStored;
        const char* sizeStored;
        std::vector<std::string> messages;
        const char* keepShown; // the box afterwards
    };
    const std::string invalidKeep = "Invalid value provided for 'OPTIONS\\KEEP_LOGS_FOR'. Will use previous value.";
    const Case cases[] = {
        {"in range", "30", "2048", "30", "2048", {}, "30"},
        {"below and above the range: clamped, box as typed", "3", "120000", "7", "99999", {}, "3"},
        {"fractions round half to even", "12.5", "2048.5", "12", "2048", {}, "12.5"},
        {"blanks around a number", " 40 ", "1024", "40", "1024", {}, " 40 "},
        {"letters: one message, box reset, the next key still stored",
         "ten",
         "5000",
         "20",
         "5000",
         {invalidKeep},
         "20"},
        {"empty box", "", "5000", "20", "5000", {invalidKeep}, "20"},
        {"beyond 16 bits: apply fails after the keys before it",
         "40000",
         "5000",
         "20",
         "4096",
         {"Unable to apply settings"},
         "40000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each form is built, so its refresh shows these values: a refused keep returns
        // to 20, and the too-wide case leaves Size at 4096.
        foundation::AppConfig().setItem(Keep, "20");
        foundation::AppConfig().setItem(Size, "4096");
        foundation::AppConfig().setItem(Name, "old");
        presenter.messages.clear();
        // A new form for each case, so no edit state carries over.
        TinyForm form;
        form.name->setText("  svc  ");
        form.keep->setText(c.keepTyped);
        form.size->setText(c.sizeTyped);
        // Check applies without saving, so item reads the program's value, not the file's.
        form.toolAction("check")->trigger();
        EXPECT_EQ(item(Keep), c.keepStored);
        EXPECT_EQ(item(Size), c.sizeStored);
        EXPECT_EQ(item(Name), "svc") << "keys before a failure stay stored, trimmed";
        EXPECT_EQ(prompts(), c.messages);
        EXPECT_EQ(form.keep->text().toStdString(), c.keepShown);
        if (!c.messages.empty() && c.messages[0] == invalidKeep) {
            EXPECT_EQ(presenter.messages[0].title, "Validation failed");
            EXPECT_EQ(presenter.messages[0].buttons, foundation::NVXmsgBoxHandler::vbExclamation);
        }
    }
}

TEST_F(FormFrame, RefreshShowsWholeNumbersOrTheFallback)
{
    struct Case
    {
        const char* stored;
        const char* shown;
    };
    // 2049.5 shows 2050 while 2048.5 shows 2048, since halves go to the even neighbour. Text that
    // is no number shows the fallback 4096 passed to showWhole.
    for (const Case& c : {Case{"2048", "2048"}, Case{"2048.5", "2048"}, Case{"2049.5", "2050"}, Case{"lots", "4096"}}) {
        SCOPED_TRACE(c.stored);
        foundation::AppConfig().setItem(Size, c.stored);
        TinyForm form;
        EXPECT_EQ(form.size->text().toStdString(), c.shown);
    }
    // No case raises a box: the fallback is shown silently.
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(FormFrame, AFailedRefreshSaysSoAndKeepsWhatWasFilled)
{
    foundation::AppConfig().setItem(Name, "svc");
    // true makes refresh read an undefined key right after the name.
    TinyForm form(true);
    EXPECT_EQ(prompts(), std::vector<std::string>{"Failed to refresh UI from CONFIG"});
    // The refresh failure box carries no button flags, unlike the Validation failed warning.
    EXPECT_EQ(presenter.messages[0].buttons, 0);
    EXPECT_EQ(form.name->text(), "svc");
    EXPECT_EQ(form.keep->text(), "") << "controls after the failure keep their design values";
}

TEST_F(FormFrame, ANumberBeyondItsRangeIsNamedMarkedAndRepairedInTheForm)
{
    foundation::AppConfig().setItem(Name, "svc");
    // Too wide for 32 bits, so refresh names the key and its text instead of silently showing the
    // fallback, as it does for "lots".
    foundation::AppConfig().setItem(Size, "99999999999");
    TinyForm form;
    EXPECT_EQ(prompts(),
              std::vector<std::string>{"Failed to refresh UI from CONFIG\n" + std::string(Size) +
                                       " holds \"99999999999\", which could not be read.\nEnter a valid value in the "
                                       "marked field and save; the other settings work as usual."});
    // The unreadable text stays in the box, so the operator sees what was stored.
    EXPECT_EQ(form.size->text(), "99999999999");
    EXPECT_EQ(form.name->text(), "svc") << "the other boxes are filled";
    // Refresh went on past size: the spin box got its stored value.
    EXPECT_EQ(form.spin->value(), 2);
    presenter.messages.clear();
    form.size->setText("2048");
    form.name->setText("other");
    // Once the box holds a valid number, Check applies every key without raising a box.
    form.toolAction("check")->trigger();
    EXPECT_TRUE(presenter.messages.empty()) << prompts().front();
    EXPECT_EQ(foundation::AppConfig().item(Size), "2048");
    EXPECT_EQ(foundation::AppConfig().item(Name), "other");
}

// Each form's number settings: one stored text none of them can read is named and its control marked;
// the form opens with the rest and saves once that control holds a value.
TEST_F(FormFrame, EveryFormNamesAnUnreadableNumberMarksItsControlAndStillSaves)
{
    // open builds the form, and its constructor runs refresh. control is the object name of the
    // control that gets marked, and repair puts a value into it before Save.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ConfigFormFrame>()> open;
        const char* key;
        const char* stored;
        const char* control;
        std::function<void(QWidget*)> repair;
        const char* saved; // the key after the save; nullptr: the save goes on to test the connection
        std::vector<std::pair<const char*, const char*>> before = {}; // other keys stored first
    };
    // typed and chosen build repair functions for a line edit or a combo box. static_cast does no
    // check, so a case must name a control of the matching type.
    const auto typed = [](const char* text) {
        return [text](QWidget* w) { static_cast<QLineEdit*>(w)->setText(text); };
    };
    const auto chosen = [](int index) {
        return [index](QWidget* w) { static_cast<QComboBox*>(w)->setCurrentIndex(index); };
    };
    const auto advanced = [] { return std::make_unique<CommonConfigAdvanced>(); };
    const auto target = [] { return std::make_unique<CommonConfigKestDRAV>(); };
    const auto source = [] { return std::make_unique<CustomConfig>(); };
    // Cases with an empty repair leave the control as refresh left it, and saved is what the save
    // then stores: the template count keeps 99999999999, while the table count "many" becomes 0.
    const Case cases[] = {
        {"log size beyond 32 bits", advanced, Size, "99999999999", "o_display_bytes", typed("2048"), "2048"},
        {"target type beyond 32 bits",
         target,
         "KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE",
         "99999999999",
         "dbType",
         chosen(0),
         nullptr},
        {"target type no number", target, "KESTDRAV\\KESTDRAV_CONNECTION_DBTYPE", "two", "dbType", chosen(1), nullptr},
        {"template count beyond 32 bits",
         source,
         "V58237\\TEMPLATE_COUNT",
         "99999999999",
         "cboTemplates",
         [](QWidget*) {},
         "99999999999"},
        {"template chosen no number", source, "V58237\\TEMPLATE", "one", "cboTemplates", chosen(0), "0"},
        {"source type no number", source, "V58237\\DB_CONN_DBMS_TYPE", "seven", "dbType", chosen(6), "7"},
        {"table count no number", source, "V58237\\TABLE_COUNT", "many", "cboTableName", [](QWidget*) {}, "0"},
        {"table format no number",
         source,
         "V58237\\TABLE1\\FORMAT",
         "narrow",
         "optDTV",
         [](QWidget*) {},
         "1",
         {{"V58237\\TABLE_COUNT", "1"}, {"V58237\\TABLE1\\NAME", "history"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is removed and reread, so keys from the previous case, such as the table
        // entries, do not linger.
        std::filesystem::remove(configFile());
        restartProgram();
        // before holds keys a case needs in place first, e.g. a table count of 1 and the table's
        // name ahead of its format key.
        for (const auto& [key, value] : c.before) {
            store(key, value);
        }
        store(c.key, c.stored);
        ASSERT_TRUE(foundation::AppConfig().SaveConfig());
        presenter.messages.clear();
        auto form = c.open();
        // The same sentence appears in the failure box and as the marked control's tool tip.
        const std::string line = std::string(c.key) + " holds \"" + c.stored + "\", which could not be read.";
        ASSERT_FALSE(presenter.messages.empty());
        EXPECT_EQ(presenter.messages[0].prompt,
                  "Failed to refresh UI from CONFIG\n" + line +
                      "\nEnter a valid value in the marked field and save; the other settings work as usual.");
        auto* control = form->findChild<QWidget*>(c.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->toolTip().toStdString(), line);
        c.repair(control);
        presenter.messages.clear();
        form->toolAction("save")->trigger();
        // saved is the key's program value after a successful save.
        if (c.saved) {
            EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
            EXPECT_EQ(item(c.key), c.saved);
        } else {
            // No test target here: the save stops at the form's connection test, not at the stored text.
            ASSERT_FALSE(presenter.messages.empty());
            // Prefix test: the rest of the prompt depends on the failed connection.
            EXPECT_EQ(presenter.messages[0].prompt.rfind("Connection Error :", 0), 0u) << presenter.messages[0].prompt;
        }
    }
}

TEST_F(FormFrame, CheckCommitsTheEditStillOpenInTheFocusedControl)
{
    TinyForm form;
    // Shown and made active so that setFocus takes effect and the frame can tell which control
    // holds the open edit.
    form.show();
    QApplication::setActiveWindow(&form);
    form.spin->setFocus();
    // The spin box's own line edit receives the typing.
    QLineEdit* editor = form.spin->findChild<QLineEdit*>();
    editor->selectAll();
    QTest::keyClicks(editor, "42");
    EXPECT_NE(form.spin->value(), 42) << "not committed yet";
    // Check must commit the focused editor before apply reads spin->value(), or 42 would not be
    // stored.
    form.toolAction("check")->trigger();
    EXPECT_EQ(item(Spin), "42");
}

TEST_F(FormFrame, SaveWritesTheFileAndTheNextOpeningShowsTheSavedValues)
{
    TinyForm form;
    // 3 lies below the 7..1000 range, so the file gets 7 while the box keeps 3 until the form is
    // refreshed.
    form.keep->setText("3");
    form.size->setText("2000");
    form.toolAction("save")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    EXPECT_EQ(presenter.messages[0].buttons, foundation::NVXmsgBoxHandler::vbInformation);
    EXPECT_EQ(form.keep->text(), "3") << "the box keeps what was typed";

    // Rereads the file, so item shows what the save wrote.
    restartProgram();
    EXPECT_EQ(item(Keep), "7");
    EXPECT_EQ(item(Size), "2000");
    TinyForm reopened;
    EXPECT_EQ(reopened.keep->text(), "7");
}

TEST_F(FormFrame, SaveAfterAFailedApplySavesNothing)
{
    TinyForm form;
    form.name->setText("changed");
    // 99999 is beyond the 16-bit width, so apply fails after name is already set in the program.
    form.keep->setText("99999");
    form.toolAction("save")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Unable to apply settings"});
    // The save wrote nothing, so the reread file lacks the name apply had set.
    restartProgram();
    EXPECT_NE(item(Name), "changed");
}

TEST_F(FormFrame, ProtectedSaveAsksThePasswordThroughTheRealForm)
{
    // These two keys turn on password protection for saving, with sesame as the password the
    // dialog accepts.
    foundation::AppConfig().setItem("OPTIONS\\PASSWORD_PROTECT_CONFIG", "YES");
    foundation::AppConfig().setItem("OPTIONS\\PASSWORD_PROTECT_CONFIG_PASSWORD", "sesame");
    ASSERT_TRUE(foundation::AppConfig().SaveConfig());

    struct Case
    {
        const char* name;
        std::function<void(QWidget*)> answer;
        std::vector<std::string> messages;
        const char* savedName;
    };
    // Builds the answer to the modal password dialog: type the password, then press OK or close
    // the dialog.
    const auto type = [](const char* password, bool ok) {
        return [password, ok](QWidget* modal) {
            ASSERT_EQ(modal->objectName(), "CommonAskForConfigPassword");
            child<QLineEdit>(modal, "pOld")->setText(password);
            if (ok) {
                QTest::mouseClick(child<QPushButton>(modal, "btnOK"), Qt::LeftButton);
            } else {
                modal->close();
            }
        };
    };
    // Closing the dialog stops the save before apply runs, so the name stays original in both the
    // program and the file.
    const Case cases[] = {
        {"close box: not even applied", type("sesame", false), {"Unable to apply settings"}, "original"},
        {"right password", type("sesame", true), {"Saved successfully"}, "after"},
    };
    foundation::AppConfig().setItem(Name, "original");
    ASSERT_TRUE(foundation::AppConfig().SaveConfig());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.messages.clear();
        TinyForm form;
        form.name->setText("after");
        // Registered before the trigger, since the dialog appears during it.
        ui::guitest::whenModalShown(c.answer);
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), c.messages) << "asked once, before anything is applied";
        EXPECT_EQ(item(Name), c.savedName);
        // Checks the file text itself: the saved name appears as element content between > and <.
        QFile file(QString::fromStdString(configFile()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().contains(QByteArray(">") + c.savedName + "<"), true) << c.savedName;
    }
}

TEST_F(FormFrame, HelpOpensTheFormsTopicAndCloseLeavesChangesUnsaved)
{
    // urls collects the URLs opened while it lives.
    ui::guitest::UrlRecorder urls;
    TinyForm form;
    form.show();
    form.toolAction("help")->trigger();
    ASSERT_EQ(urls.urls.size(), 1u);
    // The page lies in the help folder under the test folder and is named by the topic given to
    // the base constructor.
    EXPECT_EQ(urls.urls[0], "file://" + folder.path() + "/help/12045.html");

    form.name->setText("applied");
    form.toolAction("check")->trigger();
    // After Check, the form closes without any box: the applied name stays in the program while
    // the file lacks it.
    form.toolAction("close")->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(item(Name), "applied");
    EXPECT_TRUE(foundation::AppConfig().ChangeWasMade()) << "applied, not saved";
    EXPECT_TRUE(presenter.messages.empty());
}

TEST(SetupForms, RegistersTheFormsByTheNamesTheMainWindowUses)
{
    ui::FormOpener opener;
    registerForms(opener);
    // The opener must know each form under these exact names.
    for (const char* name : {"CommonConfigNTSvc", "CommonConfigAdvanced"}) {
        EXPECT_TRUE(opener.isRegistered(name)) << name;
    }
}

namespace {

// Another program on the folder (the service storing its last run) saves these values meanwhile.
void saveInAnotherProcess(const std::string& path, const std::vector<std::pair<const char*, const char*>>& values)
{
    // The child builds its own configuration on the same path and defines the run-control and
    // source keys before reading. It then reads, sets and saves the file as a separate program
    // would.
    const pid_t pid = ::fork();
    if (pid == 0) {
        foundation::NVXConfiguration other;
        other.setPath(path);
        importing::defineRunControlKeys(other, vb::Now());
        source::DefineSourceConfigDefaults(other);
        // A failed read still lets the child set the values, but makes it exit with 1.
        bool saved = other.ReadConfig();
        for (const auto& [key, value] : values) {
            other.setItem(key, value);
        }
        // Short-circuit: SaveConfig runs only if ReadConfig succeeded. _exit then ends the child
        // without running exit handlers or destructors, and the exit code carries the result.
        saved = saved && other.SaveConfig();
        ::_exit(saved ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Fails unless the child exited normally with code 0, i.e. both its read and its save
    // succeeded.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

TEST_F(FormFrame, SaveOverAValueAnotherProcessChangedAsksAndTheFormThenShowsTheFile)
{
    // The question names each conflicting key, here only Size. The form edits Size, while keep,
    // which the child also changes, is left alone in the form.
    const std::string question = "Another process has changed these settings in the configuration file since this "
                                 "window showed them:\n\nOPTIONS\\REFRESH_LOGSIZE\n\nSave this window's values "
                                 "over them?";
    const std::string nothingSaved =
        "Nothing was saved. The settings named keep the values the other process stored, and this form shows them.";
    const std::string othersShown = "\nThe form's other changes are shown but not saved: Save Settings saves them, "
                                    "Close asks what to do with them.";
    struct Case
    {
        const char* name;
        const char* nameTyped; // a second field nobody else changed; nullptr: left alone
        const char* otherKeep; // what the other process stores for a field this form leaves alone
    };
    const Case cases[] = {{"only the field another process changed", nullptr, "45"},
                          {"and a field nobody else changed", "mine", "46"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with svc and 3000 in the file and no boxes recorded.
        restartWithNameAndSizeStored();
        TinyForm form;
        // The child saves after the form showed its values, so the file now differs from what the
        // form read for keep and size.
        saveInAnotherProcess(configFile(), {{Keep, c.otherKeep}, {Size, "5000"}});
        form.size->setText("2000");
        if (c.nameTyped) {
            form.name->setText(c.nameTyped);
        }
        // No declines the overwrite, and the save then stores nothing at all.
        presenter.answer = Box::vbNo;
        form.toolAction("save")->trigger();
        EXPECT_EQ(prompts(),
                  (std::vector<std::string>{question, nothingSaved + (c.nameTyped ? othersShown : std::string())}));
        EXPECT_EQ(form.size->text(), "5000") << "the declined field shows the file's value";
        EXPECT_EQ(form.keep->text(), c.otherKeep) << "a field only the other process changed shows the file's value";
        EXPECT_EQ(form.name->text(), c.nameTyped ? c.nameTyped : "svc") << "the operator's own edit stays shown";
        // Only the operator's own unsaved edit counts; fields refreshed from the file do not.
        EXPECT_EQ(form.hasUnsavedEdits(), c.nameTyped != nullptr) << "what is not saved is marked as edited";
        EXPECT_EQ(item(Size), "5000") << "the declined value is no longer in force here";
        EXPECT_EQ(item(Name), "svc") << "nor is the rest of the declined save";
        if (c.nameTyped) {
            // An unsaved edit remains, so Close must ask.
            ASSERT_NO_FATAL_FAILURE(expectCloseAsks(form));
        }
        restartProgram();
        EXPECT_EQ(item(Size), "5000") << "the file kept what the other process stored";
        EXPECT_EQ(item(Name), "svc") << "and nothing of the declined save";
        EXPECT_EQ(item(Keep), c.otherKeep);
    }

    // The file holds what the last case's child stored, and this form opens on the reread values.
    TinyForm again;
    saveInAnotherProcess(configFile(), {{Size, "6000"}, {Keep, "50"}});
    again.size->setText("2000");
    presenter.messages.clear();
    // Yes overwrites Size with 2000 but leaves keep, which this form did not touch, at the child's
    // 50.
    presenter.answer = Box::vbYes;
    again.toolAction("save")->trigger();
    EXPECT_EQ(prompts(), (std::vector<std::string>{question, "Saved successfully"}));
    EXPECT_EQ(again.size->text(), "2000");
    EXPECT_EQ(again.keep->text(), "50") << "the form shows what the other process stored";
    restartProgram();
    EXPECT_EQ(item(Size), "2000");
    EXPECT_EQ(item(Keep), "50") << "a key only the other process changed stays";
}

namespace {

// Triggers the form's Save while this process holds the configuration's lock for another holder; with
// escape, the operator presses Escape once the save has waited a moment, else the save waits out its patience.
void saveWhileTheLockIsHeld(TinyForm& form, const std::string& configFile, bool escape)
{
    // A zero wait: taking the lock must succeed at once, which the assert checks.
    const foundation::FileLock held(configFile + ".lock", std::chrono::milliseconds(0));
    ASSERT_TRUE(held.held());
    if (!escape) {
        // 300 ms makes the save give up quickly; the patience is set to 10000 ms again right
        // after.
        foundation::AppConfig().setSaveLockPatience(std::chrono::milliseconds(300));
        form.toolAction("save")->trigger();
        foundation::AppConfig().setSaveLockPatience(std::chrono::milliseconds(10000));
        return;
    }
    // These hooks let the save's wait process Qt events, so the timer below fires while the save
    // blocks.
    ui::installBusyForms();
    vb::setDoEvents([] { QApplication::processEvents(); });
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // About 200 ms into the wait (20 ticks of 10 ms), Escape is sent to the form, calling off
        // the wait.
        if (++ticks == 20) {
            QTest::keyClick(&form, Qt::Key_Escape);
        }
    });
    ticker.start();
    form.toolAction("save")->trigger();
    ticker.stop();
    form.hide();
    // Clears the wait scope and the event hook, so later tests do not process events inside waits.
    vb::setWaitScope({});
    vb::setDoEvents({});
}

// The log as it stands; from: what it held before.
std::string logText(const std::string& from = {})
{
    QFile file(QString::fromStdString(foundation::AppLog().currentFile()));
    const std::string text = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    // rfind(from, 0) == 0 tests that the log still starts with the earlier text. If it does, only
    // the new part is returned, otherwise all of it; with from empty, the whole log comes back.
    return text.rfind(from, 0) == 0 ? text.substr(from.size()) : text;
}

} // namespace

// A save that stored nothing leaves its edit out of the program: the form goes on counting it as unsaved
// (Close asks), and a later save of another form, which writes whatever the program changed, leaves it out.
TEST_F(FormFrame, AnEditWhoseSaveStoredNothingStaysUnsavedAndNoLaterSaveStoresIt)
{
    const std::string shownNotSaved =
        "The form's changes are shown but not saved: Save Settings saves them, Close asks what to do with them.";
    enum class Failure
    {
        Declined,
        LockTimedOut,
        LockWaitCalledOff
    };
    struct Case
    {
        const char* name;
        Failure failure;
        std::string saidFirst; // how the box that ends the save begins
        std::string saidLast;  // and ends
        const char* logged;    // a line of the log, "" none
        const char* notLogged;
    };
    // Each case gives the text that must open and close the final box, and a log line that must or
    // must not appear. A logged value of "" skips the positive check.
    const Case cases[] = {
        {"overwrite declined",
         Failure::Declined,
         "Nothing was saved.",
         "\nThe form's other changes are shown but not saved: Save Settings saves them, Close asks what to do with "
         "them.",
         "",
         "SaveConfig() failed"},
        {"lock held: timed out",
         Failure::LockTimedOut,
         "Unable to save configuration\nThe configuration's lock ",
         "\n" + shownNotSaved,
         "NVXConfiguration.SaveConfig() failed: the lock ",
         "was cancelled while it waited"},
        {"lock held: wait called off",
         Failure::LockWaitCalledOff,
         "Saving the configuration was cancelled.\n",
         shownNotSaved,
         "Saving the configuration to ",
         "SaveConfig() failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartWithNameAndSizeStored();
        TinyForm form;
        form.name->setText("mine");
        form.size->setText("2000");
        // The log as it was before the save, so that only lines written by this save are searched.
        const std::string logBefore = logText();
        if (c.failure == Failure::Declined) {
            saveInAnotherProcess(configFile(), {{Size, "5000"}});
            presenter.answer = Box::vbNo;
            form.toolAction("save")->trigger();
        } else {
            saveWhileTheLockIsHeld(form, configFile(), c.failure == Failure::LockWaitCalledOff);
        }
        ASSERT_FALSE(prompts().empty());
        const std::string said = prompts().back();
        EXPECT_EQ(said.rfind(c.saidFirst, 0), 0u) << said;
        // Compares the box's ending. std::min keeps substr in range when the box is shorter than
        // the expected ending.
        EXPECT_EQ(said.substr(said.size() - std::min(said.size(), c.saidLast.size())), c.saidLast) << said;
        const std::string log = logText(logBefore);
        if (*c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        EXPECT_EQ(log.find(c.notLogged), std::string::npos) << log;

        EXPECT_EQ(form.name->text(), "mine") << "the edit stays shown";
        EXPECT_TRUE(form.hasUnsavedEdits()) << "and counted as not saved";
        EXPECT_EQ(item(Name), "svc") << "the program does not hold it";

        // Another form's save writes whatever the program changed, as Save All Configuration does.
        CommonConfigNTSvc other;
        QLineEdit* hour = other.findChild<QLineEdit*>("dayTimeHour");
        ASSERT_NE(hour, nullptr);
        hour->setText("7");
        presenter.messages.clear();
        other.toolAction("save")->trigger();
        EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});

        // The failed edit still counts as unsaved, so Close asks.
        ASSERT_NO_FATAL_FAILURE(expectCloseAsks(form));

        restartProgram();
        EXPECT_EQ(item(Name), "svc") << "the edit never reached the file";
        EXPECT_EQ(item("OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR"), "7") << "the other form's did";
    }
}

TEST_F(FormFrame, TheOverwriteQuestionNamesTheFieldsTheFormShows)
{
    const auto advanced = [] { return std::make_unique<CommonConfigAdvanced>(); };
    const auto schedule = [] { return std::make_unique<CommonConfigNTSvc>(); };
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ConfigFormFrame>()> open;
        const char* control;
        std::string key;
        const char* otherValue;
        const char* field;
    };
    const Case cases[] = {
        {"a row's caption",
         advanced,
         "o_display_bytes",
         Size,
         "5000",
         "Automated Activity Monitoring: Log Size to Read during Refresh"},
        {"two fields in one row",
         schedule,
         "dayTimeHour",
         "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR",
         "7",
         "Automated Import Scheduled to Run: Daily at, hours [0 - 23]"},
        {"a check box",
         advanced,
         "chkPathToCaption",
         "OPTIONS\\APP_PATH_TO_CAPTION",
         "MAYBE",
         "Common UI Caption: Add App Path to Caption"},
        {"a choice stored by hand",
         schedule,
         "optHourly",
         "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\HOURLY",
         "MAYBE",
         "Automated Import Scheduled to Run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // restartProgram reads the file before the child changes it, so the form opens on values
        // the file no longer holds.
        restartProgram();
        presenter.messages.clear();
        saveInAnotherProcess(configFile(), {{c.key.c_str(), c.otherValue}});
        std::unique_ptr<ConfigFormFrame> form = c.open();
        QWidget* control = form->findChild<QWidget*>(c.control);
        ASSERT_NE(control, nullptr);
        // Line edits get 2000, while check boxes and option buttons are clicked. Either way, the
        // control whose key the child changed is edited.
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            box->setText("2000");
        } else {
            static_cast<QAbstractButton*>(control)->click();
        }
        presenter.answer = Box::vbNo;
        // The question names fields by their caption on the form, not by key: a row's caption plus
        // the field's label, and for a choice only its group's caption.
        form->toolAction("save")->trigger();
        ASSERT_FALSE(prompts().empty());
        EXPECT_EQ(prompts().front(),
                  std::string("Another process has changed these settings in the configuration file since this "
                              "window showed them:\n\n") +
                      c.field + "\n\nSave this window's values over them?");
    }
}

// While another process holds the configuration's lock, a Save waits with the window answering, and
// Escape ends the wait long before the lock's patience would; the box reads as a call-off.
TEST_F(FormFrame, SaveWaitingForTheLockKeepsTheWindowAnsweringAndEscapeCallsItOff)
{
    // The event hooks let the window answer while the save waits on the lock.
    ui::installBusyForms();
    vb::setDoEvents([] { QApplication::processEvents(); });
    TinyForm form;
    form.setWindowModality(Qt::ApplicationModal);
    form.show();
    form.size->setText("2000");
    {
        // A lock of its own open file: to this process's save it is another holder's.
        const foundation::FileLock held(configFile() + ".lock", std::chrono::milliseconds(0));
        ASSERT_TRUE(held.held());
        int ticks = 0;
        // Set when Escape is sent, to measure how soon the save gives up after it.
        std::chrono::steady_clock::time_point escapedAt;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 20) {
                escapedAt = std::chrono::steady_clock::now();
                QTest::keyClick(&form, Qt::Key_Escape);
            }
        });
        ticker.start();
        form.toolAction("save")->trigger();
        ticker.stop();
        // Twenty ticks could fire only if events were processed during the save.
        ASSERT_GE(ticks, 20) << "the window answered while the save waited";
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - escapedAt).count(), 5.0);
        EXPECT_EQ(prompts(),
                  std::vector<std::string>{"Saving the configuration was cancelled.\nThe form's changes are shown but "
                                           "not saved: Save Settings saves them, Close asks what to do with them."});
        EXPECT_EQ(presenter.messages.back().buttons, Box::vbOKOnly) << "a call-off is no failure to warn about";
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isEnabled());
    }
    // The lock was released at the end of the block, so the same save now succeeds.
    presenter.messages.clear();
    form.toolAction("save")->trigger();
    EXPECT_EQ(prompts(), std::vector<std::string>{"Saved successfully"});
    form.hide();
    // Clears the hooks so later tests do not process events inside waits.
    vb::setWaitScope({});
    vb::setDoEvents({});
}

// A save that waited out its patience for the lock says who holds it and for how long it waited.
TEST_F(FormFrame, SaveThatCannotTakeTheLockSaysWhoHoldsItAndHowLongItWaited)
{
    // 300 ms, so the save waits out its patience quickly.
    foundation::AppConfig().setSaveLockPatience(std::chrono::milliseconds(300));
    TinyForm form;
    form.size->setText("2000");
    const foundation::FileLock held(configFile() + ".lock", std::chrono::milliseconds(0));
    ASSERT_TRUE(held.held());
    form.toolAction("save")->trigger();
    foundation::AppConfig().setSaveLockPatience(std::chrono::milliseconds(10000));
    ASSERT_EQ(presenter.messages.size(), 1u);
    const std::string said = presenter.messages[0].prompt;
    // The holder is this very process, so the box names this process's id and, below, the test
    // program's name.
    const std::string expected = "Unable to save configuration\nThe configuration's lock " + configFile() +
                                 ".lock could not be taken: held by another process (process " +
                                 std::to_string(::getpid()) + ": ";
    EXPECT_EQ(said.rfind(expected, 0), 0u) << said;
    EXPECT_NE(said.find("setup_tests"), std::string::npos) << "the holder's program: " << said;
    EXPECT_NE(said.find(" ms for it."), std::string::npos) << "how long it waited: " << said;
    EXPECT_EQ(presenter.messages[0].buttons, Box::vbExclamation);
}

TEST_F(FormFrame, ClosingAnEditedFormAsksToSaveDiscardOrStay)
{
    const std::string hourKey = "OPTIONS\\AUTOMATED_IMPORT\\SCHEDULE\\DAILY_HOUR";
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<ConfigFormFrame>()> open;
        const char* box;
        std::string key;
    };
    const Case forms[] = {
        {"schedule", [] { return std::make_unique<CommonConfigNTSvc>(); }, "dayTimeHour", hourKey},
        {"advanced", [] { return std::make_unique<CommonConfigAdvanced>(); }, "o_ntservice_name", Name},
    };
    struct How
    {
        const char* name;
        int32_t answer;
        bool closed;
        bool saved;
    };
    const How hows[] = {
        {"Cancel keeps the form open", Box::vbCancel, false, false},
        {"No discards the edit", Box::vbNo, true, false},
        {"Yes saves it", Box::vbYes, true, true},
    };
    for (const Case& form : forms) {
        for (const How& how : hows) {
            SCOPED_TRACE(std::string(form.name) + ": " + how.name);
            // Stored and saved on each round, so every case starts from hour 3 and name svc in the
            // file, whatever the last round saved.
            store(hourKey, "3");
            store(Name, "svc");
            ASSERT_TRUE(foundation::AppConfig().SaveConfig());
            const std::string before = item(form.key);
            presenter.messages.clear();
            auto window = form.open();
            window->show();
            window->activateWindow();
            // Waits until the window is active, so the key clicks reach it.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            ASSERT_TRUE(presenter.messages.empty());
            // Looking through the tabs is no edit (a page shown is raised above its siblings).
            for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
                // Tabs are clicked from last to first, so each click changes the current page.
                for (int i = tabs->count() - 1; i >= 0; --i) {
                    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
                    EXPECT_EQ(tabs->currentIndex(), i);
                    EXPECT_FALSE(window->hasUnsavedEdits()) << "tab " << i;
                }
            }
            QTest::keyClick(window.get(), Qt::Key_Escape);
            EXPECT_FALSE(window->isVisible()) << "an unedited form closes without a question";
            EXPECT_TRUE(presenter.messages.empty());

            window->show();
            // child finds the line edit by object name; typing 5 is the edit the question is
            // about.
            child<QLineEdit>(window.get(), form.box)->setText("5");
            presenter.answer = how.answer;
            QTest::keyClick(window.get(), Qt::Key_Escape);
            ASSERT_GE(presenter.messages.size(), 1u);
            EXPECT_EQ(presenter.messages[0].prompt,
                      "Save the changes made in this form?\nYes saves them, No discards them, Cancel keeps the form "
                      "open.");
            EXPECT_EQ(presenter.messages[0].buttons, Box::vbYesNoCancel | Box::vbQuestion);
            EXPECT_EQ(window->isVisible(), !how.closed);
            // Any later box, such as the one Close raises below, gets OK instead of this case's
            // answer.
            presenter.answer = Box::vbOK;
            // Rereads the file: only Yes wrote 5 there.
            restartProgram();
            EXPECT_EQ(item(form.key), how.saved ? "5" : before);
            if (!how.closed) {
                // The form stayed open after Cancel, so its close action must raise the same
                // question.
                window->findChild<QAction*>("close")->trigger();
                EXPECT_EQ(presenter.messages.back().buttons, Box::vbYesNoCancel | Box::vbQuestion)
                    << "the close key asks as well";
            }
        }
    }
}

TEST_F(FormFrame, EveryToolbarButtonIsReachedWithTab)
{
    TinyForm form;
    for (QAction* action : form.toolBar()->actions()) {
        // Masks the policy with Qt::TabFocus, so StrongFocus and WheelFocus pass as well.
        EXPECT_EQ(form.toolBar()->widgetForAction(action)->focusPolicy() & Qt::TabFocus, Qt::TabFocus)
            << action->objectName().toStdString();
    }
}
