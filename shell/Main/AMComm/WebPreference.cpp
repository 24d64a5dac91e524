#include "Main/AMComm/WebPreference.h"

#include <string>

#include "engine/RunSetting.h"

namespace Main::AMComm {

std::shared_ptr<WebPreference> WebPreference::runtime;

namespace {
// The record in force for the ended run's game.
engine::RunStateHook forgetRecord(
    "WebPreference::runtime", WebPreference::runtime, [] { WebPreference::runtime.reset(); },
    [] { return !WebPreference::runtime; }, [] { WebPreference::runtime = std::make_shared<WebPreference>(); });
}  // namespace

void WebPreference::FromJson(std::string_view json) {
  try {
    SuperJsonObject::FromJson(json);
  } catch (const std::exception& error) {
    // The reader's error is folded into the message, not attached.
    std::string message = "这个不是json的格式:";
    message.append(json).append("\nexception=").append(error.what());
    throw engine::Error(message);
  }
}

}  // namespace Main::AMComm
