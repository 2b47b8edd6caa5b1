/*
 * Sends log lines to one current sink, which is standard error until SetSink names another. The
 * level helpers in Log all pass through Log::Write, and a LogCapture makes itself the sink for its
 * lifetime, keeping the entries for Texts.
 */
#include "platform/log.h"

#include <cstdio>

#include "platform/failure.h"

namespace Quillfen::Boot::Platform {

namespace {

class StandardErrorSink : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override {
        // A string_view need not end in a null character, so both parts are printed by explicit
        // length.
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(LogLevelName(level).size()),
                     LogLevelName(level).data(), static_cast<int>(text.size()), text.data());
    }
};

StandardErrorSink standardError;
LogSink* current = &standardError;

}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
        case LogLevel::Exception: return "exception";
    }
    return "log";
}

namespace Log {
void Write(LogLevel level, std::string_view text) { current->Write(level, text); }
void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Error(std::string_view text) { Write(LogLevel::Error, text); }
void Exception(std::exception_ptr error) { Write(LogLevel::Exception, DescribeException(error)); }

LogSink* SetSink(LogSink* sink) {
    LogSink* previous = current;
    // Null brings back standard error, so current is never null and Write needs no check.
    current = sink ? sink : &standardError;
    return previous;
}
}  // namespace Log

LogCapture::LogCapture() : previous_(Log::SetSink(this)) {}
// Captures may nest, provided they end in reverse order: each puts back the sink it found.
LogCapture::~LogCapture() { Log::SetSink(previous_); }

void LogCapture::Write(LogLevel level, std::string_view text) { entries_.push_back({level, std::string(text)}); }

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
    std::vector<std::string> texts;
    for (const auto& entry : entries_)
        if (entry.level == level) texts.push_back(entry.text);
    return texts;
}

}  // namespace Quillfen::Boot::Platform
