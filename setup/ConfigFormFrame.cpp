#include "setup/ConfigFormFrame.h"

#include <QAbstractButton>
#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "foundation/vb/VbError.h"
#include "import/CommonProcedures.h"
#include "import/ConfigKeys.h"
#include "setup/FieldLabels.h"
#include "ui/Guarded.h"
#include "ui/IconManager.h"

namespace setup {
namespace {

using Box = foundation::NVXmsgBoxHandler;

// The key refresh was reading when it stopped.
std::string g_readingKey;
// Boxes the static show helpers could not fill from their key, for the form being refreshed.
std::vector<std::pair<std::string, QWidget*>> g_pendingUnreadable;

std::string storedText(const std::string& key)
{
    std::string text;
    vb::trap([&] { text = foundation::AppConfig().item(key); }, [](int32_t, const std::string&) {});
    return text;
}

std::string textOf(const QLineEdit* box)
{
    return box->text().toStdString();
}

} // namespace

ConfigFormFrame::ConfigFormFrame(QWidget* owner, const QString& caption, std::string helpTopic)
    : QDialog(owner)
    , m_toolBar(new QToolBar(this))
    , m_body(new QWidget(this))
    , m_helpTopic(std::move(helpTopic))
{
    setWindowTitle(caption);
    m_toolBar->setObjectName("myToolBar");
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setMovable(false);
    addToolAction("check", "Apply Settings", "Applies settings (but does not save into configuration XML)");
    addToolAction("save", "Save Settings", "Applies Settings and Saves them into Configuration XML");
    addToolAction("help", "Help", "Displays Help Article");
    addToolAction("close", "Close", "Closes this form");
    m_body->setObjectName("formBody");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_body, 1);
}

void ConfigFormFrame::addToolAction(const char* key, const char* caption, const char* tooltip)
{
    QAction* action = m_toolBar->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(key));
    action->setToolTip(QString::fromUtf8(tooltip));
    // Toolbar buttons take no focus by default: Tab must reach them too.
    m_toolBar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    ui::connectGuarded(
        action, &QAction::triggered, this, [this, action] { myToolBar_ButtonClick(action->objectName()); });
}

QAction* ConfigFormFrame::toolAction(const QString& key) const
{
    for (QAction* action : m_toolBar->actions()) {
        if (action->objectName() == key) {
            return action;
        }
    }
    return nullptr;
}

void ConfigFormFrame::Form_Load()
{
    ui::AppIcons().initToolbar(m_toolBar);
    ui::AppIcons().InitForm(this, "setup");
    g_readingKey.clear();
    g_pendingUnreadable.clear();
    m_refreshed = refresh();
    std::vector<std::string> named; // a key read twice while showing is named once
    for (const auto& [key, box] : g_pendingUnreadable) {
        if (std::find(named.begin(), named.end(), key) == named.end()) {
            named.push_back(key);
            markUnreadable(key.c_str(), box);
        }
    }
    g_pendingUnreadable.clear();
    if (!m_refreshed) {
        if (!g_readingKey.empty()) {
            m_refreshFailure =
                "\n" + g_readingKey + " holds \"" + storedText(g_readingKey) + "\", which could not be read.";
        }
        message("Failed to refresh UI from CONFIG" + m_refreshFailure, 0);
    } else if (!m_unreadable.empty()) {
        message("Failed to refresh UI from CONFIG\n" + m_unreadable + m_outOfRange +
                    "Enter a valid value in the marked field and save; the other settings work as usual.",
                0);
        m_firstUnreadable->setFocus();
    } else if (!m_outOfRange.empty()) {
        message("Stored values outside what this form accepts:\n" + m_outOfRange +
                    "The marked fields show the values in use; save to store them.",
                Box::vbExclamation);
    }
    g_readingKey.clear();
    m_shownState = formState();
}

void ConfigFormFrame::markUnreadable(const char* key, QWidget* control)
{
    const std::string line = std::string(key) + " holds \"" + storedText(key) + "\", which could not be read.";
    m_unreadable += line + "\n";
    markControl(control, line);
    if (!m_firstUnreadable) {
        m_firstUnreadable = control;
    }
}

