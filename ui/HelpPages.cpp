#include "ui/HelpPages.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"

namespace ui {

std::string helpFolder()
{
    // The application folder's pages win; an installation keeps them beside the executable.
    const std::string own = vb::joinPath(vb::AppInfo::path(), "help");
    if (QFileInfo(QString::fromStdString(own)).isDir()) {
        return own;
    }
    const QFileInfo exe(QString::fromStdString(vb::AppInfo::executablePath()));
    return vb::joinPath(exe.absolutePath().toStdString(), "help");
}

std::string helpPageUrl(const std::string& topic)
{
    const std::string page = vb::joinPath(helpFolder(), topic + ".html");
    return QUrl::fromLocalFile(QString::fromStdString(page)).toString().toStdString();
}

bool ShowHelpTopicHtml(const std::string& topic)
{
    const QUrl url(QString::fromStdString(helpPageUrl(topic)));
    if (!QFileInfo(url.toLocalFile()).isFile()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace ui
