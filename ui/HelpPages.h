#pragma once

#include <string>
#include <vector>

namespace ui {

// Help is a folder of HTML pages (help/<topic>.html) opened in the desktop's browser. The folders are
// searched in this order: the application folder's, the one beside the executable (where an
// installation keeps them), and the source tree's for a developer build. The help-file argument of
// the callers is kept for their signature; the pages replace it.
std::vector<std::string> helpFolders();
// Where the topic's page is: in the first folder that holds it, else where the first folder would.
std::string helpPagePath(const std::string& topic);
// Opens the topic's page; false when no page exists or nothing could open it.
bool ShowHelpTopicHtml(const std::string& topic);
// Opens the page or tells the operator that it cannot, naming the page's path.
void showHelpOrSay(const std::string& topic);

} // namespace ui
