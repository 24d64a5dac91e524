// Which engine run the process is in. A process may create engines one after another (the tests
// do); singletons that must not come back within one run, but may in the next, compare this.
#pragma once

#include <cstdint>

#include "engine/Export.h"

namespace engine {

class TESSERA_ENGINE_API Session {
 public:
  /// A number distinct for every engine the process creates; raises a null-reference error without one.
  static std::uint64_t Id();
};

}  // namespace engine
