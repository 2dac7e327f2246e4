#pragma once

#include <functional>
#include <string>

class QWidget;

// The windows the configuration forms open outside the message handler: plain message boxes (no
// icon, OK only) and the file and folder choosers. Each goes through a replaceable function, so tests
// answer them without a window; an empty function restores the real one.
namespace setup {

// A plain box with an OK button; title "" shows the program's title.
void plainMessage(QWidget* owner, const std::string& prompt, const std::string& title = {});
using PlainMessageFn = std::function<void(const std::string& prompt, const std::string& title)>;
void setPlainMessage(PlainMessageFn fn);

// The chosen folder or file ("/" separated), "" when the operator cancelled.
std::string chooseFolder(QWidget* owner, const std::string& prompt);
// filter in Qt's form, e.g. "CSV (*.csv)"; folder: where the chooser starts ("" for its default).
std::string
chooseOpenFile(QWidget* owner, const std::string& title, const std::string& filter, const std::string& folder = {});
std::string
chooseSaveFile(QWidget* owner, const std::string& title, const std::string& filter, const std::string& suggested = {});

struct FileChoosers
{
    std::function<std::string(const std::string& prompt)> folder;
    std::function<std::string(const std::string& title, const std::string& filter)> openFile;
    std::function<std::string(const std::string& title, const std::string& filter, const std::string& suggested)>
        saveFile;
};
void setFileChoosers(FileChoosers choosers);
// Whether a folder chooser replaces the real one (forms with a folder browser of their own ask).
bool hasFolderChooser();

} // namespace setup
