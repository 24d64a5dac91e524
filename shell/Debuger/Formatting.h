// The number, time and text forms that the console's lines are written in. Numbers round as the
// console's texts expect: a value exactly halfway goes away from zero ("F0" of 2.5 is "3"),
// except colours, whose channels go to the even neighbour (127.5 gives 128).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "Main/InternalExport.h"
#include "engine/Color.h"

namespace Zelvane::Debuger {

/// Red, green and blue as six upper-case hex digits; each clamped to 0..1, times 255, halves to even.
LAUNCHER_SHELL_INTERNAL_API std::string ColorToHex(const engine::Color& color);

/// "###,###,###,##0": rounded to a whole number, thousands grouped with commas.
LAUNCHER_SHELL_INTERNAL_API std::string FormatGrouped(double value);
/// "#0.##": at least one integer digit, at most two decimals, no trailing zeros.
LAUNCHER_SHELL_INTERNAL_API std::string FormatUpToTwoDecimals(double value);
/// "F0": rounded to a whole number, no grouping.
LAUNCHER_SHELL_INTERNAL_API std::string FormatF0(double value);
/// The general form with at most `significantDigits` digits: fixed notation, or "1.234568E+07"
/// when the exponent is below -4 or not below the digit count; no trailing zeros.
LAUNCHER_SHELL_INTERNAL_API std::string FormatGeneral(double value, int significantDigits = 7);

/// "HH:mm:ss" of a time of day.
LAUNCHER_SHELL_INTERNAL_API std::string FormatTimeOfDay(int hours, int minutes, int seconds);
/// The local time of day now, "HH:mm:ss".
LAUNCHER_SHELL_INTERNAL_API std::string LocalTimeOfDay();

/// Replaces "{0}", "{1}" ... by the arguments; "{{" and "}}" stand for braces. A placeholder
/// without an argument, or a lone brace, raises an engine::Error.
LAUNCHER_SHELL_INTERNAL_API std::string FormatComposite(std::string_view format,
                                                        std::initializer_list<std::string_view> arguments);

/// "True" or "False".
inline const char* BoolText(bool value) noexcept { return value ? "True" : "False"; }

/// Length in UTF-16 code units of UTF-8 text; a byte that starts no valid sequence counts as one.
LAUNCHER_SHELL_INTERNAL_API std::size_t Utf16Length(std::string_view utf8) noexcept;
/// Lower-cases the ASCII letters; other bytes are kept.
LAUNCHER_SHELL_INTERNAL_API std::string ToLowerAscii(std::string_view text);
/// Equal when lower-cased as `ToLowerAscii` does.
LAUNCHER_SHELL_INTERNAL_API bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;
/// A 32-bit integer in decimal with an optional sign and surrounding white space, or none.
LAUNCHER_SHELL_INTERNAL_API std::optional<std::int32_t> ParseInt32(std::string_view text) noexcept;

}  // namespace Zelvane::Debuger
