// A module with no registration function of its own; the one in its dependency must not count.
#include <cstdint>

#include "runtime/ModuleBuilder.h"

extern "C" std::int32_t rt_registering_library_answer();

// Calls into the dependency, so the link to it is kept.
extern "C" TESSERA_MODULE_EXPORT std::int32_t rt_registration_in_dependency_answer() {
  return rt_registering_library_answer();
}