void ConfigFormFrame::markControl(QWidget* control, const std::string& why)
{
    m_marked.push_back({control, control->toolTip()});
    QPalette colours = control->palette();
    colours.setColor(QPalette::Base, QColor(255, 220, 220));
    control->setPalette(colours);
    control->setToolTip(QString::fromStdString(why));
}

void ConfigFormFrame::markOutOfRange(const std::string& note, QWidget* control)
{
    m_outOfRange += note + "\n";
    markControl(control, note);
}

void ConfigFormFrame::readingKey(const char* key)
{
    g_readingKey = key ? key : "";
}

void ConfigFormFrame::myToolBar_ButtonClick(const QString& key)
{
    const QString k = key.toLower();
    if (k == "check" || k == "save") {
        checkOrSave(k == "save");
    } else if (k == "help") {
        if (!ShowHelp()) {
            message("Unable to display help", Box::vbExclamation);
        }
    } else if (k == "close") {
        // Applied changes stay in the tree, unsaved.
        reject();
    }
}

bool ConfigFormFrame::checkOrSave(bool save)
{
    m_saving = save;
    flushEdits();
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // What the program held before this apply, so that a declined save can leave it as it was.
    Values before;
    if (save) {
        for (const std::string& key : config.keys()) {
            before.emplace_back(key, config.item(key));
        }
    }
    const bool changedBefore = config.ChangeWasMade();
    if (!applyFromForm()) {
        return false;
    }
    // What was marked when the form opened is stored now as shown.
    for (const auto& [control, toolTip] : m_marked) {
        if (control) {
            control->setPalette(QPalette());
            control->setToolTip(toolTip);
        }
    }
    m_marked.clear();
    m_shownState = formState();
    if (!save) {
        return true;
    }
    // This save's edits: what the apply changed.
    Values edits;
    for (const auto& [key, held] : before) {
        if (std::string typed = config.item(key); typed != held) {
            edits.emplace_back(key, std::move(typed));
        }
    }
    const std::string notSaved = " shown but not saved: Save Settings saves them, Close asks what to do with them.";
    std::vector<std::string> declined;
    if (!importing::OverwriteConfirmed([this](const std::string& key) { return fieldLabel(this, key); }, &declined)) {
        keepEditsUnsaved(before, edits, changedBefore, declined);
        message(std::string("Nothing was saved. The settings named keep the values the other process stored, and "
                            "this form shows them.") +
                    (hasUnsavedEdits() ? "\nThe form's other changes are" + notSaved : std::string()),
                Box::vbInformation);
        return false;
    }
    const bool saved = importing::SaveConfigurationProtected(m_passwordGiven);
    if (!saved) {
        // Nothing reached the file: the edits leave the program too, so that no later save (Save All, another
        // form's) stores them without the operator saving them again.
        keepEditsUnsaved(before, edits, changedBefore, {});
    }
    importing::ShowSaveOutcome(saved,
                               !saved && hasUnsavedEdits() ? "The form's changes are" + notSaved : std::string());
    // The save took in what other processes stored meanwhile: show the file as it is now.
    if (saved && !config.takenAtLastSave().empty()) {
        m_refreshed = refresh();
        m_shownState = formState();
    }
    return saved;
}

void ConfigFormFrame::keepEditsUnsaved(const Values& before,
                                       const Values& edits,
                                       bool changedBefore,
                                       const std::vector<std::string>& declined)
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // This save's other edits are not stored either, not even in the program: the program holds what it
    // held before, with the file's values where another process stored some.
    Values kept; // the operator's edits the form goes on showing
    for (const auto& edit : edits) {
        const std::string& key = edit.first; // a plain name: clang 14 cannot capture a structured binding
        if (std::find(declined.begin(), declined.end(), key) != declined.end()) {
            continue;
        }
        const auto held = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == key; });
        if (held != before.end()) {
            config.setItem(key, held->second);
        }
        kept.emplace_back(key, edit.second);
    }
    // After a declined overwrite the program takes up what the other process stored; after a failed save it
    // holds just what it held before.
    if (!declined.empty()) {
        config.catchUpWithFile();
    }
    config.setChangeWasMade(changedBefore);
    m_refreshed = refresh();
    m_shownState = formState();
    // The form shows the operator's values again, as edits not saved (Close asks about them); each other
    // field shows the value in force.
    if (!kept.empty()) {
        Values inForce;
        for (const auto& [key, typed] : kept) {
            inForce.emplace_back(key, config.item(key));
            config.setItem(key, typed);
        }
        refresh();
        for (const auto& [key, value] : inForce) {
            config.setItem(key, value);
        }
        config.setChangeWasMade(changedBefore);
    }
}

