// Callbacks into game code, whose errors must not end the frame.
#pragma once

#include <exception>

#include "engine/Log.h"

namespace engine {

/// Runs a component callback; an error escaping it is logged and the frame goes on.
template <class F>
void Guarded(F&& callback) {
  try {
    callback();
  } catch (...) {
    Log::Unhandled(std::current_exception());
  }
}

}  // namespace engine
