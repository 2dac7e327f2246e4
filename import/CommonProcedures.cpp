/*
 * Shared run-control helpers: file-name date templates, the password-guarded configuration save
 * and the box that reports it, a check before overwriting settings another process stored, the
 * help file path, and display of kept lines. SaveConfigurationProtected records why it did not
 * save in file-level state that ShowSaveOutcome reads. The box should therefore follow the save it
 * reports, since each save clears that state. The help path is empty until SetHelpFilePath runs.
 */
#include "import/CommonProcedures.h"

#include "foundation/ActivityLog.h"
#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"
#include "foundation/vb/Variant.h"
#include "import/ConfigKeys.h"
#include "import/RunWindows.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace importing {
namespace {

std::string g_helpFile;
// Why the last SaveConfigurationProtected did not save, and whether its wait was called off.
std::string g_saveFailure;
bool g_saveCalledOff = false;

// Replaces the first occurrence of the first token present; the text around it stays.
void replaceFirstOf(std::string& text,
                    const char* first,
                    const std::string& firstValue,
                    const char* second,
                    const std::string& secondValue)
{
    // At most one replacement per call: the first token found wins, and the second is tried only
    // when the first is absent.
    for (const auto& [token, value] : {std::pair{first, firstValue}, std::pair{second, secondValue}}) {
        // InStr is 1-based and returns 0 when the token is absent, so the text before the token is
        // Left(text, at - 1). With Compare::Text, "{YYYY}" matches "{yyyy}" as well.
        const int64_t at = vb::InStr(text, token, vb::Compare::Text);
        if (at > 0) {
            text = vb::Left(text, at - 1) + value + vb::Mid(text, at + vb::Len(token));
            return;
        }
    }
}

} // namespace

std::string ExpandDateTemplate(const std::string& templateText, vb::VbDate d)
{
    std::string out = templateText;
    // For example, "log_{yyyy}{mm}.txt" in March 2024 becomes "log_202403.txt", because "{m}" does
    // not occur inside "{mm}".
    replaceFirstOf(out, "{m}", vb::FormatDate(d, "m"), "{mm}", vb::FormatDate(d, "mm"));
    replaceFirstOf(out, "{yyyy}", vb::FormatDate(d, "yyyy"), "{yy}", vb::FormatDate(d, "yy"));
    replaceFirstOf(out, "{d}", vb::FormatDate(d, "d"), "{dd}", vb::FormatDate(d, "dd"));
    replaceFirstOf(out, "{h}", vb::FormatDate(d, "h"), "{hh}", vb::FormatDate(d, "hh"));
    replaceFirstOf(out, "{n}", vb::FormatDate(d, "n"), "{nn}", vb::FormatDate(d, "nn"));
    return out;
}

bool ConfigPasswordGiven()
{
    // Unattended, or with protection switched off, nobody is asked.
    if (foundation::AppMsgBox().SilentOperation() || !protectionSwitchOn(key::PasswordProtectConfig)) {
        return true;
    }
    const auto& make = runWindowFactories().configPassword;
    // Without a registered factory, or a form from it, the password counts as not given.
    std::unique_ptr<ConfigPasswordForm> form = make ? make() : nullptr;
    if (!form) {
        return false;
    }
    form->showModal();
    return !form->Cancelled;
}

bool SaveConfigurationProtected(bool passwordGiven)
{
    foundation::NVXConfiguration& config = foundation::AppConfig();
    // Cleared on every call, so the next ShowSaveOutcome reports this save and not an earlier one.
    g_saveFailure.clear();
    g_saveCalledOff = false;
    // With no changes there is no password prompt and no log line.
    if (!config.ChangeWasMade()) {
        return true;
    }
    // The encryption switch is applied before the password question, on every save that has
    // changes.
    config.setEncryptData(protectionSwitchOn(key::EncryptProtectConfig));
    if (!passwordGiven && !ConfigPasswordGiven()) {
        g_saveFailure = "the configuration password was not given.";
        return false;
    }
    const bool silent = foundation::AppMsgBox().SilentOperation();
    if (!config.SaveConfig()) {
        g_saveFailure = config.saveFailure();
        g_saveCalledOff = config.saveCalledOff();
        // Only an unattended save logs its failure; interactively the caller shows it through
        // ShowSaveOutcome.
        if (silent) {
            foundation::LogActivity("WARNING : Unable to save the configuration to " + config.Path(), 0);
        }
        return false;
    }
    foundation::LogActivity("Configuration saved to " + config.Path(), 0);
    return true;
}

