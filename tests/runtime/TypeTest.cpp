// Types, methods and fields of a module loaded from bytes. Each test loads a copy of its own, so
// that the module's variables start from their initial values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "runtime/Runtime.h"

namespace runtime {
namespace {

using ::testing::ThrowsMessage;

constexpr const char* kCalculator = "Quillfen.Tests.Calculator";
constexpr const char* kCounter = "Quillfen.Tests.Counter";
// Quoted name of the overload as conversion errors print it: the full method name followed by the
// parameter types. The positions run from 0 (bool) to 6 (string) and match the index those
// messages give.
constexpr const char* kDescribe =
    "'Quillfen.Tests.Calculator.Describe(bool, int32, int64, uint32, float, double, string)'";

// The lookup helpers return references and throw on a missing name, since the ASSERT macros cannot
// be used in functions that return a value. The test then fails with the name that was not found
// instead of going on with a null pointer.
class TypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/RtTestModule.so", std::ios::binary);
    // istreambuf_iterator copies every byte; istream_iterator would skip those that look like
    // white space. The buffer is gone when SetUp returns, while the module stays in use for the
    // whole test.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    module_ = &LoadModule(bytes);
  }

  const Type& TypeNamed(std::string_view fullName) const {
    const Type* type = module_->GetType(fullName);
    if (type == nullptr) throw std::logic_error("no type " + std::string(fullName));
    return *type;
  }
  // Looks up by name alone, so it suits only names with one overload. For "Add" GetMethod throws
  // AmbiguousMatchError, which is why tests of Add pass the parameter types themselves.
  const Method& MethodNamed(std::string_view type, std::string_view name) const {
    const Method* method = TypeNamed(type).GetMethod(name);
    if (method == nullptr) throw std::logic_error("no method " + std::string(name));
    return *method;
  }
  const Field& FieldNamed(std::string_view type, std::string_view name) const {
    const Field* field = TypeNamed(type).GetField(name);
    if (field == nullptr) throw std::logic_error("no field " + std::string(name));
    return *field;
  }

  const Module* module_ = nullptr;
};

TEST_F(TypeTest, FindsTypesByTheirFullNameOnly) {
  struct Case {
    const char* fullName;
    const char* name;
    const char* space;
  };
  // One type outside any namespace, whose full name equals its short name, and one whose namespace
  // itself contains a dot: only the part after the last dot is the name.
  for (const Case& c : {Case{"StartGame", "StartGame", ""}, Case{kCalculator, "Calculator", "Quillfen.Tests"}}) {
    const Type* type = module_->GetType(c.fullName);
    ASSERT_NE(type, nullptr) << c.fullName;
    EXPECT_EQ(type->FullName(), c.fullName);
    EXPECT_EQ(type->Name(), c.name);
    EXPECT_EQ(type->Namespace(), c.space);
    EXPECT_EQ(&type->DeclaringModule(), module_);
  }
  // Near misses: the bare name, wrong case, part of the namespace, no text and a trailing dot.
  // Each gives null, not an exception.
  for (const char* missing : {"Calculator", "quillfen.tests.calculator", "Tests.Calculator", "", "StartGame."}) {
    EXPECT_EQ(module_->GetType(missing), nullptr) << missing;
  }
  EXPECT_EQ(TypeNamed(kCalculator).GetMethod("Missing"), nullptr);
  EXPECT_EQ(TypeNamed(kCalculator).GetField("Missing"), nullptr);
}

