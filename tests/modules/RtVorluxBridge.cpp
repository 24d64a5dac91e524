// A stand-in for the reactive library's bridge module: the cancelable and unit types under both of
// the namespaces the instantiation anchors look for, the unit with a parameterless constructor.
#include "runtime/Runtime.h"

namespace {
struct Unit {};
}  // namespace

TESSERA_MODULE("RtVorluxBridge", "RtVorluxBridge, Version=1.0.0") {
  module.Type("Vorlux.ICancelable");
  module.Type("Vorlux.Unit").DefaultConstructor<Unit>();
  module.Type("VorluxExport.ICancelable");
  module.Type("VorluxExport.Unit").DefaultConstructor<Unit>();
}
