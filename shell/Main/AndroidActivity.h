// Activity calls: a named method on the app's current Android activity, through a fresh proxy of
// the engine's player class each time (nothing is cached between operations).
#pragma once

#include <string_view>
#include <utility>

#include "Main/InternalExport.h"
#include "engine/java/JavaBridge.h"

class LAUNCHER_SHELL_INTERNAL_API AndroidActivity {
 public:
  /// Calls the activity's method of that name with the arguments, expecting no result. A missing
  /// activity raises a null-reference error; Java's errors pass to the caller.
  template <class... A>
  static void Call(std::string_view method, A&&... arguments) {
    engine::java::JavaClass player(engine::java::kPlayerClassName);
    const auto activity = player.GetStatic<engine::java::JavaObject>("currentActivity");
    activity.Call<void>(method, std::forward<A>(arguments)...);
  }
};
