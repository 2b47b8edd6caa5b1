// The engine's log: info, warning, error and exception levels. Lines go to the installed sink; tests
// install a LogCapture and read the exact lines back. Without one they go to the device's log: the
// Android log on Android (standard error is not shown there), under the tag LogTag with the level's
// priority, and standard error elsewhere, as "<level>: <text>".
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Platform {

enum class LogLevel { Info, Warning, Error, Exception };

std::string_view LogLevelName(LogLevel level);

inline constexpr const char* LogTag = "quillfen-boot";
// The Android log priority of a level (android/log.h: 4 info, 5 warning, 6 error); an exception is
// an error there.
int AndroidLogPriority(LogLevel level);

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, std::string_view text) = 0;
};

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
// An exception entry: the exception itself, without a prefix.
void Exception(std::exception_ptr error);
void Write(LogLevel level, std::string_view text);

// Installs `sink` (nullptr restores the device's log) and gives the one it replaced.
LogSink* SetSink(LogSink* sink);
}  // namespace Log

struct LogEntry {
    LogLevel level;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};

// Captures every line written while it lives; restores the previous sink when it ends.
class LogCapture : public LogSink {
public:
    LogCapture();
    ~LogCapture() override;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void Write(LogLevel level, std::string_view text) override;
    const std::vector<LogEntry>& Entries() const { return entries_; }
    std::vector<std::string> Texts(LogLevel level) const;
    void Clear() { entries_.clear(); }

private:
    LogSink* previous_;
    std::vector<LogEntry> entries_;
};

}  // namespace Quillfen::Boot::Platform
