#include "import/tests/CsvTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "foundation/AppServices.h"
#include "foundation/NVXConfiguration.h"
#include "foundation/NVXLoggerTXT.h"
#include "foundation/vb/Files.h"
#include "import/CsvOutputState.h"
#include "import/ProcessSettings.h"

void CsvSandbox::start()
{
    const char* tz = std::getenv("TZ");
    m_savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("V58237_HOME", m_home.path().c_str(), 1);
    std::filesystem::create_directories(m_home.file("out"));
    vb::setClock([this] { return m_now; });
    foundation::resetAppServices();
    foundation::AppLog().setVerbosity(9);
    foundation::setActivitySink(this);
    foundation::NVXConfiguration& config = foundation::AppConfig();
    config.DefineTree("CSV\\CSV_OUT_MAXROWS", "");
    config.DefineTree("OPTIONS\\AUTOMATED_IMPORT\\DEFAULT_LAST_RUN", "01-01-2024 00:00:00");
    importing::csvGlobals() = importing::CsvGlobals{};
    importing::csvGlobals().CsvOutPath = m_home.file("out");
    importing::csvGlobals().CsvOutFileName = "Flow.csv";
    importing::beginCsvRun();
}

void CsvSandbox::stop()
{
    foundation::setActivitySink(nullptr);
    foundation::resetAppServices();
    vb::setClock({});
    if (m_savedTz) {
        ::setenv("TZ", m_savedTz->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

bool CsvSandbox::activityHas(const std::string& text) const
{
    for (const std::string& line : m_activity) {
        if (line == text) {
            return true;
        }
    }
    return false;
}

int CsvSandbox::activityCount(const std::string& prefix) const
{
    int n = 0;
    for (const std::string& line : m_activity) {
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

std::vector<std::string> fileLines(const std::string& path)
{
    const std::string text = readWholeFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}
