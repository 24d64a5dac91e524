// A well-formed shared object that is not a module: it exports no registration function.
#include "runtime/ModuleBuilder.h"

extern "C" TESSERA_MODULE_EXPORT int rt_no_registration_answer() { return 42; }