void ConfigFormFrame::reject()
{
    // Escape and the close box come here from Qt's own handlers.
    ui::runGuarded([this] {
        flushEdits();
        if (hasUnsavedEdits()) {
            const int32_t answer = foundation::AppMsgBox().NvxMsgBox(
                vb::Variant("Save the changes made in this form?\nYes saves them, No discards them, Cancel keeps the "
                            "form open."),
                Box::vbYesNoCancel | Box::vbQuestion,
                windowTitle().toStdString());
            if (answer != Box::vbNo && (answer != Box::vbYes || !checkOrSave(true))) {
                return;
            }
        }
        QDialog::reject();
    });
}

bool ConfigFormFrame::hasUnsavedEdits() const
{
    return formState() != m_shownState;
}

QStringList ConfigFormFrame::formState() const
{
    const auto browsed = [this](const QWidget* w) {
        for (; w && w != m_body; w = w->parentWidget()) {
            if (w->property("browseOnly").toBool()) {
                return true;
            }
        }
        return false;
    };
    // Showing a tab page raises it above its siblings, which reorders the children: each control's
    // state is kept by the control, so that only an edit changes the whole.
    std::vector<std::pair<const QWidget*, QStringList>> controls;
    for (const QWidget* w : m_body->findChildren<QWidget*>()) {
        if (browsed(w)) {
            continue;
        }
        QStringList state;
        if (const auto* box = qobject_cast<const QLineEdit*>(w)) {
            state << box->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && button->isCheckable()) {
            state << (button->isChecked() ? "1" : "0");
        } else if (const auto* choice = qobject_cast<const QComboBox*>(w)) {
            state << choice->currentText();
        } else if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) {
            state << text->toPlainText();
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; r < model->rowCount(); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    state << model->index(r, c).data().toString();
                }
            }
        }
        if (!state.isEmpty()) {
            controls.emplace_back(w, std::move(state));
        }
    }
    std::sort(controls.begin(), controls.end(), [](const auto& a, const auto& b) {
        return std::less<const QWidget*>()(a.first, b.first);
    });
    QStringList state;
    for (const auto& [control, texts] : controls) {
        state << texts;
    }
    return state;
}

bool ConfigFormFrame::applyFromForm()
{
    m_passwordGiven = false;
    if (!m_refreshed) {
        // The controls hold design-time values where the refresh stopped: applying them would replace
        // stored settings nobody chose.
        message("Unable to apply settings: the form could not show the stored configuration when it opened, "
                "so nothing was stored." +
                    m_refreshFailure,
                Box::vbExclamation);
        return false;
    }
    if (!validateBeforeApply()) {
        return false;
    }
    // A protected configuration is changed, in this process too, only by who knows its password.
    const bool mustAsk = !foundation::AppMsgBox().SilentOperation() &&
                         importing::protectionSwitchOn(importing::key::PasswordProtectConfig);
    if (mustAsk && !importing::ConfigPasswordGiven()) {
        message("Unable to apply settings", Box::vbExclamation);
        return false;
    }
    m_passwordGiven = mustAsk;
    m_applyCancelled.clear();
    const bool applied = apply();
    if (!applied && !m_applyCancelled.empty()) {
        message(m_applyCancelled, Box::vbOKOnly);
    } else if (!applied) {
        message("Unable to apply settings", Box::vbExclamation);
    }
    return applied;
}

bool ConfigFormFrame::ShowHelp()
{
    return trapped([&] { importing::ShowHelpTopic(m_helpTopic); });
}

