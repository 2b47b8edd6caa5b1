// FOR TESTS ONLY. The parts of the culture that read what the device gives, for tests on any machine:
// the language-tag check that both the desktop and Android apply before a tag is taken, the reading
// of the separators out of a pattern written in a culture's symbols (Android's way), and on
// the desktop a switch that has the culture come through the Java bridge as on Android. The boot
// layer never calls the switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Quillfen::Boot::Platform::CultureDetail {

// Whether `tag` is a well-formed language tag (Culture::SetName refuses any other).
bool IsWellFormedTag(std::string_view tag);

// The decimal and the group separator in the pattern "#,##0.0" as Java writes it in a culture's
// symbols ("#.##0,0"); none when the pattern is not of that shape.
std::optional<std::string> DecimalSeparatorOfPattern(std::string_view localizedPattern);
std::optional<std::string> GroupSeparatorOfPattern(std::string_view localizedPattern);

#if !defined(__ANDROID__)
// Has the current culture come through the Java bridge, as on Android (true), or from ICU (false,
// the desktop's own way). Either forgets every culture read so far, and the warning given.
void ResolveThroughJava(bool java);
#endif

}  // namespace Quillfen::Boot::Platform::CultureDetail
