/*
 * Routes plain message boxes and the file and folder choosers through replaceable functions held
 * in file-level variables. Each call uses the replacement when one is set and otherwise opens the
 * Qt dialog or the platform message.
 */
#include "setup/Prompts.h"

#include <QFileDialog>

#include "foundation/vb/AppInfo.h"
#include "ui/MessagePresenter.h"

namespace setup {
namespace {

// Empty by default, so the real windows show until a setter installs a replacement.
PlainMessageFn g_plainMessage;
FileChoosers g_choosers;

} // namespace

void plainMessage(QWidget* owner, const std::string& prompt, const std::string& title)
{
    if (g_plainMessage) {
        g_plainMessage(prompt, title);
        return;
    }
    ui::showPlatformMessage(owner, prompt, 0, title.empty() ? vb::AppInfo::title() : title);
}

void setPlainMessage(PlainMessageFn fn)
{
    g_plainMessage = std::move(fn);
}

std::string chooseFolder(QWidget* owner, const std::string& prompt)
{
    if (g_choosers.folder) {
        return g_choosers.folder(prompt);
    }
    return QFileDialog::getExistingDirectory(owner, QString::fromStdString(prompt)).toStdString();
}

std::string
chooseOpenFile(QWidget* owner, const std::string& title, const std::string& filter, const std::string& folder)
{
    if (g_choosers.openFile) {
        // The replacement gets no start folder, only the title and the filter.
        return g_choosers.openFile(title, filter);
    }
    return QFileDialog::getOpenFileName(
               owner, QString::fromStdString(title), QString::fromStdString(folder), QString::fromStdString(filter))
        .toStdString();
}

std::string
chooseSaveFile(QWidget* owner, const std::string& title, const std::string& filter, const std::string& suggested)
{
    if (g_choosers.saveFile) {
        // The replacement gets the suggested name, which the real dialog uses as its starting
        // path.
        return g_choosers.saveFile(title, filter, suggested);
    }
    return QFileDialog::getSaveFileName(
               owner, QString::fromStdString(title), QString::fromStdString(suggested), QString::fromStdString(filter))
        .toStdString();
}

bool hasFolderChooser()
{
    // True only while a non-empty replacement folder chooser is set.
    return static_cast<bool>(g_choosers.folder);
}

void setFileChoosers(FileChoosers choosers)
{
    g_choosers = std::move(choosers);
}

} // namespace setup
