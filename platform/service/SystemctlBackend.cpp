/*
 * Answers foundation::ServiceBackend for this computer's systemd by running the systemctl program
 * as a child process with an argument list, never through a shell. queryStatus and control first
 * check that the computer is local and the name acceptable, so a rejected request starts no
 * process. Each then builds its arguments, hands them to runSystemctl, and turns the RunResult
 * into a ServiceQuery or a true/false answer. control also leaves a reason in m_lastRefusal, which
 * lastRefusal returns.
 */
#include "platform/service/SystemctlBackend.h"

#include "foundation/vb/Files.h"
#include "foundation/vb/Text.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace platform::service {

using foundation::ServiceControl;
using foundation::ServiceQuery;
namespace ServiceState = foundation::ServiceState;

namespace {

// started is false when the program could not be launched, for instance when it is not on PATH.
// finished is false after a timeout or an abnormal exit. exitCode stays -1 when the wait timed
// out.
struct RunResult
{
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Each wait is bounded by timeoutMs on its own, so a hung systemctl can hold the caller for up to
// three timeouts: starting, finishing, and the wait after the kill. Standard output and error are
// read separately, so the parser sees only the show output.
RunResult runSystemctl(const QStringList& arguments, int timeoutMs)
{
    RunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A program that ends without waiting for a hung call takes the call's systemctl with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(QStringLiteral("systemctl"), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(timeoutMs)) {
        // The further wait lets the killed child end before the QProcess goes out of scope.
        process.kill();
        process.waitForFinished(timeoutMs);
        return result;
    }
    // A crash counts as not finished, so callers treat it as they treat a timeout, though its exit
    // code is still stored.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = process.readAllStandardOutput().toStdString();
    // simplified() turns line breaks and runs of blanks into single spaces, so a two-line
    // complaint reaches lastRefusal as one line.
    result.errors = vb::Trim(process.readAllStandardError().simplified().toStdString());
    return result;
}

} // namespace

