#include "Main/AMComm/AppPreference.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/RunSetting.h"

namespace Main::AMComm {

std::shared_ptr<AppPreference> AppPreference::runtime;

namespace {
// The record in force for the ended run's game.
engine::RunStateHook forgetRecord(
    "AppPreference::runtime", AppPreference::runtime, [] { AppPreference::runtime.reset(); },
    [] { return !AppPreference::runtime; }, [] { AppPreference::runtime = std::make_shared<AppPreference>(); });
}  // namespace

std::unique_ptr<AppPreference> AppPreference::CreateFromBytes(engine::BytesArg bs) {
  auto record = std::make_unique<AppPreference>();
  if (!bs) return nullptr;
  try {
    // Reading comes before both writes, so bytes that fail to parse leave the stored preferences
    // as they were.
    record->FromBytes(bs);
    // A field without a value is stored as the empty text.
    engine::PreferenceStore& preferences = engine::Engine::Current().Preferences();
    preferences.SetString("SDK", record->sdk.value_or(""));
    preferences.SetString("CHANNEL", record->channel.value_or(""));
    return record;
  } catch (const std::exception& error) {
    engine::Log::Exception(error);
    return nullptr;
  }
}

}  // namespace Main::AMComm