TEST_F(TypeTest, OverloadsAreFoundByTheirExactParameterTypes) {
  const Type& calculator = TypeNamed(kCalculator);
  EXPECT_EQ(calculator.GetMethods("Add").size(), 3u);
  // Asking by name alone throws when several overloads match, rather than picking one; Describe
  // has a single overload and is found.
  EXPECT_THAT([&] { calculator.GetMethod("Add"); },
              ThrowsMessage<engine::AmbiguousMatchError>("Ambiguous match found."));
  EXPECT_NE(calculator.GetMethod("Describe"), nullptr);

  const Method* ints = calculator.GetMethod("Add", {TypeCode::Int32, TypeCode::Int32});
  const Method* doubles = calculator.GetMethod("Add", {TypeCode::Double, TypeCode::Double});
  const Method* strings = calculator.GetMethod("Add", {TypeCode::String, TypeCode::String});
  ASSERT_TRUE(ints && doubles && strings);
  EXPECT_EQ(ints->Signature(), "int32 Add(int32, int32)");
  EXPECT_EQ(strings->ReturnType(), TypeCode::String);
  // The C++ type of each literal decides the argument's type code: 40 is Int32, 1.5 is Double and
  // "ab" is String, so each call fits its overload exactly.
  EXPECT_EQ(ints->Invoke(nullptr, {40, 2}), Value(42));
  EXPECT_EQ(doubles->Invoke(nullptr, {1.5, 2.25}), Value(3.75));
  EXPECT_EQ(strings->Invoke(nullptr, {"ab", "cd"}), Value("abcd"));

  // No conversion is tried in the lookup: a pair of Int64 finds neither the Int32 nor the Double
  // overload. One or three Int32 also match nothing.
  EXPECT_EQ(calculator.GetMethod("Add", {TypeCode::Int32}), nullptr);
  EXPECT_EQ(calculator.GetMethod("Add", {TypeCode::Int64, TypeCode::Int64}), nullptr);
  EXPECT_EQ(calculator.GetMethod("Add", {TypeCode::Int32, TypeCode::Int32, TypeCode::Int32}), nullptr);
}

TEST_F(TypeTest, InvokesMethodsWithoutArguments) {
  // A method that returns nothing yields the empty Value, whose type is Void. Empty braces and an
  // explicit empty span must act alike, and goCalls at 2 shows that both calls reached the method.
  EXPECT_EQ(MethodNamed("StartGame", "StartGameGo").Invoke(nullptr, {}), Value());
  EXPECT_EQ(MethodNamed("StartGame", "StartGameGo").Invoke(nullptr, std::span<const Value>()), Value());
  EXPECT_EQ(FieldNamed("StartGame", "goCalls").Get(), Value(2));
  EXPECT_EQ(MethodNamed(kCalculator, "Greeting").Invoke(nullptr, {}), Value("hello"));
}

TEST_F(TypeTest, ConvertsTextArgumentsToEveryParameterType) {
  const Method& describe = MethodNamed(kCalculator, "Describe");
  // One text for each parameter type: "TRUE" is read without regard to case, 9000000000 needs 64
  // bits, 4294967295 is the largest uint32, and the last text keeps its space.
  EXPECT_EQ(describe.InvokeWithText({"TRUE", "-7", "9000000000", "4294967295", "1.5", "-2.25", "two words"}),
            Value("true|-7|9000000000|4294967295|1.500000|-2.250000|two words"));
  const Method* add = TypeNamed(kCalculator).GetMethod("Add", {TypeCode::Int32, TypeCode::Int32});
  EXPECT_EQ(add->InvokeWithText({"+40", "2"}), Value(42));
}

