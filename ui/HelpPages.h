#pragma once

#include <string>

namespace ui {

// Help is a folder of HTML pages beside the program (help/<topic>.html), opened in the desktop's
// browser. The help-file argument of the callers is kept for their signature; the pages replace it.
std::string helpFolder();
std::string helpPageUrl(const std::string& topic);
// Opens the topic's page; false when no page exists or nothing could open it.
bool ShowHelpTopicHtml(const std::string& topic);

} // namespace ui
