#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/vb/VbDate.h"

// Small procedures every part of the run control uses.
namespace importing {

// Replaces the first date token of each group in a file-name template: {m}/{mm}, {yyyy}/{yy},
// {d}/{dd}, {h}/{hh}, {n}/{nn} (any case; the first form wins when both are present).
std::string ExpandDateTemplate(const std::string& templateText, vb::VbDate d);

// Interactively, while the configuration is password protected, asks for its password: false when
// the operator cancelled. True at once when it is not protected or nobody can answer (unattended).
bool ConfigPasswordGiven();

// Saves the configuration when it changed. Interactively a protected configuration first asks for
// its password (false when cancelled), unless the caller has just asked (passwordGiven). Unattended
// nobody can answer, so it saves without asking and logs a warning when the save fails.
bool SaveConfigurationProtected(bool passwordGiven = false);
// The box that ends an operator's save of the configuration: "Saved successfully"; a call-off of the
// save's wait for the lock, told as one; or "Unable to save configuration" with why. A failure's box ends
// with note on a line of its own, when there is one.
void ShowSaveOutcome(bool saved, const std::string& note = {});

// Before an operator's save: when another process stored a setting that this program changed since it
// read it, names those settings and asks whether to save over them. True to go on (also when none);
// declined, those settings take the file's values in this program too, and so does every setting this
// program has not changed (declined lists the settings asked about).
// labelOf names a setting as the asking window shows it; "" (or no labelOf) names it by its key path.
bool OverwriteConfirmed(const std::function<std::string(const std::string& key)>& labelOf = {},
                        std::vector<std::string>* declined = nullptr);

// The program's help file: help.chm in the application folder.
void SetHelpFilePath();
const std::string& HelpFilePath();
void ShowHelpTopic(const std::string& topic);

// The running version, "major.minor.revision".
std::string runningVersion();

// A line of a file or setting the program keeps for itself, as a level-0 line names it when it cannot be
// read: its tabs and line breaks shown, a runaway line cut.
std::string keptLineText(const std::string& line);

} // namespace importing
