// Writes or reads the target database's password file.
//   v58237-pwd write FILE   the password is the first line of standard input; typed at a terminal,
//                           it is asked for and not shown
//   v58237-pwd read FILE    prints the password the program would read
// The password never travels on the command line, where other users could see it.
#include <cerrno>
#include <csignal>
#include <iostream>
#include <utility>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "foundation/vb/VbError.h"
#include "target/PasswordFile.h"

namespace {

std::string firstLine(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The terminal's settings while its echo is off, put back however the tool ends or stops.
termios g_saved{};
termios g_quiet{};
volatile sig_atomic_t g_echoOff = false;
volatile sig_atomic_t g_asking = false; // between the prompt and the Enter

void restoreEcho()
{
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_echoOff = false;
    }
}

// Echo off again once the tool is the terminal's foreground: the shell puts its own settings back at a
// stop (Ctrl-Z), and fg continues the tool on them. In the background it waits for the next continue.
void quietAgain()
{
    if (g_asking && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
        g_echoOff = ::tcsetattr(STDIN_FILENO, TCSANOW, &g_quiet) == 0;
    }
}

void onContinue(int)
{
    const int saved = errno;
    quietAgain();
    errno = saved;
}

// The terminal as it was while the tool is stopped; then the stop itself.
void onStop(int)
{
    const int saved = errno;
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_echoOff = false;
    }
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP);
    // Continued.
    struct sigaction again
    {
    };
    again.sa_handler = onStop;
    again.sa_flags = SA_RESTART;
    sigemptyset(&again.sa_mask);
    ::sigaction(SIGTSTP, &again, nullptr);
    quietAgain();
    errno = saved;
}

void restoreAndRaise(int signal)
{
    restoreEcho();
    if (::write(STDERR_FILENO, "\n", 1) < 0) {
        // Nothing left to tell.
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// At a terminal the password is asked for and typed unseen; from a pipe or file it is read as it comes.
// False when the terminal ended the input (Ctrl-D) before a line: nothing is to be written then.
bool readPassword(std::string& password)
{
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_saved) != 0) {
        password = firstLine(std::cin);
        return true;
    }
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        std::signal(signal, restoreAndRaise);
    }
    g_quiet = g_saved;
    g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_quiet.c_lflag |= ECHONL; // the Enter still moves to the next line
    // A read the stop interrupts goes on where it was.
    using Handler = void (*)(int);
    for (const auto& [signal, handler] :
         {std::pair<int, Handler>{SIGTSTP, onStop}, std::pair<int, Handler>{SIGCONT, onContinue}}) {
        struct sigaction action
        {
        };
        action.sa_handler = handler;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    g_asking = true;
    g_echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quiet) == 0;
    std::cerr << "Password (not shown): " << std::flush;
    password = firstLine(std::cin);
    const bool typed = !std::cin.eof() || !password.empty();
    g_asking = false;
    restoreEcho();
    if (!typed) {
        std::cerr << '\n';
    }
    return typed;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "write" && command != "read") {
        std::cerr << "usage: v58237-pwd write FILE  (asks for the password, or reads it on standard input)\n"
                     "       v58237-pwd read FILE\n";
        return 2;
    }
    const std::string path = argv[2];
    try {
        if (command == "write") {
            std::string password;
            if (!readPassword(password)) {
                std::cerr << "v58237-pwd: no password was typed; " << path << " is left as it was\n";
                return 1;
            }
            target::PasswordFile::write(path, password);
        } else {
            std::cout << target::PasswordFile::read(path) << '\n';
        }
    } catch (const vb::VbError& e) {
        std::cerr << "v58237-pwd: " << path << ": error " << e.number << " - " << e.description << '\n';
        return 1;
    }
    return 0;
}
