// Threaded: a stack's text asked for on another thread
// Stack texts as a reader meets them: names written short, the engine's own frames folded, and a
// stack that is only captured until someone asks for its text.
#include "engine/StackText.h"

#include <gmock/gmock.h>

#include <thread>

#include "EngineFixture.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"

using namespace engine;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing_support::EngineTest;

namespace {

TEST(ReadableName, WritesNamesAsTheirAuthorsWouldHave) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"_ZN6engine3Log4InfoESt17basic_string_viewIcSt11char_traitsIcEE", "engine::Log::Info(std::string_view)"},
      {"_Z3BarRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE", "Bar(std::string const&)"},
      {"_Z3FooRKSt6vectorIiSaIiEE", "Foo(std::vector<int> const&)"},
      {"_Z3BazRKSt3mapINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiSt4lessIS5_ESaISt4pairIKS5_iEEE",
       "Baz(std::map<std::string, int> const&)"},
      {"_Z1fSt10unique_ptrIiSt14default_deleteIiEE", "f(std::unique_ptr<int>)"},
      {"_ZStlsISt11char_traitsIcEERSt13basic_ostreamIcT_ES5_PKc",
       "std::ostream& std::operator<< <std::char_traits<char>>(std::ostream&, char const*)"},
      {"_ZN4Deep5InnerEi.cold", "Deep::Inner(int)"},
      {"_ZN4Main14ForgetEndedRunB8internalEv", "Main::ForgetEndedRun()"},  // the internal export's tag
      // A lambda with template parameters, as another compiler mangles it: this toolchain's
      // demangler refuses it, so the enclosing function is named.
      {"_ZZN7runtime6detail14FunctionTraitsIFvvEE6InvokeEPS2_PKNS_5ValueEENKUlTpTnmSt16integer_sequenceImJXspT_EEEE_"
       "clIJEEES5_S9_",
       "runtime::detail::FunctionTraits<void ()>::Invoke(void (*)(), runtime::Value const*)::{lambda}"},
      {"memcpy@GLIBC_2.14", "memcpy"},
      {"_ZZxxEyy", "_ZZxxEyy"},  // a local entity of nothing that demangles: as it was written
      {"main", "main"},
  };
  for (const auto& [mangled, readable] : cases) EXPECT_EQ(ReadableName(mangled), readable) << mangled;
}

[[gnu::noinline]] StackTrace CaptureHere() { return StackTrace::Capture(); }

TEST(StackTrace, KeepsAddressesUntilItsTextIsAskedForThenNamesThemOnce) {
  const StackTrace stack = CaptureHere();
  ASSERT_FALSE(stack.Frames().empty());
  const StackTrace copy = stack;  // shares the frames and the text
  std::string fromAnotherThread;
  std::thread([&] { fromAnotherThread = copy.Text(); }).join();
  EXPECT_THAT(stack.Text(), StartsWith("(anonymous namespace)::CaptureHere() in engine_tests at StackTextTest.cpp:"));
  EXPECT_EQ(&stack.Text(), &copy.Text());
  EXPECT_EQ(fromAnotherThread, stack.Text());
  EXPECT_THAT(stack.Text(), MatchesRegex("(.*\n)*… [0-9]+ frames of the host\n"));
  EXPECT_TRUE(StackTrace().Text().empty());
  EXPECT_EQ(StackTrace::FromText("given\n").Text(), "given\n");
}

volatile int capturesThere = 0;
// Not the same code as CaptureHere, which the compiler would make one function with it.
[[gnu::noinline]] StackTrace CaptureThere() {
  capturesThere = capturesThere + 1;
  return StackTrace::Capture();
}

// Built without a frame pointer: a walk of the frame-pointer chain passes over its frame.
#ifdef __clang__
[[gnu::noinline]] StackTrace ThroughFramelessCode(StackTrace (*capture)()) {
#else
[[gnu::noinline, gnu::optimize("omit-frame-pointer")]] StackTrace ThroughFramelessCode(StackTrace (*capture)()) {
#endif
  StackTrace stack = capture();
  asm volatile("" ::: "memory");
  return stack;
}

TEST(StackTrace, EveryCaptureFromAPlaceHasThatPlacesFramesThoseWithoutFramePointersIncluded) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_THAT(CaptureHere().Text(), StartsWith("(anonymous namespace)::CaptureHere() "));
    EXPECT_THAT(CaptureThere().Text(), StartsWith("(anonymous namespace)::CaptureThere() "));
    const std::string through = ThroughFramelessCode(&CaptureThere).Text();
    EXPECT_THAT(through, StartsWith("(anonymous namespace)::CaptureThere() ")) << through;
    EXPECT_THAT(through, HasSubstr("\n(anonymous namespace)::ThroughFramelessCode(")) << through;
  }
}

[[gnu::noinline]] std::string TextHere() { return Log::CaptureStackText() + std::string(); }

[[gnu::noinline]] void LogUnthrown() {
  Log::Exception(Error("made, never thrown"));
  capturesThere = capturesThere + 1;
}

TEST(StackTrace, AStackThatCannotBeTheThrowsStartsAtItsCaller) {
  EXPECT_THAT(TextHere(), StartsWith("(anonymous namespace)::TextHere() "));
  testing_support::LogRecorder log;
  LogUnthrown();
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].condition, "Error: made, never thrown");
  EXPECT_THAT(log.entries[0].stack, StartsWith("(anonymous namespace)::LogUnthrown() ")) << log.entries[0].stack;
}

/// Logs from its per-frame callback at each level, as a game's component does (not as its last
/// act, which would let the call replace the callback's frame).
class Logger : public ComponentOf<Logger> {
 public:
  int updates = 0;
  void Update() override {
    Log::Info("from a component");
    Log::Warning("from a component");
    Log::Error("from a component");
    ++updates;
  }
};

using EngineFrameStack = EngineTest;

TEST_F(EngineFrameStack, AComponentsEntryEndsAtItsCallbackWithTheEnginesFramesFolded) {
  SceneObject::Create("Logging").AddComponent<Logger>();
  Step();
  ASSERT_EQ(log.entries.size(), 3u);
  for (const auto& entry : log.entries) {
    SCOPED_TRACE(LogTypeName(entry.type));
    EXPECT_EQ(entry.condition, "from a component");
    EXPECT_THAT(entry.stack,
                StartsWith("(anonymous namespace)::Logger::Update() in engine_tests at StackTextTest.cpp:"));
    // The component's frame, then the fold: the frame loop, the test that stepped it and below.
    EXPECT_THAT(entry.stack, MatchesRegex("[^\n]*\n… [0-9]+ frames of the engine\n")) << entry.stack;
  }
}

}  // namespace
