// Writes or reads the target database's password file.
//   v58237-pwd write FILE   the password is the first line of standard input; typed at a terminal,
//                           it is asked for and not shown
//   v58237-pwd read FILE    prints the password the program would read
// The password never travels on the command line, where other users could see it.
#include <csignal>
#include <iostream>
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

// The terminal's settings while its echo is off, put back however the tool ends.
termios g_saved{};
bool g_echoOff = false;

void restoreEcho()
{
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        g_echoOff = false;
    }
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
    termios quiet = g_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL; // the Enter still moves to the next line
    g_echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    std::cerr << "Password (not shown): " << std::flush;
    password = firstLine(std::cin);
    const bool typed = !std::cin.eof() || !password.empty();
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