void ConfigFormFrame::flushEdits()
{
    // Losing focus makes spin boxes, date editors and item-view editors commit what is typed.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused)) {
        return;
    }
    focused->clearFocus();
    QApplication::processEvents();
    if (focused && focused->isVisible()) {
        focused->setFocus();
    }
}

bool ConfigFormFrame::trapped(const std::function<void()>& fn)
{
    return vb::trap(fn, [](int32_t, const std::string&) {});
}

void ConfigFormFrame::showWhole(QLineEdit* box, const char* key, int32_t fallback, int32_t most)
{
    readingKey(key);
    const std::string text = foundation::AppConfig().item(key);
    const vb::Variant stored(text);
    int32_t value = fallback;
    if (!trapped([&] { value = vb::IsNumeric(stored) ? std::min(vb::CLng(stored), most) : fallback; })) {
        // Beyond 32 bits: shown as stored and marked when the form opens, for the operator to repair.
        box->setText(QString::fromStdString(text));
        g_pendingUnreadable.emplace_back(key, box);
    } else {
        box->setText(QString::number(value));
    }
    readingKey(nullptr);
}

std::optional<int32_t> ConfigFormFrame::readWhole(const std::string& key, QWidget* control)
{
    const vb::Variant stored(foundation::AppConfig().item(key));
    int32_t value = 0;
    if (vb::IsNumeric(stored) && trapped([&] { value = vb::CLng(stored); })) {
        return value;
    }
    g_pendingUnreadable.emplace_back(key, control);
    return std::nullopt;
}

void ConfigFormFrame::showText(QLineEdit* box, const char* key)
{
    readingKey(key);
    box->setText(QString::fromStdString(foundation::AppConfig().item(key)));
    readingKey(nullptr);
}

void ConfigFormFrame::showSwitch(
    QAbstractButton* on, QAbstractButton* off, const char* key, const char* onText, Match match)
{
    readingKey(key);
    std::string stored = foundation::AppConfig().item(key);
    if (match == Match::TrimUpper) {
        stored = vb::UCase(vb::Trim(stored));
    }
    const bool isOn = stored == onText;
    if (isOn || !off) {
        on->setChecked(isOn);
    } else {
        off->setChecked(true);
    }
    readingKey(nullptr);
}

bool ConfigFormFrame::checkWhole(QLineEdit* box, const char* key)
{
    if (box->text().trimmed().isEmpty() || !vb::IsNumeric(vb::Variant(textOf(box)))) {
        refuseValue(box, key);
        return false;
    }
    return true;
}

void ConfigFormFrame::refuseValue(QLineEdit* box, const char* key)
{
    message(invalidValueText(key), Box::vbExclamation, Box::RefusalTitle);
    box->setText(QString::fromStdString(foundation::AppConfig().item(key)));
}

bool ConfigFormFrame::applyWhole(QLineEdit* box, const char* key, int bits, int64_t lo, int64_t hi)
{
    bindKey(box, key);
    if (!checkWhole(box, key)) {
        return false;
    }
    const vb::Variant typed(textOf(box));
    const int64_t value = bits == 16 ? vb::CInt(typed) : vb::CLng(typed);
    foundation::AppConfig().setItem(key, std::to_string(std::clamp(value, lo, hi)));
    return true;
}

void ConfigFormFrame::applyText(QLineEdit* box, const char* key, bool trim)
{
    bindKey(box, key);
    const std::string text = textOf(box);
    foundation::AppConfig().setItem(key, trim ? vb::Trim(text) : text);
}

void ConfigFormFrame::applySwitch(QAbstractButton* on, const char* key, const char* onText, const char* offText)
{
    bindKey(on, key);
    foundation::AppConfig().setItem(key, on->isChecked() ? onText : offText);
}

std::string ConfigFormFrame::invalidValueText(const std::string& key)
{
    return "Invalid value provided for '" + key + "'. Will use previous value.";
}

void ConfigFormFrame::message(const std::string& prompt, int32_t code, const char* title)
{
    if (title) {
        foundation::AppMsgBox().NvxMsgBox(vb::Variant(prompt), code, std::string(title));
    } else {
        foundation::AppMsgBox().NvxMsgBox(vb::Variant(prompt), code);
    }
}

} // namespace setup
