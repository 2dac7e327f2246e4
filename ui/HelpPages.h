#pragma once

#include <string>
#include <vector>

namespace ui {

// Help is a folder of HTML pages (help/<topic>.html) opened in the desktop's browser. The folders are
// searched in this order: the application folder's, the one beside the executable (where an
// installation keeps them), and, only for a program run from its build tree, the source tree's. The
// help-file argument of the callers is kept for their signature; the pages replace it.
std::vector<std::string> helpFolders(const std::string& executablePath);
std::vector<std::string> helpFolders(); // of this program
// Where the topic's page is: in the first folder that holds it, else where the first folder would.
std::string helpPagePath(const std::string& topic);

// The program that opens a page ("xdg-open"); tests name one of their own. With an empty name, or when
// the program is not installed, the page goes to Qt's desktop services.
void setPageLauncher(std::string program);

// Opens the topic's page, or tells the operator that it cannot: "Unable to display help", the page's
// path and why (every folder looked in, no launcher, or the launcher's error). A launcher runs without
// blocking the window: when it ends with an error soon after, that is said then.
void showHelpOrSay(const std::string& topic);

} // namespace ui
