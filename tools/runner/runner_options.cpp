/*
 * Turns the runner's argument list into a filled RunnerOptions, or into one error message for the
 * first thing found wrong. CommandLine::Parse splits the arguments by flag name;
 * ParseRunnerOptions then takes the flags in a fixed order, checks each value and stores it as
 * soon as it passes. A flag that is not given leaves its field alone, so the defaults come from
 * the struct itself. After a failure the options may be half filled and should not be used.
 */
#include "tools/runner/runner_options.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "tools/command_line.h"

namespace Quillfen::Boot::Tools {

// The defaults quoted in this text (1080x1920, pt-BR, 0.3, 180, 5) are typed by hand, so a change
// to a default in RunnerOptions has to be repeated here. The extern declaration in the header is
// what gives this const pointer external linkage; without it the name would be local to this
// source file.
const char* const RunnerUsage =
    "usage: quillfen-boot-run --content DIR --data DIR [options]\n"
    "\n"
    "Boots the game whose content is in DIR in the headless engine at 60 frames per second and shows\n"
    "in the terminal what the player sees: the status line, the progress bar, the retry panel and the\n"
    "intro's phase. Enter taps the retry button.\n"
    "\n"
    "  --content DIR          the app's read-only content (boot/base.json and the base files)\n"
    "  --data DIR             the app's writable data folder (made when missing; keep it between runs\n"
    "                         to start again with the patches it holds)\n"
    "  --scene PATH           content path of the boot scene (default scenes/BootScene.json)\n"
    "  --screen WxH           the screen in pixels (default 1080x1920)\n"
    "  --culture TAG          the device's culture (default pt-BR)\n"
    "  --preference KEY=N     sets an integer preference of the app in its data folder before the\n"
    "                         boot, e.g. audio.sound=0 or season.christmas.loading=1 (repeatable)\n"
    "  --ca-file FILE         trust this CA certificate too (the local patch service's ca.pem)\n"
    "  --connect-to ENTRY     HOST:443:127.0.0.1:PORT, as the local patch service prints (repeatable)\n"
    "  --tap-after SECONDS    tap the retry button once its panel has been open that long\n"
    "  --pictures DIR         a PNG picture of the screen at each change a person would want to\n"
    "                         see (each status; each intro phase, the blade, the halves meeting\n"
    "                         and the split; the retry panel opening and closing; the bar every\n"
    "                         10%), and DIR/contact-sheet.png of them all at the end, each\n"
    "                         labelled with its time and what changed\n"
    "  --intro-every SECONDS  with --pictures, a picture each time the intro has played that many\n"
    "                         seconds more (default 0.3; 0: only at its phases and moments)\n"
    "  --time-limit SECONDS   end a boot that has not ended by then, restarts included (default 180)\n"
    "  --confirm-within SECONDS\n"
    "                         end the run when the game has not confirmed its boot that long after\n"
    "                         the hand-over (exit 6 as for the time limit)\n"
    "  --restarts N           app restarts accepted in one run, then refused (default 5)\n"
    "\n"
    "Exit codes: 0 the entry scene loaded and the game confirmed its boot; 1 the runner could not run\n"
    "the boot; 2 a bad command line; 3 the install-incomplete screen; 4 the boot-failure screen with\n"
    "no restart; 5 the entry scene failed to load; 6 the time limit.\n";

namespace {

// A decimal number of seconds: digits with an optional fraction, positive and finite.
std::optional<double> ParseSeconds(const std::string& text, bool allowZero) {
    // The fixed format takes no exponent: for "1e3" parsing stops at the "e", so stop != end and
    // the text is refused. Trailing text such as "5s" fails the same way.
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // The sign is tested on the text because "-0" parses to negative zero, which is not below 0
    // and would pass the value test. from_chars also accepts "inf" and "nan", which isfinite turns
    // away.
    if (text.empty() || text[0] == '-' || text[0] == '+' || failure != std::errc() || stop != end ||
        !std::isfinite(value) || value < 0 || (!allowZero && value == 0))
        return std::nullopt;
    return value;
}

// "HOST:PORT:ADDRESS:PORT" with both ports whole numbers from 1 to 65535 and no part empty. An IPv6
// address would need brackets, which the local service does not use.
bool IsConnectToEntry(const std::string& entry) {
    // Splits at every colon and keeps empty parts, so that a missing piece is noticed: "a::b:1"
    // gives four parts with an empty second one, which is no port number.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t colon; (colon = entry.find(':', start)) != std::string::npos; start = colon + 1)
        parts.push_back(entry.substr(start, colon - start));
    // The loop stores only what stands before a colon; the text after the last one, here the
    // second port, is added separately.
    parts.push_back(entry.substr(start));
    return parts.size() == 4 && !parts[0].empty() && !parts[2].empty() &&
           ParseWholeNumber(parts[1], 1, 65535) && ParseWholeNumber(parts[3], 1, 65535);
}

}  // namespace

// A true result has two meanings: with `help` set nothing was stored in `options`, so the caller
// has to look at `help` before using them. Preferences and connect-to entries are appended rather
// than replaced, so `options` should start out fresh.
bool ParseRunnerOptions(const std::vector<std::string>& arguments, RunnerOptions& options, bool& help,
                        std::string& error) {
    help = false;
    // The first list names the flags read below with Value, the second the repeatable ones read
    // with Values. A new option needs its name in one of these lists as well as its own block
    // below.
    auto line = CommandLine::Parse(arguments,
                                   {"content", "data", "scene", "screen", "culture", "ca-file", "tap-after",
                                    "pictures", "intro-every", "time-limit", "confirm-within", "restarts"},
                                   {"preference", "connect-to"}, error);
    if (!line) return false;
    // Help is answered before the required flags are checked, so "--help" works without --content
    // and --data.
    if (line->WantsHelp()) {
        help = true;
        return true;
    }
    namespace fs = std::filesystem;
    // The filesystem calls below take this error code so that they report trouble by returning
    // false instead of throwing. Its content is not read: a folder that cannot be examined counts
    // as not being there.
    std::error_code code;

    const auto content = line->Value("content");
    const auto data = line->Value("data");
    if (!content) {
        error = "--content is missing";
        return false;
    }
    if (!data) {
        error = "--data is missing";
        return false;
    }
    if (!fs::is_directory(*content, code)) {
        error = "the content folder " + *content + " does not exist";
        return false;
    }
    // A data path that does not exist yet is accepted; only something present that is not a folder
    // is refused.
    if (fs::exists(*data, code) && !fs::is_directory(*data, code)) {
        error = "the data folder " + *data + " is not a folder";
        return false;
    }
    options.contentFolder = *content;
    options.dataFolder = *data;
    if (auto scene = line->Value("scene")) {
        if (scene->empty()) {
            error = "--scene needs a content path";
            return false;
        }
        options.bootScene = *scene;
    }

    if (auto screen = line->Value("screen")) {
        // The split is at the first "x": "1080x1920" gives "1080" and "1920". Without an "x" both
        // numbers stay empty and the one message below covers every bad form.
        const std::size_t x = screen->find('x');
        auto width = x == std::string::npos ? std::nullopt : ParseWholeNumber(screen->substr(0, x), 1, 16384);
        auto height =
            x == std::string::npos ? std::nullopt : ParseWholeNumber(screen->substr(x + 1), 1, 16384);
        if (!width || !height) {
            error = "--screen must be WIDTHxHEIGHT in pixels, each from 1 to 16384 (e.g. 1080x1920)";
            return false;
        }
        options.screenWidth = static_cast<int>(*width);
        options.screenHeight = static_cast<int>(*height);
    }
    if (auto culture = line->Value("culture")) {
        if (culture->empty()) {
            error = "--culture needs a language tag (e.g. pt-BR)";
            return false;
        }
        options.culture = *culture;
    }
    for (const std::string& preference : line->Values("preference")) {
        // The key ends at the first "=": "audio.sound=0" gives the key "audio.sound" and the value
        // 0. A text without "=" has no value, and "=5" is caught by the test for an empty key.
        const std::size_t equals = preference.find('=');
        auto value = equals == std::string::npos
                         ? std::nullopt
                         : ParseWholeNumber(preference.substr(equals + 1), INT32_MIN, INT32_MAX);
        if (equals == 0 || !value) {
            error = "--preference must be KEY=N with a 32-bit whole number N, not \"" + preference + "\"";
            return false;
        }
        // The value was held to the 32-bit range above, so the cast loses nothing. A key given
        // twice is kept twice, in order.
        options.preferences.emplace_back(preference.substr(0, equals), static_cast<std::int32_t>(*value));
    }

    if (auto caFile = line->Value("ca-file")) {
        if (!fs::is_regular_file(*caFile, code)) {
            error = "the CA file " + *caFile + " does not exist";
            return false;
        }
        options.caFile = *caFile;
    }
    for (const std::string& entry : line->Values("connect-to")) {
        if (!IsConnectToEntry(entry)) {
            error =
                "--connect-to must be HOST:PORT:ADDRESS:PORT (e.g. status.quillfen.test:443:127.0.0.1:8443), "
                "not \"" +
                entry + "\"";
            return false;
        }
        options.connectTo.push_back(entry);
    }

    if (auto tapAfter = line->Value("tap-after")) {
        // Parsed straight into the optional field, since an empty result is also the sign of a bad
        // number. Zero is allowed and differs from leaving the flag out, which keeps the field
        // empty.
        options.tapAfter = ParseSeconds(*tapAfter, true);
        if (!options.tapAfter) {
            error = "--tap-after must be a number of seconds, 0 or more";
            return false;
        }
    }
    if (auto pictures = line->Value("pictures")) {
        // The folder may be missing here, because ScreenPictures creates it when it starts.
        if (pictures->empty() || (fs::exists(*pictures, code) && !fs::is_directory(*pictures, code))) {
            error = "--pictures must name a folder";
            return false;
        }
        options.picturesFolder = *pictures;
    }
    if (auto limit = line->Value("time-limit")) {
        // Zero is refused here, unlike for the other durations. The result goes through a local
        // because timeLimit is a plain number with no empty state to show a failure.
        auto seconds = ParseSeconds(*limit, false);
        if (!seconds) {
            error = "--time-limit must be a positive number of seconds";
            return false;
        }
        options.timeLimit = *seconds;
    }
    if (auto within = line->Value("confirm-within")) {
        options.confirmWithin = ParseSeconds(*within, true);
        if (!options.confirmWithin) {
            error = "--confirm-within must be a number of seconds, 0 or more";
            return false;
        }
    }
    if (auto every = line->Value("intro-every")) {
        const auto seconds = ParseSeconds(*every, true);
        if (!seconds) {
            error = "--intro-every must be a number of seconds, 0 or more";
            return false;
        }
        options.introInterval = *seconds;
    }
    if (auto restarts = line->Value("restarts")) {
        // Zero is a valid count and means that even the first restart is refused.
        auto count = ParseWholeNumber(*restarts, 0, 1000);
        if (!count) {
            error = "--restarts must be a whole number from 0 to 1000";
            return false;
        }
        options.restartLimit = static_cast<int>(*count);
    }
    return true;
}

}  // namespace Quillfen::Boot::Tools
