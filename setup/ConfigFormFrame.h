#pragma once

// The frame every configuration form shares: a toolbar with the keys check, save, help and close
// above the form's own controls, and the rules for filling controls from the configuration tree
// ("refresh") and writing them back ("apply"). There is no working copy: apply writes straight into
// foundation::AppConfig(); only "save" (or the main window's save) writes the file.
//
// Building a form on it:
//   class CommonConfigNTSvc : public ConfigFormFrame
//   {
//     public:
//       explicit CommonConfigNTSvc(QWidget* owner = nullptr)
//           : ConfigFormFrame(owner, "Automated Import Configuration", "12044")
//       {
//           m_ui.setupUi(body());          // the form's Designer layout goes below the toolbar
//           Form_Load();                   // toolbar pictures, then refresh (message on failure)
//       }
//     protected:
//       bool refresh() override;           // return trapped([&] { ...showWhole(box, key, 5)... });
//       bool apply() override;             // return trapped([&] { ...applyWhole(box, key, 32, 0, 99)... });
//   };
// - Wrap refresh and apply in trapped(): a run-time error (an undeclared key, a 16-bit overflow) ends
//   them with false, keys stored before it stay stored; the frame then shows its message.
// - applyWhole() shows "Invalid value provided for '<key>'. Will use previous value." for a box without
//   a number, resets that box and goes on; other values are rounded half to even and clamped silently.
// - Check and save store nothing after a failed refresh (the controls do not show the stored values)
//   and, while the configuration is password protected, only after its password was given. The
//   failure names the key refresh was reading and its stored text. A form that reads a key on its own
//   can instead markUnreadable() it and go on: the form opens with that key and text named and its
//   control marked, and the operator repairs it there.
// - The frame flushes the focused editor before check and save run (a toolbar click takes no focus);
//   override flushEdits() when a form holds editors that need more (a grid's open cell).
// - The apply helpers bind their box to its key (setup::bindKey), so that the question about settings
//   another process changed names the form's fields; a form that stores a key by hand binds it itself.
// - Messages go through foundation::AppMsgBox(); boxes that must bypass it use setup::plainMessage().
// - Open a form modally with openModal<Form>(owner) (ui::FormOpener registrations use it too).

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QLineEdit;
class QToolBar;

namespace setup {

class ConfigFormFrame : public QDialog
{
    Q_OBJECT

  public:
    ConfigFormFrame(QWidget* owner, const QString& caption, std::string helpTopic);

    // Toolbar pictures, then refresh; "Failed to refresh UI from CONFIG" when refresh fails.
    void Form_Load();
    // What a toolbar button does, by its key (compared lower-case); unknown keys do nothing.
    void myToolBar_ButtonClick(const QString& key);

    QToolBar* toolBar() const { return m_toolBar; }
    // The action of a toolbar key, nullptr when the frame has none.
    QAction* toolAction(const QString& key) const;

    // Escape, the close box and the close key: with unsaved edits the operator is asked first
    // (Yes saves, No discards, Cancel keeps the form open).
    void reject() override;
    // Whether the controls differ from what the form showed when it opened or last applied.
    bool hasUnsavedEdits() const;

    // How a switch's stored text is compared with its "on" text.
    enum class Match
    {
        Exact,
        TrimUpper
    };

  protected:
    // Controls from keys, keys from controls; both return false after a run-time error.
    virtual bool refresh() = 0;
    virtual bool apply() = 0;
    virtual bool ShowHelp();
    // Checks that run before check and save apply anything; false ends there (the check has said why).
    virtual bool validateBeforeApply() { return true; }
    // Commits an edit still open in the focused control of this form.
    virtual void flushEdits();

    // What check does before save: the form's checks, the password of a protected configuration, then
    // apply. False when nothing or not everything was stored; the operator has been told why.
    bool applyFromForm();
    // A stored value refresh could not read: named when the form opens, its control marked and
    // focused; refresh goes on with the other keys.
    void markUnreadable(const char* key, QWidget* control);
    // A stored value outside what the form accepts, shown as the value the service uses: `note`
    // says which (named when the form opens), its control is marked.
    void markOutOfRange(const std::string& note, QWidget* control);
    // Names the key that refresh reads next (nullptr: none), for the message when it fails.
    static void readingKey(const char* key);

