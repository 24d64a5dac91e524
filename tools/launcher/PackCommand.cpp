#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "Commands.h"
#include "Main/AMComm/PackAppInfo.h"
#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "Streams.h"
#include "Subcommand.h"
#include "engine/Errors.h"
#include "runtime/ModuleImage.h"

namespace launcher {
namespace {

/// A PEM private key is a few hundred bytes; a file far larger is something else.
constexpr std::uint64_t kLargestKeyFile = 64 << 10;

struct PackOptions {
  std::filesystem::path module;                     // the entry module's shared object
  std::filesystem::path out;                        // the resource folder to write into
  std::optional<std::filesystem::path> app;         // or the app folder: its Resources/, its folders made
  std::optional<std::string> bundleName;            // sealed as the "bundleName" resource when given
  std::optional<std::filesystem::path> signingKey;  // an Ed25519 private key (PEM) to sign the archive with
};

void Pack(const PackOptions& options) {
  if (!options.app && options.out.empty()) throw UsageError("needs --app DIR (the app folder) or --out DIR");
  // Refuse what the boot would refuse, before anything is written: too large, not a module.
  const auto module = ReadBoundedFile(options.module, Main::ModuleResource::kLargestModule, "module");
  if (auto problem = runtime::CheckModuleImage(module))
    throw Failure(options.module.string() + " is not a module: " + *problem);
  if (auto problem = runtime::CheckModuleRegistration(module))
    throw Failure("not a game module: " + options.module.string() + " (" + *problem + ")");
  std::optional<std::string> signingKey;
  if (options.signingKey) {
    const auto pem = ReadBoundedFile(*options.signingKey, kLargestKeyFile, "signing key");
    signingKey.emplace(pem.begin(), pem.end());
  }
  const auto assetPath = Main::Settings::BundleNameAM();
  engine::Bytes resource;
  try {
    resource = Main::ModuleResource::Pack(module, assetPath, signingKey);
  } catch (const engine::Error& problem) {
    if (!options.signingKey) throw;
    throw Failure("cannot sign with " + options.signingKey->string() + ": " + problem.what());
  }

  std::error_code error;
  const std::filesystem::path out = options.app ? *options.app / "Resources" : options.out;
  if (options.app) {
    for (const char* folder : {"Data", "Persistent", "StreamingAssets"}) {
      std::filesystem::create_directories(*options.app / folder, error);
      if (error) throw Failure("cannot create \"" + (*options.app / folder).string() + "\": " + error.message());
    }
  }
  std::filesystem::create_directories(out, error);
  if (error) throw Failure("cannot create \"" + out.string() + "\": " + error.message());
  const auto target = out / (Main::ModuleResource::EntryModuleName() + ".bytes");
  WriteFileAtomically(target, resource);
  std::cout << target.string() << "\n";

  if (options.bundleName) {
    // The bundle information, sealed under the password and salt the shell opens it with.
    Main::AMComm::PackAppInfo info;
    info.bundleName = *options.bundleName;
    const auto salt = Main::Settings::KeySalt();
    const auto sealedTarget = out / "bundleName.bytes";
    WriteFileAtomically(sealedTarget, SealContent(info.ToBytes(), Main::Settings::BundleKey(), salt));
    std::cout << sealedTarget.string() << "\n";
  }
}

Runner DeclarePack(CLI::App& command) {
  auto options = std::make_shared<PackOptions>();
  command
      .add_option("--module", options->module,
                  "The entry module (a shared object, at most " + SizeText(Main::ModuleResource::kLargestModule) + ")")
      ->required()
      ->check(CLI::ExistingFile);
  auto* app = command.add_option(
      "--app", options->app,
      "The app folder: writes into DIR/Resources, making the app's folders (Resources, Data, Persistent, "
      "StreamingAssets) where they are missing; what `launcher run --app DIR` boots");
  auto* out = command.add_option("--out", options->out,
                                 "The app's resource folder itself (an app folder's Resources/), instead of --app");
  app->excludes(out);
  command.add_option("--bundle-name", options->bundleName,
                     "Also write the sealed \"bundleName\" resource carrying this bundle name");
  command
      .add_option("--sign", options->signingKey,
                  "Sign the module's archive with this Ed25519 private key (PEM, from "
                  "`openssl genpkey -algorithm ed25519`)")
      ->check(CLI::ExistingFile);
  return [options] { Pack(*options); };
}

}  // namespace

extern const Subcommand kPack{"pack", "Pack an entry module into the app's built-in resources", DeclarePack};

}  // namespace launcher
