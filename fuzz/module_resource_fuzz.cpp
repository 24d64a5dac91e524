// Drives the whole path the entry module's resource takes before the loader: the prefix skipped,
// the archive read, every digest checked, the signature checked (once trusting no key, once a
// fixed one), then the image and registration checks on the first asset. Never the loader itself.
// Seed it with packed resources (`launcher pack`, with and without `--sign`).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Main/ModuleResource.h"
#include "engine/ArchiveFormat.h"
#include "runtime/ModuleImage.h"

namespace {

// The public half of a key made for this fuzzer alone; inputs it signed reach the image checks
// with the key trusted.
constexpr char kFuzzPublicKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAavfF7C1WqZK73gcfCyvlSkj/WsSo2eNERBI0pDKtReU=\n"
    "-----END PUBLIC KEY-----\n";

void CheckModule(const std::vector<engine::ArchiveEntryView>& assets) {
  if (assets.empty() || assets[0].kind != engine::AssetKind::RawBytes) return;
  const auto image = runtime::CheckModuleImage(assets[0].data);
  const auto registration = runtime::CheckModuleRegistration(assets[0].data);
  if (image && !registration) std::abort();  // the registration check checks the image first
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto trusted = engine::ReadArchivePublicKey(kFuzzPublicKey);
  if (!trusted) std::abort();
  const std::span<const std::uint8_t> resource(data, size);
  const auto archive = resource.subspan(std::min(size, Main::ModuleResource::kPrefixLength));

  const auto intact = engine::ParseArchiveView(archive);
  const auto signedByTrusted = engine::ParseArchiveView(archive, nullptr, &*trusted);
  if (signedByTrusted && !intact) std::abort();  // trusting a key only ever refuses more
  if (intact) CheckModule(*intact);
  return 0;
}