    // Whether the operator gave the configuration password for the apply now running.
    bool configPasswordGiven() const { return m_passwordGiven; }
    // Whether the apply now running is the first step of a save (a save ends in a message of its own).
    bool saving() const { return m_saving; }
    // The apply now running stores nothing because the operator called a wait of it off: the frame then
    // shows text without a warning, in place of "Unable to apply settings".
    void explainApplyCancelled(const std::string& text) { m_applyCancelled = text; }

    // The widget the form's own controls go into (below the toolbar).
    QWidget* body() const { return m_body; }
    const std::string& helpTopic() const { return m_helpTopic; }

    // Runs fn and returns true; a run-time error ends it with false.
    static bool trapped(const std::function<void()>& fn);

    // Refresh: the stored text as a whole number (32-bit conversion) no larger than most, else fallback;
    // a number beyond 32 bits is shown as stored and marked (markUnreadable) when the form opens.
    static void
    showWhole(QLineEdit* box, const char* key, int32_t fallback, int32_t most = std::numeric_limits<int32_t>::max());
    // Refresh: the stored text as a whole number (32-bit conversion) for a control that is no number
    // box (a choice); nothing when it holds none, and the key is named and control marked when the
    // form opens.
    static std::optional<int32_t> readWhole(const std::string& key, QWidget* control);
    static void showText(QLineEdit* box, const char* key);
    static void showSwitch(QAbstractButton* on, QAbstractButton* off, const char* key, const char* onText, Match match);

    // Apply: a number rounded half to even as a 16- or 32-bit integer (beyond that range: error 6),
    // clamped into lo..hi and stored; the box keeps what was typed. Not a number: the validation
    // message, the box reset to the stored value, the key unchanged; returns whether it stored.
    static bool applyWhole(QLineEdit* box, const char* key, int bits, int64_t lo, int64_t hi);
    // The check applyWhole starts with: false (message shown, box reset) when the box holds no number.
    static bool checkWhole(QLineEdit* box, const char* key);
    static void applyText(QLineEdit* box, const char* key, bool trim = false);
    static void applySwitch(QAbstractButton* on, const char* key, const char* onText, const char* offText);

    // The frame's message when a box holds no number for key.
    static std::string invalidValueText(const std::string& key);
    // A message through the message handler; icon codes 0, 48, 64.
    static void message(const std::string& prompt, int32_t code, const char* title = nullptr);

  public:
    // The frame's refusal of a box's value: the validation message naming key, the box reset to the
    // stored value. Pages that are not forms of their own use it too.
    static void refuseValue(QLineEdit* box, const char* key);

    // The controls' state as the operator sees it (texts, ticks, choices, cells), compared to tell
    // unsaved edits. Controls inside a widget whose property "browseOnly" is true are left out: a
    // form whose working copy they only browse adds that copy itself.
    virtual QStringList formState() const;

  private:
    using Values = std::vector<std::pair<std::string, std::string>>;
    bool checkOrSave(bool save);
    // After a save that stored nothing (the operator declined to save over the settings named in declined, or
    // the file could not be saved): the program keeps what it held before this save (after a declined
    // overwrite with the file's values where others stored some) and the form shows the operator's other
    // edits as not saved.
    void keepEditsUnsaved(const Values& before,
                          const Values& edits,
                          bool changedBefore,
                          const std::vector<std::string>& declined);
    void markControl(QWidget* control, const std::string& why);
    void addToolAction(const char* key, const char* caption, const char* tooltip);

    QToolBar* m_toolBar;
    QWidget* m_body;
    std::string m_helpTopic;
    bool m_refreshed = false;
    std::string m_refreshFailure; // the key and text a failed refresh stopped at
    std::string m_unreadable;     // "key" holds "text" lines for the opening message
    std::string m_outOfRange;     // markOutOfRange notes, one a line
    QWidget* m_firstUnreadable = nullptr;
    QStringList m_shownState;                                    // formState() when the form opened or last applied
    std::vector<std::pair<QPointer<QWidget>, QString>> m_marked; // marked controls, their own tooltip
    bool m_passwordGiven = false;
    bool m_saving = false;
    std::string m_applyCancelled;
};

// Shows a freshly built form modally, owned by owner, and releases it afterwards.
template <class Form> bool openModal(QWidget* owner)
{
    Form form(owner);
    form.exec();
    return true;
}

} // namespace setup
