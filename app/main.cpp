#include <algorithm>
#include <cctype>
#include <string>

// The whole command line, upper-cased, equal to "NTSERVICE" selects service mode.
int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::toupper(c); });
    const bool serviceMode = line == "NTSERVICE";
    (void)serviceMode;
    return 0;
}
