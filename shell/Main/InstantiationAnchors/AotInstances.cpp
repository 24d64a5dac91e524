// The shell's copies of the anchored generic instances.
#define TESSERA_AOT_DEFINE
#include "Main/InstantiationAnchors/AotInstances.h"
#include "runtime/Field.h"
