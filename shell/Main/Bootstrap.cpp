// The native calling contract: each text argument is a fresh zero-terminated UTF-8 copy made with
// malloc (a missing text is a null pointer) and freed after the call; the returned pointer, when not
// null, is copied into the result and released with free.
#include "Main/Bootstrap.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Main/NativeEntryPoint.h"
#include "engine/App.h"
#include "engine/Log.h"
#include "engine/java/JavaBridge.h"

namespace {

constexpr const char* kLibrary = "libbootstrap.so";

using CText = std::unique_ptr<char, decltype(&std::free)>;

CText CopyForNative(engine::TextArg text) {
  if (!text) return {nullptr, &std::free};
  auto* copy = static_cast<char*>(std::malloc(text->size() + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text->data(), text->size());
  copy[text->size()] = '\0';
  return {copy, &std::free};
}

std::optional<std::string> TakeFromNative(char* result) {
  if (result == nullptr) return std::nullopt;
  const CText owned(result, &std::free);
  return std::string(owned.get());
}

NativeEntryPoint archAbi(kLibrary, "get_arch_abi");
NativeEntryPoint useDataDir(kLibrary, "use_data_dir");

// Android's constants for the restart.
constexpr std::int32_t kFlagActivitySingleTop = 0x20000000;
constexpr std::int32_t kFlagUpdateCurrent = 0x08000000;
constexpr std::int32_t kAlarmRtc = 1;
constexpr std::int64_t kRestartDelayMs = 1000;

}  // namespace

std::optional<std::string> Bootstrap::get_arch_abi() {
  auto function = archAbi.As<char* (*)()>();
  return TakeFromNative(function());
}

std::optional<std::string> Bootstrap::use_data_dir(engine::TextArg _data_path, engine::TextArg _apk_path) {
  auto function = useDataDir.As<char* (*)(const char*, const char*)>();
  const CText data = CopyForNative(_data_path);
  const CText apk = CopyForNative(_apk_path);
  return TakeFromNative(function(data.get(), apk.get()));
}

void Bootstrap::reboot_app() {
  using engine::java::JavaClass;
  using engine::java::JavaObject;
  // The player-class proxy is released last, however the steps end.
  const JavaClass player(engine::java::kPlayerClassName);
  const auto activity = player.GetStatic<JavaObject>("currentActivity");
  const auto packageManager = activity.Call<JavaObject>("getPackageManager");
  const auto intent = packageManager.Call<JavaObject>("getLaunchIntentForPackage", engine::App::Identifier());
  intent.Call<JavaObject>("setFlags", kFlagActivitySingleTop);
  const auto pendingIntent = JavaClass("android.app.PendingIntent")
                                 .CallStatic<JavaObject>("getActivity", activity, 0, intent, kFlagUpdateCurrent);
  const auto alarmManager = activity.Call<JavaObject>("getSystemService", "alarm");
  const auto now = JavaClass("java.lang.System").CallStatic<std::int64_t>("currentTimeMillis");
  const std::int64_t triggerAt = now + kRestartDelayMs;
  alarmManager.Call("set", kAlarmRtc, triggerAt, pendingIntent);
  engine::Log::Error("alarm_manager set time " + std::to_string(triggerAt));
  activity.Call("finish");
  const JavaClass process("android.os.Process");
  process.CallStatic("killProcess", process.CallStatic<std::int32_t>("myPid"));
}
