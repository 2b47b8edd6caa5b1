#include "tools/command_line.h"

#include <charconv>

namespace Quillfen::Boot::Tools {

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& arguments,
                                              const std::set<std::string>& single,
                                              const std::set<std::string>& repeated, std::string& error) {
    CommandLine line;
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        line.help_ = true;
        return line;
    }
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument.starts_with("--") ? argument.substr(2) : std::string();
        if (!single.contains(name) && !repeated.contains(name)) {
            error = "unknown argument \"" + argument + "\"";
            return std::nullopt;
        }
        if (i + 1 == arguments.size()) {
            error = argument + " needs a value";
            return std::nullopt;
        }
        auto& values = line.values_[name];
        if (!values.empty() && single.contains(name)) {
            error = argument + " is given more than once";
            return std::nullopt;
        }
        values.push_back(arguments[++i]);
    }
    return line;
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second.back();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
    auto found = values_.find(name);
    return found == values_.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t minimum,
                                             std::int64_t maximum) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

}  // namespace Quillfen::Boot::Tools
