// The tools' command lines: options of the form "--name value", where some names may be given more
// than once, and whole-number values checked for their range.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Quillfen::Boot::Tools {

class CommandLine {
public:
    // Parses `arguments` (without the program name). Every argument is an option of `single` (at most
    // once) or of `repeated`, followed by its value; "--help" alone asks for the usage text. Anything
    // else gives none and `error` names what is wrong.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& arguments,
                                            const std::set<std::string>& single,
                                            const std::set<std::string>& repeated, std::string& error);

    bool WantsHelp() const { return help_; }
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;

private:
    bool help_ = false;
    std::map<std::string, std::vector<std::string>> values_;
};

// A decimal whole number (an optional "-" and digits, nothing else) from `minimum` to `maximum`.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text, std::int64_t minimum,
                                             std::int64_t maximum);

}  // namespace Quillfen::Boot::Tools
