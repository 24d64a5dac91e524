/*
 * Stands in for a user-account plugin on a platform without one: calls log a line and return
 * nothing, an empty text or false. No state is kept beyond the lazily made instance, so isLogined
 * stays false after a login.
 */
#include "Main/AnySdkScript/GameUser.h"

#include "engine/Log.h"

namespace game {
namespace {
void NotSupported() { engine::Log::Info("This platform does not support!"); }
}  // namespace

std::unique_ptr<GameUser> GameUser::_instance;

GameUser& GameUser::getInstance() {
  // Only the first call finds the pointer empty and allocates; later calls return the same object,
  // so references stay valid while `_instance` holds it.
  if (!_instance) _instance = std::make_unique<GameUser>();
  return *_instance;
}

void GameUser::login() { NotSupported(); }
void GameUser::login(const std::string&, const std::string&) { NotSupported(); }
void GameUser::login(const std::map<std::string, std::string>&) { NotSupported(); }

std::string GameUser::getUserID() {
  NotSupported();
  return {};
}

bool GameUser::isLogined() {
  NotSupported();
  return false;
}

bool GameUser::isFunctionSupported(const std::string&) {
  NotSupported();
  return false;
}

void GameUser::setDebugMode(bool) { NotSupported(); }
void GameUser::setListener(engine::Component*, const std::string&) { NotSupported(); }

std::string GameUser::getPluginId() {
  NotSupported();
  return {};
}

std::string GameUser::getPluginVersion() {
  NotSupported();
  return {};
}

std::string GameUser::getSDKVersion() {
  NotSupported();
  return {};
}

void GameUser::callFuncWithParam(const std::string&) { engine::Log::Error("不是 any sdk"); }

}  // namespace game
