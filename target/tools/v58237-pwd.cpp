// Writes or reads the target database's password file.
//   v58237-pwd write FILE   the password is the first line of standard input
//   v58237-pwd read FILE    prints the password the program would read
// The password never travels on the command line, where other users could see it.
#include <iostream>
#include <string>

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

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "write" && command != "read") {
        std::cerr << "usage: v58237-pwd write FILE  (password on standard input)\n"
                     "       v58237-pwd read FILE\n";
        return 2;
    }
    const std::string path = argv[2];
    try {
        if (command == "write") {
            target::PasswordFile::write(path, firstLine(std::cin));
        } else {
            std::cout << target::PasswordFile::read(path) << '\n';
        }
    } catch (const vb::VbError& e) {
        std::cerr << "v58237-pwd: " << path << ": error " << e.number << " - " << e.description << '\n';
        return 1;
    }
    return 0;
}
