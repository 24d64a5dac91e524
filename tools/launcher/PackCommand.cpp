/*
 * Turns a module into the resource file that is shipped, and on request writes sealed bundle
 * information beside it. The module is read, checked and packed in memory, with a signature if a
 * key is given, before the output folder is touched, so a bad module or key leaves nothing behind.
 * Paths written go to standard output and problems to standard error, with status 1; failures of
 * the writes themselves leave as exceptions.
 */
#include <iostream>

#include "Commands.h"
#include "Main/AMComm/PackAppInfo.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "engine/Errors.h"
#include "runtime/ModuleImage.h"

namespace launcher {

int PackCommand(const PackOptions& options) {
  const auto module = ReadWholeFile(options.module);
  if (!module) {
    std::cerr << "launcher pack: cannot read " << options.module << "\n";
    return 1;
  }
  // Refuse what the boot controller's runtime would refuse, before anything is written.
  if (auto problem = runtime::CheckModuleImage(*module)) {
    std::cerr << "launcher pack: " << options.module.string() << " is not a module: " << *problem << "\n";
    return 1;
  }
  if (auto problem = runtime::CheckModuleRegistration(*module)) {
    std::cerr << "launcher pack: not a game module: " << options.module.string() << " (" << *problem << ")\n";
    return 1;
  }
  // Stays without a value when no key file is named, and Pack is handed that as it is.
  std::optional<std::string> signingKey;
  if (options.signingKey) {
    const auto pem = ReadWholeFile(*options.signingKey);
    if (!pem) {
      std::cerr << "launcher pack: cannot read " << *options.signingKey << "\n";
      return 1;
    }
    signingKey.emplace(pem->begin(), pem->end());
  }
  const auto assetPath = Main::Settings::BundleNameAM();
  engine::Bytes resource;
  try {
    resource = Main::ModuleResource::Pack(*module, assetPath, signingKey);
  } catch (const engine::Error& problem) {
    // Without a key the failure cannot be about signing, so the caller gets it unchanged.
    if (!options.signingKey) throw;
    std::cerr << "launcher pack: cannot sign with " << options.signingKey->string() << ": " << problem.what() << "\n";
    return 1;
  }

  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(options.out, error);
  if (error) {
    std::cerr << "launcher pack: cannot create " << options.out << ": " << error.message() << "\n";
    return 1;
  }
  const auto target = options.out / (Main::ModuleResource::EntryModuleName() + ".bytes");
  WriteFileAtomically(target, resource);
  std::cout << target.string() << "\n";

  if (options.bundleName) {
    // The bundle information, sealed under the password and salt the shell opens it with.
    Main::AMComm::PackAppInfo info;
    info.bundleName = *options.bundleName;
    const auto salt = Main::Settings::KeySalt();
    const auto sealedTarget = options.out / "bundleName.bytes";
    // The resource is already in place by now, so a failure here leaves it without new bundle
    // information.
    WriteFileAtomically(sealedTarget, SealContent(info.ToBytes(), Main::Settings::BundleKey(), salt));
    std::cout << sealedTarget.string() << "\n";
  }
  return 0;
}

}  // namespace launcher