void ShowSaveOutcome(bool saved, const std::string& note)
{
    using Box = foundation::NVXmsgBoxHandler;
    auto& box = foundation::AppMsgBox();
    const std::string noteLine = note.empty() ? std::string() : "\n" + note;
    if (saved) {
        box.NvxMsgBox(vb::Variant("Saved successfully"), Box::vbInformation);
    } else if (g_saveCalledOff) {
        // The operator's own choice: no failure to warn about.
        box.NvxMsgBox(vb::Variant(Box::calledOffText("Saving the configuration") + noteLine), Box::vbOKOnly);
    } else {
        std::string why = g_saveFailure;
        if (!why.empty()) {
            // The stored reason starts in lower case, so "the configuration password was not
            // given." is shown as "The configuration password was not given.".
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        }
        box.NvxMsgBox(
            vb::Variant("Unable to save configuration" + (why.empty() ? std::string() : "\n" + why) + noteLine),
            Box::vbExclamation);
    }
}

bool OverwriteConfirmed(const std::function<std::string(const std::string& key)>& labelOf,
                        std::vector<std::string>* declined)
{
    using Box = foundation::NVXmsgBoxHandler;
    // When no other process changed any setting, there is nothing to ask.
    const std::vector<std::string> keys = foundation::AppConfig().changedByOthers();
    if (keys.empty()) {
        return true;
    }
    std::string prompt = "Another process has changed these settings in the configuration file since this window "
                         "showed them:\n";
    std::vector<std::string> named;
    for (const std::string& key : keys) {
        std::string name = labelOf ? labelOf(key) : std::string();
        if (name.empty()) {
            name = key;
        }
        // Two keys behind one field are one setting to the operator.
        if (std::find(named.begin(), named.end(), name) == named.end()) {
            named.push_back(name);
            prompt += "\n" + name;
        }
    }
    prompt += "\n\nSave this window's values over them?";
    if (foundation::AppMsgBox().NvxMsgBox(vb::Variant(prompt), Box::vbYesNo | Box::vbExclamation) == Box::vbYes) {
        return true;
    }
    // Declined: what the other process stored is in force here too, and so is what it stored for settings
    // this program left alone, so that nothing shown afterwards mixes old values with the file's.
    foundation::AppConfig().takeFileValues(keys);
    foundation::AppConfig().catchUpWithFile();
    if (declined) {
        *declined = keys;
    }
    return false;
}

void SetHelpFilePath()
{
    g_helpFile = vb::joinPath(vb::AppInfo::path(), "help.chm");
}

const std::string& HelpFilePath()
{
    return g_helpFile;
}

void ShowHelpTopic(const std::string& topic)
{
    const auto& show = runWindowFactories().showHelp;
    if (show) {
        show(g_helpFile, topic);
    }
}

std::string runningVersion()
{
    return vb::AppInfo::versionText();
}

std::string keptLineText(const std::string& line)
{
    // At most 200 characters are shown. A tab becomes <TAB>, and other control characters and DEL
    // become two hex digits, so a line feed shows as <0A>. The "..." is added only when the line
    // was cut.
    constexpr size_t Longest = 200;
    std::string shown;
    for (const char c : line.substr(0, Longest)) {
        static const char* const Digits = "0123456789ABCDEF";
        const auto code = static_cast<unsigned char>(c);
        if (c == '\t') {
            shown += "<TAB>";
        } else if (code < 0x20 || code == 0x7f) {
            shown += std::string("<") + Digits[code >> 4] + Digits[code & 15] + ">";
        } else {
            shown += c;
        }
    }
    return line.size() > Longest ? shown + "..." : shown;
}

} // namespace importing
