// Direction of a scene transition, shared by the blocks, the orders, the setup and the controller.
#pragma once

#include <cstdint>

/// `In` uncovers the screen (curves played from 1 to 0); `Out` covers it (from 0 to 1).
enum class TransitionType : std::int32_t { In = 0, Out = 1 };
