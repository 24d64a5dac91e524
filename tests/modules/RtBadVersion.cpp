// A module built, as far as the loader can tell, against the next runtime version.
#include "runtime/ModuleBuilder.h"

extern "C" void tessera_module_register(const runtime::AbiStamp*, runtime::AbiStamp* moduleStamp,
                                        runtime::ModuleBuilder*) {
  *moduleStamp = runtime::CurrentAbiStamp();
  moduleStamp->version += 1;
}
