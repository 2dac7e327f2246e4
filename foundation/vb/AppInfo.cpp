#include "foundation/vb/AppInfo.h"

#include "foundation/vb/AppBuild.h"
#include "foundation/vb/Files.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace vb {

namespace {

constexpr int32_t ProductNumber = 58237;

} // namespace

std::string AppInfo::executablePath()
{
    char buf[4096];
    // readlink does not terminate the buffer, so the text is built from the returned length; one
    // byte is kept spare, and a failure (-1) or empty result gives an empty path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string AppInfo::path()
{
    if (const char* home = std::getenv("V58237_HOME"); home != nullptr && *home != '\0') {
        std::string folder(home);
        // A relative folder is taken from where the program started, as an absolute one: the files looked
        // for in the folders above it (the password file) must be found the same way.
        if (folder.front() != '/') {
            std::error_code ec;
            // std::filesystem::absolute resolves against the current working directory; on failure
            // the folder is used as given.
            const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
            if (!ec) {
                folder = absolute.lexically_normal().string();
            }
        }
        // Trailing slashes are dropped, but a lone "/" stays so the root remains a folder.
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    return folderOf(executablePath());
}

std::string AppInfo::exeName()
{
    return "v58237";
}

std::string AppInfo::title()
{
    return productCode();
}

std::string AppInfo::comments()
{
    return "Plant Data Interface";
}

std::string AppInfo::buildDate()
{
    return V58237_BUILD_DATE;
}

std::string AppInfo::fileDescription()
{
    return "I" + buildDate();
}

int AppInfo::versionMajor()
{
    return V58237_VERSION_MAJOR;
}

int AppInfo::versionMinor()
{
    return V58237_VERSION_MINOR;
}

int AppInfo::versionRevision()
{
    return V58237_VERSION_PATCH;
}

std::string AppInfo::versionText()
{
    return std::to_string(versionMajor()) + "." + std::to_string(versionMinor()) + "." +
           std::to_string(versionRevision());
}

std::string AppInfo::productName()
{
    return std::to_string(ProductNumber);
}

int32_t AppInfo::productNumber()
{
    return ProductNumber;
}

std::string AppInfo::productCode()
{
    return "V" + productName();
}

std::string AppInfo::legalCopyright()
{
    // The year is the first four characters of the yyyymmdd build date.
    return "Copyright (C) " + buildDate().substr(0, 4);
}

} // namespace vb