SystemctlBackend::SystemctlBackend(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{
}

// Any byte outside ASCII letters, digits and -_.@ is refused, which keeps blanks, slashes, shell
// characters and UTF-8 bytes such as those of "é" out of the unit name. With the rule on the first
// character, "-H" and "--all" are refused as well.
bool SystemctlBackend::isValidServiceName(const std::string& service)
{
    const auto alnum = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    // A leading letter or digit keeps names such as "." or "-x" out; systemctl would reject them.
    return !service.empty() && alnum(service.front()) && std::all_of(service.begin(), service.end(), [&](char c) {
        return alnum(c) || c == '-' || c == '_' || c == '.' || c == '@';
    });
}

std::string SystemctlBackend::unitName(const std::string& service)
{
    const std::string suffix = ".service";
    if (service.size() > suffix.size() && service.compare(service.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return service;
    }
    return service + suffix;
}

// Every leading backslash is dropped and the comparison is in lower case, so \\HOST and "host"
// both match a machine called Host. The buffer is zeroed and gethostname is given one byte less,
// so the name always ends with a NUL, even when it is cut short.
bool SystemctlBackend::isLocalComputer(const std::string& computer)
{
    std::string name = computer;
    while (!name.empty() && name.front() == '\\') {
        name.erase(name.begin());
    }
    name = vb::LCase(name);
    if (name.empty() || name == "." || name == "localhost") {
        return true;
    }
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 && vb::LCase(host) == name;
}

// Each line is split at its first "=", and only LoadState and ActiveState are kept. SubState is
// asked for but not used, and lines without "=" are skipped.
ServiceQuery SystemctlBackend::parseShowOutput(const std::string& output)
{
    std::string loadState;
    std::string activeState;
    for (const std::string& line : vb::splitLines(output)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        if (key == "LoadState") {
            loadState = line.substr(eq + 1);
        } else if (key == "ActiveState") {
            activeState = line.substr(eq + 1);
        }
    }
    // This is checked before the emptiness test, so a not-found unit is NotFound even when
    // ActiveState is missing.
    if (loadState == "not-found") {
        return {ServiceQuery::Outcome::NotFound, 0};
    }
    if (loadState.empty() || activeState.empty()) {
        return {ServiceQuery::Outcome::QueryFailed, 0};
    }
    // An ActiveState outside the listed ones, such as "maintenance", still gives Ok with state 0.
    int32_t state = 0;
    if (activeState == "active" || activeState == "reloading" || activeState == "refreshing") {
        state = ServiceState::Running;
    } else if (activeState == "inactive" || activeState == "failed") {
        state = ServiceState::Stopped;
    } else if (activeState == "activating") {
        state = ServiceState::StartPending;
    } else if (activeState == "deactivating") {
        state = ServiceState::StopPending;
    }
    return {ServiceQuery::Outcome::Ok, state};
}

ServiceQuery SystemctlBackend::queryStatus(const std::string& computer, const std::string& service)
{
    if (!isLocalComputer(computer)) {
        return {ServiceQuery::Outcome::ManagerUnavailable, 0};
    }
    if (!isValidServiceName(service)) {
        return {ServiceQuery::Outcome::NotFound, 0};
    }
    // "--" ends systemctl's options, so the unit name is always read as a unit.
    const QStringList arguments = {QStringLiteral("show"),
                                   QStringLiteral("--property=LoadState,ActiveState,SubState"),
                                   QStringLiteral("--"),
                                   QString::fromStdString(unitName(service))};
    const RunResult run = runSystemctl(arguments, m_timeoutMs);
    if (!run.started) {
        return {ServiceQuery::Outcome::ManagerUnavailable, 0};
    }
    // A timeout or crash is QueryFailed rather than ManagerUnavailable, because systemctl did
    // start but gave no answer.
    if (!run.finished) {
        return {ServiceQuery::Outcome::QueryFailed, 0};
    }
    if (run.exitCode != 0) {
        // systemctl show succeeds even for unknown units; failing means no manager to ask.
        return {ServiceQuery::Outcome::ManagerUnavailable, 0};
    }
    return parseShowOutput(run.output);
}

bool SystemctlBackend::control(const std::string& computer, const std::string& service, ServiceControl action)
{
    // Clearing first means a successful call leaves lastRefusal empty.
    m_lastRefusal.clear();
    if (!isLocalComputer(computer)) {
        m_lastRefusal = "Only services of this computer can be controlled";
        return false;
    }
    if (!isValidServiceName(service)) {
        m_lastRefusal = "\"" + service + "\" cannot be the name of a service";
        return false;
    }
    QString verb;
    switch (action) {
    case ServiceControl::Start:
        verb = QStringLiteral("start");
        break;
    case ServiceControl::Stop:
        verb = QStringLiteral("stop");
        break;
    // Pause and Continue start no process and always return false.
    case ServiceControl::Pause:
    case ServiceControl::Continue:
        m_lastRefusal = "Services of this computer cannot be paused";
        return false;
    }
    // With --no-block, systemctl returns once the job is queued. True therefore means systemd
    // accepted the request, not that the service has finished starting or stopping.
    // --no-ask-password keeps polkit from prompting.
    const QStringList arguments = {verb,
                                   QStringLiteral("--no-ask-password"),
                                   QStringLiteral("--no-block"),
                                   QStringLiteral("--"),
                                   QString::fromStdString(unitName(service))};
    const RunResult run = runSystemctl(arguments, m_timeoutMs);
    if (!run.started) {
        m_lastRefusal = "systemctl could not be started";
    } else if (!run.finished) {
        m_lastRefusal = "systemctl did not answer in time";
    } else if (run.exitCode != 0) {
        // Without privileges systemctl says so on its error output ("Access denied", "Interactive
        // authentication required."): the operator reads it in the status window.
        m_lastRefusal = run.errors.empty() ? "systemctl " + verb.toStdString() + " failed with exit code " +
                                                 std::to_string(run.exitCode)
                                           : run.errors;
    }
    // Only a finished run with exit code 0 returns true. Every other path has set m_lastRefusal.
    return run.finished && run.exitCode == 0;
}

} // namespace platform::service
