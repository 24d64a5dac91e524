/*
 * Answers questions about the host by reading system files, environment variables, uname and
 * sysconf afresh on each call, with nothing cached. The two file helpers turn a file that cannot
 * be opened into an empty string, which the queries built on them test before trying another
 * source, using a default or leaving that part out. Language detection takes a locale string from
 * the environment and reduces it to a table lookup.
 */
#include "engine/SystemInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace engine {
namespace {

std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  // If the file did not open, this read fails and the line stays empty, so callers cannot tell a
  // missing file from a blank first line.
  std::getline(in, line);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

/// The value of the first "key: value" (or key=value) line whose key is `key`, trimmed.
std::string FieldOf(const char* path, std::string_view key, char separator) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first separator only, so later ones stay in the value. Lines without any are
    // skipped.
    const auto at = line.find(separator);
    if (at == std::string::npos) continue;
    // Keys may be padded before the separator: "model name\t: X" is cut to "model name\t" and then
    // trimmed to "model name".
    std::string_view name(line.data(), at);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    if (name != key) continue;
    std::string value = line.substr(at + 1);
    const auto begin = value.find_first_not_of(" \t\"");
    const auto end = value.find_last_not_of(" \t\"\r");
    // A value made up only of blanks and quotes has no first character to keep and gives an empty
    // string. Otherwise both ends are trimmed, so PRETTY_NAME="Some Linux 1" yields Some Linux 1
    // without its quotes.
    return begin == std::string::npos ? std::string() : value.substr(begin, end - begin + 1);
  }
  return {};
}

}  // namespace

const char* RuntimePlatformName(RuntimePlatform platform) noexcept {
  switch (platform) {
    case RuntimePlatform::LinuxPlayer: return "LinuxPlayer";
    case RuntimePlatform::LinuxEditor: return "LinuxEditor";
    case RuntimePlatform::Android: return "Android";
    case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
  }
  // Reached when the value matches no enumerator, for instance after a cast from an integer.
  return "Unknown";
}

const char* DeviceTypeName(DeviceType type) noexcept {
  switch (type) {
    case DeviceType::Unknown: return "Unknown";
    case DeviceType::Handheld: return "Handheld";
    case DeviceType::Console: return "Console";
    case DeviceType::Desktop: return "Desktop";
  }
  return "Unknown";
}

const char* SystemInfo::EngineName() noexcept { return "Tessera"; }
const char* SystemInfo::EngineVersion() noexcept { return "0.1.0"; }

std::string SystemInfo::LanguageOfLocale(const std::string& locale) {
  static constexpr std::pair<std::string_view, const char*> kLanguages[] = {
      {"af", "Afrikaans"},     {"ar", "Arabic"},        {"eu", "Basque"},    {"be", "Belarusian"},
      {"bg", "Bulgarian"},     {"ca", "Catalan"},       {"zh", "Chinese"},   {"cs", "Czech"},
      {"da", "Danish"},        {"nl", "Dutch"},         {"en", "English"},   {"et", "Estonian"},
      {"fo", "Faroese"},       {"fi", "Finnish"},       {"fr", "French"},    {"de", "German"},
      {"el", "Greek"},         {"he", "Hebrew"},        {"hu", "Hungarian"}, {"is", "Icelandic"},
      {"id", "Indonesian"},    {"it", "Italian"},       {"ja", "Japanese"},  {"ko", "Korean"},
      {"lv", "Latvian"},       {"lt", "Lithuanian"},    {"nb", "Norwegian"}, {"no", "Norwegian"},
      {"pl", "Polish"},        {"pt", "Portuguese"},    {"ro", "Romanian"},  {"ru", "Russian"},
      {"sr", "SerboCroatian"}, {"hr", "SerboCroatian"}, {"sk", "Slovak"},    {"sl", "Slovenian"},
      {"es", "Spanish"},       {"sv", "Swedish"},       {"th", "Thai"},      {"tr", "Turkish"},
      {"uk", "Ukrainian"},     {"vi", "Vietnamese"},
  };
  // Takes the leading letters in lower case as the language code: "de_DE.UTF-8" stops at the
  // underscore, leaves "de" and gives "German". "C.UTF-8" leaves "c", which is not in the table,
  // and gives "Unknown".
  std::string code;
  for (char c : locale) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (code == "zh") {
    // Traditional script regions, as the locale's territory says.
    if (locale.find("TW") != std::string::npos || locale.find("HK") != std::string::npos) return "ChineseTraditional";
    return "ChineseSimplified";
  }
  for (const auto& [key, name] : kLanguages)
    if (key == code) return name;
  return "Unknown";
}

std::string SystemInfo::SystemLanguage() {
  // The variables the C library consults for messages, in its order of precedence.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first variable that is set and not empty decides, even when its language is not
    // recognised: LC_ALL=C gives "Unknown" whatever LANG holds.
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return "Unknown";
}

std::string SystemInfo::DeviceModel() {
  std::string model = FirstLine("/sys/devices/virtual/dmi/id/product_name");
  return model.empty() ? "PC" : model;
}

std::string SystemInfo::DeviceName() {
  utsname names{};
  if (uname(&names) != 0) return {};
  return names.nodename;
}

DeviceType SystemInfo::GetDeviceType() { return App::IsMobilePlatform() ? DeviceType::Handheld : DeviceType::Desktop; }

std::string SystemInfo::DeviceUniqueIdentifier() {
  std::string id = FirstLine("/etc/machine-id");
  // Second place where the same kind of ID may be kept; if neither file gives one, the result is
  // empty.
  if (id.empty()) id = FirstLine("/var/lib/dbus/machine-id");
  return id;
}

std::string SystemInfo::OperatingSystem() {
  utsname names{};
  std::string text;
  if (uname(&names) == 0) text = std::string(names.sysname) + " " + names.release;
  // Joins whichever parts were found, as in "Linux 6.1.0 / Some Linux 1"; the slash appears only
  // when uname succeeded too.
  if (const std::string pretty = FieldOf("/etc/os-release", "PRETTY_NAME", '='); !pretty.empty())
    text += text.empty() ? pretty : " / " + pretty;
  return text;
}

int SystemInfo::ProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf reports failure as -1, so callers can count on at least one processor.
  return count > 0 ? static_cast<int>(count) : 1;
}

std::string SystemInfo::ProcessorType() {
  // Some architectures list no "model name" in cpuinfo; the machine name from uname, such as
  // "aarch64", then stands in.
  if (std::string model = FieldOf("/proc/cpuinfo", "model name", ':'); !model.empty()) return model;
  utsname names{};
  return uname(&names) == 0 ? std::string(names.machine) : std::string();
}

int SystemInfo::SystemMemorySize() {
  // MemTotal is in kibibytes.
  const std::string total = FieldOf("/proc/meminfo", "MemTotal", ':');
  // atoll stops at the unit after the number, so "16384000 kB" gives 16384000, and dividing by
  // 1024 returns 16000 mebibytes. An empty or unreadable field parses as 0 and falls through to
  // sysconf.
  if (long long kib = std::atoll(total.c_str()); kib > 0) return static_cast<int>(kib / 1024);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // Widened before multiplying, because the byte count can exceed a 32-bit long.
  return static_cast<int>(static_cast<long long>(pages) * pageSize / (1024LL * 1024));
}

}  // namespace engine
