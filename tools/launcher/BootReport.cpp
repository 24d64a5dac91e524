// Why a boot failed, in the app's terms. The boot controller's own errors are the bare ones its
// callers rely on (mostly a null reference), so the host retraces the controller's steps on the
// app folder for the steps before the module loads, and reads the later ones from the boot lines.
#include <cerrno>
#include <cstring>
#include <string>

#include "Commands.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "Streams.h"
#include "engine/ArchiveFormat.h"

namespace launcher {
namespace {

/// The boot line that starts with `prefix`, less the prefix; empty when there is none.
std::string LineAfter(const BootLog& log, std::string_view prefix) {
  for (const auto& line : log.lines)
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  return {};
}

bool Logged(const BootLog& log, std::string_view prefix) {
  for (const auto& line : log.lines)
    if (line.starts_with(prefix)) return true;
  return false;
}

/// What is wrong with the entry module's resource file, for the steps before the module loads.
std::string DescribeResource(const std::filesystem::path& app) {
  const std::string assetPath(Main::Settings::BundleNameAM());
  const std::string name = Main::ModuleResource::EntryModuleName() + ".bytes";
  const auto resources = app / "Resources";
  const auto file = resources / name;
  const std::string shown = "Resources/" + name;
  std::error_code error;
  if (!std::filesystem::is_directory(resources, error))
    return "the app folder " + app.string() + " has no Resources folder";
  if (!std::filesystem::exists(file, error)) {
    return "the entry module's resource " + shown + " (named by the CRC-32 of \"" + assetPath + "\") is missing";
  }
  if (!std::filesystem::is_regular_file(file, error)) return "the entry module's resource " + shown + " is not a file";
  // The boot does not read a resource too large to carry a module; neither is it read here.
  if (const auto size = std::filesystem::file_size(file, error);
      !error && size > Main::ModuleResource::kLargestResource) {
    return "the entry module's resource " + shown + " is " + std::to_string(size) + " bytes, more than the " +
           SizeText(Main::ModuleResource::kLargestResource) + " a module's resource may be";
  }
  const auto bytes = engine::ReadWholeFile(file, Main::ModuleResource::kLargestResource);
  if (!bytes) return "the entry module's resource " + shown + " cannot be read: " + std::strerror(errno);
  if (bytes->size() < Main::ModuleResource::kPrefixLength) {
    return shown + " is " + std::to_string(bytes->size()) + " bytes, shorter than its " +
           std::to_string(Main::ModuleResource::kPrefixLength) + "-byte prefix";
  }
  std::string whyNot;
  const auto entries = engine::ParseArchiveView(
      std::span<const std::uint8_t>(*bytes).subspan(Main::ModuleResource::kPrefixLength), &whyNot);
  if (!entries) return shown + " holds no asset archive after its prefix: " + whyNot;
  if (entries->empty()) return "the asset archive in " + shown + " holds no assets";
  if ((*entries)[0].kind != engine::AssetKind::RawBytes) {
    return "the first asset of the archive in " + shown + ", \"" + std::string((*entries)[0].name) +
           "\", is a texture, not the module's bytes";
  }
  return {};
}

}  // namespace

std::string DescribeBootFailure(const std::filesystem::path& app, const BootLog& log) {
  const std::string error = log.failure.value_or("no error was logged");
  const bool nullReference = error.starts_with("NullReferenceError");
  if (!Logged(log, "amDll length = ")) {
    if (auto problem = DescribeResource(app); !problem.empty()) return problem;
    return "the entry module's resource could not be used: " + error;
  }
  const std::string assembly = LineAfter(log, "assembly = ");
  if (!Logged(log, "assembly = ")) return "the entry module does not load: " + error;
  if (!Logged(log, "appType = ")) {
    return nullReference ? "the entry module " + assembly + " has no type StartGame (without a namespace)"
                         : "the entry module " + assembly + " gives no type StartGame: " + error;
  }
  if (!Logged(log, "mainMethod = ")) {
    return nullReference ? "the type StartGame of " + assembly + " has no public class-wide method StartGameGo"
                         : "the type StartGame of " + assembly + " has no single StartGameGo: " + error;
  }
  return "StartGame.StartGameGo of " + assembly + " failed: " + error;
}

}  // namespace launcher
