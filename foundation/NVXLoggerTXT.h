#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/vb/VbDate.h"

namespace foundation {

// The system's single log: one file per day and process run in the log folder, lines gated by a
// verbosity of 0 to 9, an optional handle file naming the current file for the service monitor, and
// a clean-up of old files. Never raises and never shows anything.
class NVXLoggerTXT
{
  public:
    NVXLoggerTXT();
    ~NVXLoggerTXT();
    NVXLoggerTXT(const NVXLoggerTXT&) = delete;
    NVXLoggerTXT& operator=(const NVXLoggerTXT&) = delete;

    // Opens the file when none is open, then writes the line when Verbosity is at least the level
    // (clamped to 0..9). Nothing happens while Enabled is false.
    void WriteLog(const std::string& what, int level = 0);
    // Whether a line of that level would be written; lets hot paths skip building trace text.
    bool wouldWrite(int level) const;
    void AssertVerbosity();
    void closeLog();

    void LSM_Init(int keepDays);
    void LSM_Run();

    const std::string& LogPath() const { return m_logPath; }
    // Stores the folder and creates it (one level, errors ignored).
    void setLogPath(const std::string& path);
    const std::string& Prefix() const { return m_prefix; }
    void setPrefix(const std::string& prefix) { m_prefix = prefix; }
    const std::string& Postfix() const { return m_postfix; }
    void setPostfix(const std::string& postfix) { m_postfix = postfix; }
    int16_t Verbosity() const { return m_verbosity; }
    void setVerbosity(int16_t verbosity) { m_verbosity = verbosity; }
    int16_t BufferLength() const { return m_bufferLength; }
    void setBufferLength(int16_t length) { m_bufferLength = length; }
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setLogHandleAssertion(bool on) { m_logHandleAssertion = on; }

    // Why the last file at the log's name was refused (not a regular file: a pipe or a device would block
    // or swallow the log), "" when the last open was not refused.
    const std::string& refusal() const { return m_refusal; }
    // Path of the file now open ("" when closed).
    const std::string& currentFile() const { return m_filePath; }
    // The handle file: the application folder, the program's name, ".log_handle".
    static std::string handleFilePath();

    // The file's last-write time in local time; now when it cannot be read.
    static vb::VbDate GetLastModifiedFileTime(const std::string& path);
    // The file's size in bytes; 0 when it cannot be read.
    static int64_t GetFileSizeInBytes(const std::string& path);
    static bool KillFileAndDiscardError(const std::string& path);

  private:
    struct FileCloser
    {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };

    void openFile();
    void writeLine(const std::string& what);
    void writeHandleFile() const;

    vb::VbDate m_fileDay;
    // The time of the last line and its text: lines of the same second share it.
    vb::VbDate m_stampTime;
    std::string m_stamp;
    std::string m_line; // kept, so a line needs no allocation
    std::string m_filePath;
    std::string m_refusal;
    std::unique_ptr<std::FILE, FileCloser> m_file;
    bool m_unbuffered = false;
    std::string m_logPath;
    std::string m_prefix;
    std::string m_postfix;
    int16_t m_verbosity = 0;
    int16_t m_bufferLength = 1024;
    std::string m_cleanupFolder;
    int16_t m_keepDays = 0;
    bool m_cleanupStarted = false;
    vb::VbDate m_lastCleanupHour;
    bool m_enabled = false;
    bool m_logHandleAssertion = false;
};

} // namespace foundation
