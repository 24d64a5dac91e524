// What a loaded game reaches by name: the console's and the facade's class-wide members.
#include <gtest/gtest.h>

#include "Debuger/ZelvaneDebuger.h"
#include "runtime/Runtime.h"

namespace {

// Calls the facade through the runtime's type table and compares with direct C++ calls, so both
// must act on the same switch.
TEST(DebugerModule, TheFacadeAndItsSwitchAreReachableByName) {
  const runtime::Type* facade = runtime::FindType("Zelvane.Debuger.ZelvaneDebuger");
  ASSERT_NE(facade, nullptr);
  // The switch is class-wide, so its value is kept and put back below. Setting the opposite proves
  // that the call had an effect.
  const bool before = Zelvane::Debuger::ZelvaneDebuger::EnableLog();
  facade->GetMethod("set_EnableLog")->InvokeWithText({before ? "false" : "true"});
  EXPECT_EQ(Zelvane::Debuger::ZelvaneDebuger::EnableLog(), !before);
  EXPECT_EQ(facade->GetMethod("get_EnableLog")->Invoke(nullptr, {}), runtime::Value(!before));
  facade->GetMethod("set_EnableLog")->Invoke(nullptr, {runtime::Value(before)});

  // A look-up by name alone cannot choose between overloads, so callers must give the parameter
  // types.
  EXPECT_THROW((void)facade->GetMethod("Log"), engine::AmbiguousMatchError) << "two overloads";
  EXPECT_NE(facade->GetMethod("Log", {runtime::TypeCode::String}), nullptr);
  EXPECT_NE(facade->GetMethod("Log", {runtime::TypeCode::String, runtime::TypeCode::String}), nullptr);
  EXPECT_NE(runtime::FindType("Zelvane.Debuger.Console"), nullptr);
}

}  // namespace
