#include <iostream>

#include "Commands.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "runtime/ModuleImage.h"

namespace launcher {

int PackCommand(const PackOptions& options) {
  const auto module = ReadFile(options.module);
  if (!module) {
    std::cerr << "launcher pack: cannot read " << options.module << "\n";
    return 1;
  }
  // Refuse what the boot controller's runtime would refuse, before anything is written.
  if (auto problem = runtime::CheckModuleImage(*module)) {
    std::cerr << "launcher pack: " << options.module.string() << " is not a module: " << *problem << "\n";
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(options.out, error);
  if (error) {
    std::cerr << "launcher pack: cannot create " << options.out << ": " << error.message() << "\n";
    return 1;
  }
  const auto assetPath = Main::Settings::BundleNameAM();
  const auto target = options.out / (Main::ModuleResource::EntryModuleName() + ".bytes");
  WriteFileAtomically(target, Main::ModuleResource::Pack(*module, assetPath));
  std::cout << target.string() << "\n";
  return 0;
}

}  // namespace launcher