TEST_F(TypeTest, ATextThatDoesNotConvertNamesItsIndexAndText) {
  const Method& describe = MethodNamed(kCalculator, "Describe");
  // Every text here converts. Each case below spoils one of them, so the index in the error can
  // come only from that one.
  const std::vector<std::string> good = {"true", "1", "2", "3", "4.5", "5.5", "text"};
  struct Case {
    std::size_t index;
    const char* text;
    const char* type;
  };
  // 2147483648 is one past the int32 maximum, "-1" must not wrap round to a large uint32, and
  // "12abc" must not be read as 12. Index 6 has no case because a string parameter takes its text
  // as it is.
  const std::vector<Case> cases = {
      {0, "yes", "bool"},  {1, "2147483648", "int32"}, {1, "12abc", "int32"}, {2, "", "int64"},
      {3, "-1", "uint32"}, {4, "1,5", "float"},        {5, "abc", "double"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> texts = good;
    texts[c.index] = c.text;
    const std::string expected = "Argument " + std::to_string(c.index) + " of " + kDescribe + ": text '" + c.text +
                                 "' does not convert to " + c.type + ".";
    EXPECT_THAT([&] { describe.InvokeWithText(texts); }, ThrowsMessage<ArgumentTypeError>(expected));
  }
}

TEST_F(TypeTest, TheCalleesErrorPassesOnUnchanged) {
  try {
    MethodNamed(kCounter, "Fail").Invoke(nullptr, {"count must be positive"});
    FAIL() << "no error";
  } catch (const engine::Error& error) {
    // The catch clause would also accept a derived class, so typeid checks that the exact type
    // survived the call. FAIL returns from the test and throws nothing, so this handler cannot
    // swallow it.
    EXPECT_EQ(typeid(error), typeid(engine::ArgumentOutOfRangeError));
    EXPECT_STREQ(error.what(), "count must be positive (Parameter 'message')");
    EXPECT_STREQ(error.TypeName(), "ArgumentOutOfRangeError");
  }
  EXPECT_THAT([&] { MethodNamed(kCounter, "FailNull").Invoke(nullptr, {}); },
              ThrowsMessage<engine::NullReferenceError>("Object reference not set to an instance of an object."));
  // Not one of the engine's errors, and reached through a text call.
  try {
    MethodNamed(kCounter, "FailPlain").InvokeWithText({"7"});
    FAIL() << "no error";
  } catch (const std::exception& error) {
    // Compared exactly, because std::invalid_argument and others derive from std::logic_error and
    // would pass a looser check. The 7 in the message shows that the text was converted and passed
    // on.
    EXPECT_EQ(typeid(error), typeid(std::logic_error));
    EXPECT_STREQ(error.what(), "plain failure 7");
  }
}

TEST_F(TypeTest, AWrongArgumentCountOrTypeIsRefusedBeforeTheCall) {
  const Method& go = MethodNamed("StartGame", "StartGameGo");
  const Method& add = *TypeNamed(kCalculator).GetMethod("Add", {TypeCode::Int32, TypeCode::Int32});
  const auto countMismatch = ThrowsMessage<ParameterCountError>("Parameter count mismatch.");
  EXPECT_THAT([&] { go.Invoke(nullptr, {1}); }, countMismatch);
  // An empty text still counts as one argument, so a method without parameters refuses it.
  EXPECT_THAT([&] { go.InvokeWithText({""}); }, countMismatch);
  EXPECT_THAT([&] { add.Invoke(nullptr, {1}); }, countMismatch);
  EXPECT_THAT([&] { add.Invoke(nullptr, {1, 2, 3}); }, countMismatch);
  EXPECT_THAT([&] { add.InvokeWithText({"1"}); }, countMismatch);
  // Still at its initial 0: the two refused calls never ran the method.
  EXPECT_EQ(FieldNamed("StartGame", "goCalls").Get(), Value(0));

  EXPECT_THAT(
      [&] {
        // Invoke, unlike InvokeWithText, converts nothing: a 64-bit 2 is refused although it would
        // fit int32. The index in the message counts from zero.
        add.Invoke(nullptr, {1, std::int64_t{2}});
      },
      ThrowsMessage<ArgumentTypeError>(
          "Argument 1 of 'Quillfen.Tests.Calculator.Add(int32, int32)' has type int64, expected int32."));
  EXPECT_THAT(
      [&] {
        add.Invoke(nullptr, {Value(), 2});
      },
      ThrowsMessage<ArgumentTypeError>(
          "Argument 0 of 'Quillfen.Tests.Calculator.Add(int32, int32)' has type void, expected int32."));
}

TEST_F(TypeTest, FieldsReadAndWriteTheModulesOwnVariables) {
  const Field& count = FieldNamed(kCounter, "count");
  const Field& label = FieldNamed(kCounter, "label");
  const Field& ratio = FieldNamed(kCounter, "ratio");
  EXPECT_EQ(count.Type(), TypeCode::Int32);
  EXPECT_EQ(label.Type(), TypeCode::String);
  EXPECT_EQ(count.Get(), Value(0));

  // Checks both directions: the module's code sees the 41 written here, and its own increment to
  // 42 is seen by Get.
  count.Set(Value(41));
  EXPECT_EQ(MethodNamed(kCounter, "Increment").Invoke(nullptr, {}), Value(42));
  EXPECT_EQ(count.Get(), Value(42));
  label.Set(Value("changed"));
  EXPECT_EQ(MethodNamed(kCounter, "Label").Invoke(nullptr, {}), Value("changed"));
  // 0.125 is a power of two and exact in binary, so the comparison does not depend on rounding.
  ratio.SetFromText("0.125");
  EXPECT_EQ(ratio.Get(), Value(0.125));
  count.SetFromText("-3");
  EXPECT_EQ(count.Get(), Value(-3));

  // The two ways of writing fail with different messages: Set names the type of the value,
  // SetFromText quotes the text.
  EXPECT_THAT([&] { count.Set(Value("1")); },
              ThrowsMessage<ArgumentTypeError>("Field 'Quillfen.Tests.Counter.count' has type int32; a value of type "
                                               "string cannot be assigned to it."));
  EXPECT_THAT(
      [&] { count.SetFromText("3.5"); },
      ThrowsMessage<ArgumentTypeError>("Field 'Quillfen.Tests.Counter.count': text '3.5' does not convert to int32."));
  // Neither refused write touched the variable; it keeps the -3 set before them.
  EXPECT_EQ(count.Get(), Value(-3));
}

TEST_F(TypeTest, AConstFieldIsReadOnly) {
  const Field& limit = FieldNamed(kCounter, "limit");
  EXPECT_TRUE(limit.IsReadOnly());
  EXPECT_FALSE(FieldNamed(kCounter, "count").IsReadOnly());
  EXPECT_EQ(limit.Get(), Value(10));
  // Read-only comes first, before the text is looked at.
  for (auto write : {+[](const Field& f) { f.Set(Value(11)); }, +[](const Field& f) { f.SetFromText("11"); },
                     +[](const Field& f) { f.SetFromText("eleven"); }}) {
    try {
      write(limit);
      FAIL() << "no error";
    } catch (const engine::Error& error) {
      EXPECT_EQ(typeid(error), typeid(engine::Error));
      EXPECT_STREQ(error.what(), "Field 'Quillfen.Tests.Counter.limit' is read-only.");
    }
  }
  EXPECT_EQ(limit.Get(), Value(10));
}

TEST_F(TypeTest, CreatesInstancesOfTypesWithAParameterlessConstructor) {
  const Type& widget = TypeNamed("Quillfen.Tests.Widget");
  const Field& live = FieldNamed("Quillfen.Tests.Widget", "live");
  ASSERT_TRUE(widget.HasDefaultConstructor());
  // A shared_ptr<void> keeps the deleter it was created with, so releasing it can run the right
  // destructor though the static type is void. The live count goes from 2 to 1 after the first
  // release, while second still holds its own object.
  std::shared_ptr<void> first = widget.CreateInstance();
  std::shared_ptr<void> second = widget.CreateInstance();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(live.Get(), Value(2));
  first.reset();
  EXPECT_EQ(live.Get(), Value(1));  // destroyed by the module's own destructor

  EXPECT_FALSE(TypeNamed(kCounter).HasDefaultConstructor());
  EXPECT_THAT(
      [&] { TypeNamed(kCounter).CreateInstance(); },
      ThrowsMessage<engine::NotFoundError>("No parameterless constructor defined for type 'Quillfen.Tests.Counter'."));
}

}  // namespace
}  // namespace runtime
