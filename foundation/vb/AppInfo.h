#pragma once

#include <cstdint>
#include <string>

namespace vb {

// Identity of the running program and its folder, fixed when the program is built.
class AppInfo
{
  public:
    // The application folder without a trailing "/": V58237_HOME when set (tests and the demo point it
    // at a folder of their own), otherwise the folder of the running executable.
    static std::string path();
    // The program's file name without extension. The product's files (v58237.xml,
    // v58237.log_handle) are named after it, so it is the product's name even in a test executable.
    static std::string exeName();
    static std::string executablePath(); // the running executable itself (/proc/self/exe)

    static std::string title();           // "V58237"
    static std::string comments();        // the one-line product description
    static std::string fileDescription(); // build stamp: "I" and the build date, "I20240222"
    static std::string buildDate();       // yyyymmdd
    static int versionMajor();
    static int versionMinor();
    static int versionRevision();
    static std::string versionText(); // "major.minor.revision"
    static std::string productName(); // the product number as text, "58237"
    static int32_t productNumber();   // 58237
    static std::string productCode(); // "V58237"
    static std::string legalCopyright();

    // Fixed build numbers of the interface type and of the platform.
    static constexpr const char* TypeBuildNumber = "66";
    static constexpr const char* PlatformBuildNumber = "149";
};

} // namespace vb
