#pragma once

#include <string>

// The maker's web presence as the windows show it. The addresses are placeholders that an installation
// replaces; nothing in the program depends on what they hold.
namespace ui::branding {

inline constexpr const char* WebHost = "www.example.com";
inline constexpr const char* WebSite = "https://www.example.com/";

// The knowledge-base article with the latest release notes.
inline std::string releaseNotesUrl()
{
    return std::string(WebSite) + "kb/article?id=12200";
}

// The product's support page, by product number.
inline std::string updatesUrl(const std::string& productNumber)
{
    return std::string(WebSite) + "support/product?id=" + productNumber;
}

} // namespace ui::branding
