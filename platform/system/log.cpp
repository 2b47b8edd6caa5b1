/*
 * Passes every log line to one current sink, a pointer shared by the whole process that starts at
 * the device's own sink. The level functions fix a level and go through Log::Write, which calls
 * the sink before it returns. A LogCapture swaps itself in when built and puts back the sink it
 * found, so nested captures must end in the reverse order of their start.
 */
#include "platform/system/log.h"

#include <cstdio>
#include <string>

#if defined(__ANDROID__)
#include <android/log.h>
#endif

#include "platform/core/failure.h"

namespace Quillfen::Boot::Platform {

namespace {

class DeviceLogSink : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override {
#if defined(__ANDROID__)
        // The copy supplies the terminating null that the C call needs and a string_view need not
        // have.
        __android_log_write(AndroidLogPriority(level), LogTag, std::string(text).c_str());
#else
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(LogLevelName(level).size()),
                     LogLevelName(level).data(), static_cast<int>(text.size()), text.data());
#endif
    }
};

DeviceLogSink deviceLog;
LogSink* current = &deviceLog;

}  // namespace

int AndroidLogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return 4;
        case LogLevel::Warning:
            return 5;
        case LogLevel::Error:
        case LogLevel::Exception:
            return 6;
    }
    // Reached only by a value outside the enumerators, which then counts as an error.
    return 6;
}

#if defined(__ANDROID__)
// The priorities above are plain numbers, so the function also builds without the Android header;
// this ties them to it.
static_assert(ANDROID_LOG_INFO == 4 && ANDROID_LOG_WARN == 5 && ANDROID_LOG_ERROR == 6);
#endif

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
        case LogLevel::Exception:
            return "exception";
    }
    return "log";
}

namespace Log {
void Write(LogLevel level, std::string_view text) {
    current->Write(level, text);
}
void Info(std::string_view text) {
    Write(LogLevel::Info, text);
}
void Warning(std::string_view text) {
    Write(LogLevel::Warning, text);
}
void Error(std::string_view text) {
    Write(LogLevel::Error, text);
}
void Exception(std::exception_ptr error) {
    Write(LogLevel::Exception, DescribeException(error));
}

LogSink* SetSink(LogSink* sink) {
    LogSink* previous = current;
    // Null becomes the device's sink here, so Write can call through the pointer without a check.
    current = sink ? sink : &deviceLog;
    return previous;
}
}  // namespace Log

LogCapture::LogCapture() : previous_(Log::SetSink(this)) {}
LogCapture::~LogCapture() {
    Log::SetSink(previous_);
}

void LogCapture::Write(LogLevel level, std::string_view text) {
    // The text is copied, since the view may end with the call.
    entries_.push_back({level, std::string(text)});
}

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
    std::vector<std::string> texts;
    for (const auto& entry : entries_)
        if (entry.level == level) texts.push_back(entry.text);
    return texts;
}

}  // namespace Quillfen::Boot::Platform
