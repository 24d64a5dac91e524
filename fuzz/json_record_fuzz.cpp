// Feeds arbitrary bytes to both record factories. A record they return must write back to JSON
// that reads again to the same fields, and the application record must have stored its SDK and
// channel; refused bytes give no record. Anything thrown out of a factory aborts.
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>

#include "Main/AMComm/AppPreference.h"
#include "Main/AMComm/PackAppInfo.h"
#include "engine/Engine.h"
#include "engine/PreferenceStore.h"
#include "engine/Scene.h"

namespace {

/// One engine for the whole run, for its preference store; the folder is removed at exit.
engine::Engine& TheEngine() {
  static struct Holder {
    Holder() {
      char folder[] = "/tmp/json-record-fuzz-XXXXXX";
      if (::mkdtemp(folder) == nullptr) std::abort();
      path = folder;
      engine::EngineConfig config;
      config.appFolder = path;
      instance = std::make_unique<engine::Engine>(config);
      engine::SceneManager::AddToBuild("Boot", {});
      instance->Boot();
    }
    ~Holder() {
      instance.reset();
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
    std::unique_ptr<engine::Engine> instance;
  } holder;
  return *holder.instance;
}

template <class Record>
void CheckRoundTrip(const Record& record) {
  Record again;
  again.FromBytes(record.ToBytes());
  if (again.ToJson(true) != record.ToJson(true)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::Engine& engine = TheEngine();
  const std::span<const std::uint8_t> input(data, size);
  try {
    if (const auto info = Main::AMComm::PackAppInfo::CreateFromBytes(input)) CheckRoundTrip(*info);
    if (const auto preference = Main::AMComm::AppPreference::CreateFromBytes(input)) {
      CheckRoundTrip(*preference);
      if (engine.Preferences().GetString("SDK") != preference->sdk.value_or("")) std::abort();
      if (engine.Preferences().GetString("CHANNEL") != preference->channel.value_or("")) std::abort();
    }
  } catch (...) {
    std::abort();
  }
  return 0;
}
