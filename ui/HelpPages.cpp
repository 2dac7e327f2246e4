#include "ui/HelpPages.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Variant.h"

namespace ui {
namespace {

bool isFile(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).isFile();
}

} // namespace

std::vector<std::string> helpFolders()
{
    std::vector<std::string> folders = {vb::joinPath(vb::AppInfo::path(), "help")};
    const QFileInfo exe(QString::fromStdString(vb::AppInfo::executablePath()));
    folders.push_back(vb::joinPath(exe.absolutePath().toStdString(), "help"));
#ifdef V58237_SOURCE_HELP
    folders.push_back(V58237_SOURCE_HELP);
#endif
    return folders;
}

std::string helpPagePath(const std::string& topic)
{
    const std::vector<std::string> folders = helpFolders();
    for (const std::string& folder : folders) {
        const std::string page = vb::joinPath(folder, topic + ".html");
        if (isFile(page)) {
            return page;
        }
    }
    return vb::joinPath(folders.front(), topic + ".html");
}

bool ShowHelpTopicHtml(const std::string& topic)
{
    const std::string page = helpPagePath(topic);
    return isFile(page) && QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
}

void showHelpOrSay(const std::string& topic)
{
    if (!ShowHelpTopicHtml(topic)) {
        foundation::AppMsgBox().NvxMsgBox(vb::Variant("Unable to display help\n\n" + helpPagePath(topic)),
                                          foundation::NVXmsgBoxHandler::vbExclamation);
    }
}

} // namespace ui
