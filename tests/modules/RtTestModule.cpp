// The module the runtime tests load from bytes: types with and without a namespace, overloads,
// fields of every kind, methods that throw, and a type with a parameterless constructor.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Errors.h"
#include "runtime/Runtime.h"

namespace {

// Holds plain static functions and fields, which the registration block at the end binds to the
// text names the runtime looks them up by. Those names are independent of the C++ scope: StartGame
// sits in an unnamed namespace here and is registered without one. The counters are static data of
// the module, so their values carry over from one call to the next.
struct StartGame {
  static inline std::int32_t goCalls = 0;
  static void StartGameGo() { ++goCalls; }
};

}  // namespace

namespace Quillfen::Tests {

struct Calculator {
  static std::int32_t Add(std::int32_t a, std::int32_t b) { return a + b; }
  static double Add(double a, double b) { return a + b; }
  // The view is copied into a string first because the standard library long had no + for a string
  // and a view.
  static std::string Add(const std::string& a, std::string_view b) { return a + std::string(b); }
  // One parameter of every supported type, so that a text call converts each of them.
  static std::string Describe(bool flag, std::int32_t i32, std::int64_t i64, std::uint32_t u32, float f, double d,
                              std::string s) {
    // Flags are written as words and to_string gives floating values six decimals: true, 1, 2, 3,
    // 0.5, 0.25 and "x" give "true|1|2|3|0.500000|0.250000|x".
    return std::string(flag ? "true" : "false") + "|" + std::to_string(i32) + "|" + std::to_string(i64) + "|" +
           std::to_string(u32) + "|" + std::to_string(f) + "|" + std::to_string(d) + "|" + s;
  }
  // The view points at a literal, so it stays valid after the return.
  static std::string_view Greeting() noexcept { return "hello"; }
};

struct Counter {
  static inline std::int32_t count = 0;
  static inline std::string label = "start";
  static inline double ratio = 0.5;
  // The one const field here, where the others can be written.
  static inline const std::int32_t limit = 10;
  static std::int32_t Increment() { return ++count; }
  static std::string Label() { return label; }
  static void Fail(std::string message) { throw engine::ArgumentOutOfRangeError("message", message); }
  static void FailNull() { throw engine::NullReferenceError(); }
  // Throws a standard exception, unlike the two above, which throw the engine's own types.
  static std::int32_t FailPlain(std::int32_t code) { throw std::logic_error("plain failure " + std::to_string(code)); }
};

// The constructor and destructor move live up and down, so a test can see whether an instance made
// through the runtime was destroyed.
struct Widget {
  static inline std::int32_t live = 0;
  Widget() { ++live; }
  ~Widget() { --live; }
};

}  // namespace Quillfen::Tests

TESSERA_MODULE("RtTestModule", "RtTestModule, Version=1.2.3") {
  using namespace Quillfen::Tests;
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo).Field("goCalls", &StartGame::goCalls);
  // Add is overloaded, so its address alone is ambiguous; the signature given to Method selects
  // the function.
  module.Type("Quillfen.Tests.Calculator")
      .Method<std::int32_t(std::int32_t, std::int32_t)>("Add", &Calculator::Add)
      .Method<double(double, double)>("Add", &Calculator::Add)
      .Method<std::string(const std::string&, std::string_view)>("Add", &Calculator::Add)
      .Method("Describe", &Calculator::Describe)
      .Method("Greeting", &Calculator::Greeting);
  module.Type("Quillfen.Tests.Counter")
      .Field("count", &Counter::count)
      .Field("label", &Counter::label)
      .Field("ratio", &Counter::ratio)
      .Field("limit", &Counter::limit)
      .Method("Increment", &Counter::Increment)
      .Method("Label", &Counter::Label)
      .Method("Fail", &Counter::Fail)
      .Method("FailNull", &Counter::FailNull)
      .Method("FailPlain", &Counter::FailPlain);
  module.Type("Quillfen.Tests.Widget").DefaultConstructor<Widget>().Field("live", &Widget::live);
}
