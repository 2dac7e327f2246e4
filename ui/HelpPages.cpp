#include "ui/HelpPages.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include "foundation/AppServices.h"
#include "foundation/NVXmsgBoxHandler.h"
#include "foundation/vb/AppInfo.h"
#include "foundation/vb/Files.h"
#include "foundation/vb/Variant.h"
#include "ui/Guarded.h"

namespace ui {
namespace {

// A launcher that fails says so at once; one that is still running after this long has handed the page
// to a browser (or is the browser), and how it ends later is no answer to the Help command.
constexpr qint64 LauncherVerdictMs = 30000;

std::string& pageLauncher()
{
    static std::string program = "xdg-open";
    return program;
}

bool isFile(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).isFile();
}

void sayUnable(const std::string& page, const std::string& why)
{
    foundation::AppMsgBox().NvxMsgBox(vb::Variant("Unable to display help\n\n" + page + "\n\n" + why),
                                      foundation::NVXmsgBoxHandler::vbExclamation);
}

std::string launcherFailure(const std::string& program, QProcess& process)
{
    // Its last line: xdg-open lists every browser it tried before its verdict.
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().split('\n');
    const std::string said = lines.last().trimmed().toStdString();
    std::string why = program + " could not open it (" +
                      (process.exitStatus() == QProcess::CrashExit ? std::string("it crashed")
                                                                   : "exit code " + std::to_string(process.exitCode()));
    return why + (said.empty() ? ")." : ": " + said + ").");
}

// Runs the launcher on the page; a failure is said when the launcher ends.
void launch(const std::string& program, const QString& path, const std::string& page)
{
    auto* process = new QProcess; // no owner: a launcher still running when the program ends is left alone
    process->setProgram(path);
    process->setArguments({QString::fromStdString(page)});
    process->setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer started;
    started.start();
    connectGuarded(process,
                   &QProcess::finished,
                   process,
                   [process, program, page, started](int exitCode, QProcess::ExitStatus status) {
                       if ((exitCode != 0 || status == QProcess::CrashExit) && started.elapsed() < LauncherVerdictMs) {
                           sayUnable(page, launcherFailure(program, *process));
                       }
                       process->deleteLater();
                   });
    connectGuarded(process, &QProcess::errorOccurred, process, [process, program, page](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            sayUnable(page, program + " could not be started: " + process->errorString().toStdString());
            process->deleteLater();
        }
    });
    process->start();
}

} // namespace

std::vector<std::string> helpFolders(const std::string& executablePath)
{
    std::vector<std::string> folders = {vb::joinPath(vb::AppInfo::path(), "help")};
    const std::string besideExe =
        vb::joinPath(QFileInfo(QString::fromStdString(executablePath)).absolutePath().toStdString(), "help");
    if (besideExe != folders.front()) {
        folders.push_back(besideExe);
    }
#if defined(V58237_SOURCE_HELP) && defined(V58237_BUILD_DIR)
    // Only a program run where it was built may fall back to its sources: an installed one shows what
    // was installed with it, or says that it cannot.
    if (executablePath.rfind(std::string(V58237_BUILD_DIR) + "/", 0) == 0) {
        folders.push_back(V58237_SOURCE_HELP);
    }
#endif
    return folders;
}

std::vector<std::string> helpFolders()
{
    return helpFolders(vb::AppInfo::executablePath());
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

void setPageLauncher(std::string program)
{
    pageLauncher() = std::move(program);
}

void showHelpOrSay(const std::string& topic)
{
    const std::string page = helpPagePath(topic);
    if (!isFile(page)) {
        std::string why = "No folder holds the page " + topic + ".html. Looked in:";
        for (const std::string& folder : helpFolders()) {
            why += "\n" + folder;
        }
        sayUnable(page, why);
        return;
    }
    const std::string& program = pageLauncher();
    const QString found = program.empty() ? QString() : QStandardPaths::findExecutable(QString::fromStdString(program));
    if (!found.isEmpty()) {
        launch(program, found, page);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)))) {
        sayUnable(page,
                  "No program to open web pages was found" +
                      (program.empty() ? std::string(".") : " (" + program + " is not installed)."));
    }
}

} // namespace ui
