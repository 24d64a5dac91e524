// A module whose registration throws halfway: it declares one overload twice.
#include <cstdint>

#include "runtime/Runtime.h"

namespace {
std::int32_t Twice(std::int32_t value) { return value * 2; }
}  // namespace

TESSERA_MODULE("RtFailingRegistration", "RtFailingRegistration, Version=1.0.0") {
  module.Type("Failing.Twice").Method("Twice", &Twice).Method("Twice", &Twice);
}
