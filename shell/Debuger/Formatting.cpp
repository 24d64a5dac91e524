// Decimal rounding works on the value's exact digits: printf with 40 significant digits shows a
// double far enough that a tie at the few digits kept here is seen as a tie (a double that is not
// exactly halfway differs from halfway within its first ~25 digits), so halves can go away from zero.
#include "Debuger/Formatting.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <time.h>

#include "engine/Errors.h"

namespace Zelvane::Debuger {
namespace {

/// A finite value as sign, digits d1 d2 ... and exponent e: value = 0.d1d2... × 10^e.
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  int exponent = 0;
};

Decimal ExactDigits(double value) {
  Decimal out;
  out.negative = std::signbit(value);
  if (value == 0) return out;
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "%.39e", std::fabs(value));  // d.ddd…e±XX
  std::string_view text(buffer, static_cast<std::size_t>(length));
  const auto e = text.find('e');
  out.digits.reserve(40);
  for (char c : text.substr(0, e))
    if (c != '.') out.digits += c;
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  out.exponent = exponent + 1;
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

/// Keeps the first `keep` digits, rounding half away from zero; `keep` may be zero or negative.
void RoundAwayFromZero(Decimal& number, int keep) {
  if (keep < 0) {  // every digit lies below the last one kept, so below half of it
    number.digits.clear();
    number.exponent = 0;
    return;
  }
  if (static_cast<int>(number.digits.size()) <= keep) return;
  const bool up = number.digits[static_cast<std::size_t>(keep)] >= '5';
  number.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && number.digits[static_cast<std::size_t>(i)] == '9')
      number.digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++number.digits[static_cast<std::size_t>(i)];
    } else {
      number.digits.insert(number.digits.begin(), '1');
      ++number.exponent;
    }
  }
  while (!number.digits.empty() && number.digits.back() == '0') number.digits.pop_back();
  if (number.digits.empty()) number.exponent = 0;
}

/// The digit at position `index` counted from the first (0-based), '0' beyond the stored ones.
char DigitAt(const Decimal& number, int index) {
  return index >= 0 && index < static_cast<int>(number.digits.size()) ? number.digits[static_cast<std::size_t>(index)]
                                                                      : '0';
}

std::optional<std::string> NonFinite(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return std::nullopt;
}

/// Fixed notation with `decimals` places, trailing zeros of the fraction dropped when `trim`.
std::string Fixed(double value, int decimals, bool trim, bool group) {
  if (auto special = NonFinite(value)) return *special;
  Decimal number = ExactDigits(value);
  RoundAwayFromZero(number, number.exponent + decimals);
  std::string integer;
  for (int i = 0; i < number.exponent; ++i) integer += DigitAt(number, i);
  if (integer.empty()) integer.push_back('0');
  if (group) {
    for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3)
      integer.insert(static_cast<std::size_t>(at), 1, ',');
  }
  std::string fraction;
  for (int i = 0; i < decimals; ++i) fraction += DigitAt(number, number.exponent + i);
  if (trim) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  }
  std::string text = (number.negative && !number.digits.empty()) ? "-" : "";
  text += integer;
  if (!fraction.empty()) text.append(".").append(fraction);  // not "." + x: GCC 12 misreports it
  return text;
}

}  // namespace

std::string ColorToHex(const engine::Color& color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const engine::Color32 bytes(color);
  std::string hex(6, '0');
  const std::uint8_t channels[] = {bytes.r, bytes.g, bytes.b};
  for (std::size_t i = 0; i < 3; ++i) {
    hex[2 * i] = kDigits[channels[i] >> 4];
    hex[2 * i + 1] = kDigits[channels[i] & 0xF];
  }
  return hex;
}

std::string FormatGrouped(double value) { return Fixed(value, 0, true, true); }
std::string FormatUpToTwoDecimals(double value) { return Fixed(value, 2, true, false); }
std::string FormatF0(double value) { return Fixed(value, 0, true, false); }

std::string FormatGeneral(double value, int significantDigits) {
  if (auto special = NonFinite(value)) return *special;
  if (significantDigits < 1) significantDigits = 1;
  Decimal number = ExactDigits(value);
  RoundAwayFromZero(number, significantDigits);
  if (number.digits.empty()) return "0";
  const std::string sign = number.negative ? "-" : "";
  const int exponent = number.exponent - 1;  // as in d.ddd × 10^exponent
  if (exponent < -4 || exponent >= significantDigits) {
    std::string text = sign + number.digits.substr(0, 1);
    if (number.digits.size() > 1) text.append(".").append(number.digits, 1);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return text + buffer;
  }
  std::string text = sign;
  if (number.exponent <= 0) {
    text.append("0.").append(static_cast<std::size_t>(-number.exponent), '0').append(number.digits);
    return text;
  }
  for (int i = 0; i < number.exponent; ++i) text += DigitAt(number, i);
  if (static_cast<int>(number.digits.size()) > number.exponent)
    text.append(".").append(number.digits, static_cast<std::size_t>(number.exponent));
  return text;
}

std::string FormatTimeOfDay(int hours, int minutes, int seconds) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hours % 100, minutes % 100, seconds % 100);
  return buffer;
}

std::string LocalTimeOfDay() {
  // Reading the time zone costs more than the rest of a log line, so each thread keeps the
  // text of the second it last formatted.
  // The coarse clock is read without a hardware counter; seconds are all that is needed.
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cachedText;
  timespec clock{};
  clock_gettime(CLOCK_REALTIME_COARSE, &clock);
  const std::time_t now = clock.tv_sec;
  if (now != cachedSecond) {
    std::tm local{};
    localtime_r(&now, &local);
    cachedText = FormatTimeOfDay(local.tm_hour, local.tm_min, local.tm_sec);
    cachedSecond = now;
  }
  return cachedText;
}

std::string FormatComposite(std::string_view format, std::initializer_list<std::string_view> arguments) {
  static const char* const kBadFormat = "Input string was not in a correct format.";
  std::string out;
  out.reserve(format.size());
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        out += '}';
        ++i;
        continue;
      }
      throw engine::Error(kBadFormat);
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    const auto close = format.find('}', i);
    if (close == std::string_view::npos) throw engine::Error(kBadFormat);
    const std::string_view inside = format.substr(i + 1, close - i - 1);
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(inside.data(), inside.data() + inside.size(), index);
    if (error != std::errc() || end != inside.data() + inside.size() || index >= arguments.size())
      throw engine::Error(kBadFormat);
    out += *(arguments.begin() + index);
    i = close;
  }
  return out;
}

std::size_t Utf16Length(std::string_view utf8) noexcept {
  // Plain ASCII, eight bytes at a time, is one unit per byte.
  std::size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, utf8.data() + i, 8);
    if ((chunk & 0x8080808080808080ull) != 0) break;
  }
  std::size_t units = i;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4)
      length = 4;
    else if (lead >= 0xE0)
      length = lead <= 0xEF ? 3 : 1;
    else if (lead >= 0xC2)
      length = 2;
    bool valid = i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!valid) length = 1;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) noexcept {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace Zelvane::Debuger
