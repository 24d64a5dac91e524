// The bundled sample app: its entry module comes from the kit the launcher belongs to, and its
// folder lives in the user's state folder, so neither depends on where the kit was built.
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "Commands.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "engine/Errors.h"

namespace launcher {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw engine::Error("cannot tell where the launcher program is: " + error.message());
  return program.parent_path();
}

std::filesystem::path SampleModulePath() {
  return (ProgramFolder() / TESSERA_SAMPLE_MODULE_FROM_PROGRAM).lexically_normal();
}

std::filesystem::path SampleAppFolder() {
  // XDG's rule: a relative value is invalid and is ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/')
    return std::filesystem::path(state) / "launcher" / "sample";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home != '/')
    throw engine::Error("no folder for the sample app: set HOME or XDG_STATE_HOME, or name an app folder with --app");
  return std::filesystem::path(home) / ".local" / "state" / "launcher" / "sample";
}

std::filesystem::path LayOutSampleApp(const std::filesystem::path& folder) {
  const auto modulePath = SampleModulePath();
  const auto module = ReadWholeFile(modulePath);
  if (!module) throw engine::Error("the sample module is missing: " + modulePath.string());
  PackEntryModule(folder, *module);
  return folder;
}

void PackEntryModule(const std::filesystem::path& folder, std::span<const std::uint8_t> module) {
  for (const char* sub : {"Resources", "Data", "Persistent", "StreamingAssets"})
    std::filesystem::create_directories(folder / sub);
  // Rewritten only when it differs: a replacement waits for the disk, and most runs find it in place.
  const auto resource = folder / "Resources" / (Main::ModuleResource::EntryModuleName() + ".bytes");
  const auto packed = Main::ModuleResource::Pack(module, Main::Settings::BundleNameAM());
  std::error_code error;
  if (!std::filesystem::is_regular_file(resource, error) || ReadWholeFile(resource, packed.size()) != packed)
    WriteFileAtomically(resource, packed);
}

}  // namespace launcher
