/*
 * Registers built-in modules and looks them up again by module and type name. One is declared with
 * TESSERA_BUILTIN_MODULE and is there before main; the tests add the others through
 * RegisterBuiltInModule, whose declare function fills a ModuleBuilder. Nothing here removes a
 * module again, so the tests share one growing list and compare its size with the count they took
 * at their start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/Runtime.h"

namespace {

std::string Echo(std::string_view text) { return "echo: " + std::string(text); }
// The storage behind the echoCalls fields declared below. Echo does not change it; it changes when
// a test sets the field.
std::int32_t echoCalls = 0;

}  // namespace

// Registered while the program is initialised, as the shell registers its classes.
TESSERA_BUILTIN_MODULE("RtBuiltIn", "RtBuiltIn, Version=0.0.1") {
  // Both members are passed by address, so the field reads and writes the variable itself.
  module.Type("Tests.BuiltIn.Echo").Method("Echo", &Echo).Field("echoCalls", &echoCalls);
}

namespace runtime {
namespace {

using ::testing::ThrowsMessage;

TEST(RegistryTest, ABuiltInModuleIsRegisteredBeforeMainAndFoundLikeALoadedOne) {
  const Module* builtIn = FindModule("RtBuiltIn");
  ASSERT_NE(builtIn, nullptr);
  EXPECT_TRUE(builtIn->IsBuiltIn());
  EXPECT_EQ(builtIn->FullName(), "RtBuiltIn, Version=0.0.1");
  const std::vector<const Module*> modules = LoadedModules();
  EXPECT_NE(std::find(modules.begin(), modules.end(), builtIn), modules.end());

  const Type* echo = FindType("Tests.BuiltIn.Echo");
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(&echo->DeclaringModule(), builtIn);
  EXPECT_EQ(echo->GetMethod("Echo")->InvokeWithText({"hi"}), Value("echo: hi"));
  // Writes through the field and reads the variable directly, which shows that the field is no
  // copy.
  echo->GetField("echoCalls")->Set(Value(5));
  EXPECT_EQ(echoCalls, 5);
}

// Both functions declare Tests.Shared.Thing, with different members, to make the two modules
// compete for one name. Tests.Second.Only has no rival and shows that the search goes on to the
// later module.
void DeclareFirst(ModuleBuilder& module) { module.Type("Tests.Shared.Thing").Field("echoCalls", &echoCalls); }
void DeclareSecond(ModuleBuilder& module) {
  module.Type("Tests.Shared.Thing").Method("Echo", &Echo);
  module.Type("Tests.Second.Only");
}

TEST(RegistryTest, ModulesKeepTheirOrderAndTheFirstOneWithATypeWins) {
  // Taken first because the list already holds RtBuiltIn and perhaps more; the two new modules
  // must then sit at the indexes before and before + 1.
  const std::size_t before = LoadedModules().size();
  const Module& first = RegisterBuiltInModule("RtOrderFirst", "", &DeclareFirst);
  const Module& second = RegisterBuiltInModule("RtOrderSecond", "RtOrderSecond, Version=2.0", &DeclareSecond);

  const std::vector<const Module*> modules = LoadedModules();
  ASSERT_EQ(modules.size(), before + 2);
  EXPECT_EQ(modules[before], &first);
  EXPECT_EQ(modules[before + 1], &second);
  EXPECT_EQ(first.FullName(), "RtOrderFirst");  // no full name given: the simple name stands in

  // By module name rather than address: a repeated run registers both modules once more.
  const Type* shared = FindType("Tests.Shared.Thing");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->DeclaringModule().SimpleName(), "RtOrderFirst");
  // The second module keeps its own type of that name: hidden from FindType, but still reached
  // through the module.
  EXPECT_NE(shared, second.GetType("Tests.Shared.Thing"));
  ASSERT_NE(FindType("Tests.Second.Only"), nullptr);
  EXPECT_EQ(FindType("Tests.Second.Only")->DeclaringModule().SimpleName(), "RtOrderSecond");
  EXPECT_EQ(FindType("Tests.Missing"), nullptr);
  ASSERT_NE(FindModule("RtOrderSecond"), nullptr);
  EXPECT_EQ(FindModule("RtOrderSecond")->FullName(), "RtOrderSecond, Version=2.0");
  // Module names are matched with regard to case.
  EXPECT_EQ(FindModule("rtordersecond"), nullptr);
}

void DeclareReopened(ModuleBuilder& module) {
  module.Type("Tests.Reopened").Method("Echo", &Echo);
  module.Type("Tests.Reopened").Field("echoCalls", &echoCalls);
}

TEST(RegistryTest, DeclaringATypeAgainAddsToIt) {
  const Module& module = RegisterBuiltInModule("RtReopened", "", &DeclareReopened);
  // One type, not two: the second Type call with the same name went on with the first one's
  // description, so both members are found on it.
  ASSERT_EQ(module.Types().size(), 1u);
  EXPECT_NE(module.Types()[0]->GetMethod("Echo"), nullptr);
  EXPECT_NE(module.Types()[0]->GetField("echoCalls"), nullptr);
}

// Each attempt must throw and leave no trace, including those that fail after a valid part was
// declared: "Tests.Bad" is a proper type name, and only its method "A.B" is refused.
TEST(RegistryTest, AFailedRegistrationRegistersNothing) {
  const std::size_t before = LoadedModules().size();
  struct Case {
    const char* what;
    DeclareFunction declare;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"empty type name", [](ModuleBuilder& m) { m.Type(""); }, "'' is not a type's full name. (Parameter 'fullName')"},
      {"empty namespace part", [](ModuleBuilder& m) { m.Type("Tests..Thing"); },
       "'Tests..Thing' is not a type's full name. (Parameter 'fullName')"},
      {"dotted member name", [](ModuleBuilder& m) { m.Type("Tests.Bad").Method("A.B", &Echo); },
       "'A.B' is not a member name. (Parameter 'name')"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { RegisterBuiltInModule("RtRefused", "", c.declare); },
                ThrowsMessage<engine::ArgumentOutOfRangeError>(c.text))
        << c.what;
  }
  // The first "f" is valid; the repeated name is what fails, even though both refer to the same
  // variable.
  const DeclareFunction fieldTwice = [](ModuleBuilder& m) {
    m.Type("T").Field("f", &echoCalls).Field("f", &echoCalls);
  };
  EXPECT_THAT([&] { RegisterBuiltInModule("RtRefused", "", fieldTwice); },
              ThrowsMessage<engine::Error>("Field 'T.f' is declared twice."));
  // DeclareFirst succeeds in the test above, so the empty simple name is the one reason left for
  // the refusal.
  EXPECT_THAT([] { RegisterBuiltInModule("", "", &DeclareFirst); },
              ThrowsMessage<engine::ArgumentOutOfRangeError>(
                  "A module's simple name cannot be empty. (Parameter 'simpleName')"));
  EXPECT_THAT([] { RegisterBuiltInModule("RtRefused", "", nullptr); },
              ThrowsMessage<engine::ArgumentNullError>("Value cannot be null. (Parameter 'declare')"));
  // Checked once after all the attempts, so a module left behind by one of them would show here.
  // The name lookup covers those that used "RtRefused", the count also the one with the empty
  // name.
  EXPECT_EQ(LoadedModules().size(), before);
  EXPECT_EQ(FindModule("RtRefused"), nullptr);
}

}  // namespace
}  // namespace runtime
