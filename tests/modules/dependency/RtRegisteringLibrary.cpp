// A plain shared library, not a module, that exports a working registration function. A module
// that links it finds that function through dlsym without having one of its own.
#include <cstdint>

#include "runtime/Runtime.h"

extern "C" TESSERA_MODULE_EXPORT std::int32_t rt_registering_library_answer() { return 42; }

TESSERA_MODULE("RtRegisteringLibrary", "RtRegisteringLibrary, Version=1.0.0") {
  module.Type("Borrowed.Registration").Method("Answer", &rt_registering_library_answer);
}
