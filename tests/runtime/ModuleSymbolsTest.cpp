// Stack texts of exceptions thrown inside a module loaded from bytes: the throw's own stack, its
// frames named by the module's name and its own functions.
#include "runtime/ModuleSymbols.h"

#include <elf.h>
#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "EngineFixture.h"
#include "engine/Log.h"
#include "engine/StackText.h"
#include "runtime/Runtime.h"

namespace runtime {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadModule(const std::string& name) {
  std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto end = std::min(text.find('\n', begin), text.size());
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

/// The position of the first line that contains `part`, or -1.
int LineWith(const std::vector<std::string>& lines, std::string_view part) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

class ModuleStackText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const Bytes bytes = ReadModule("RtDeepThrow.so");
    if (FindModule("RtDeepThrow") == nullptr) LoadModule(bytes);
  }
  const Type& Thrower() { return *FindType("Deep.Thrower"); }

  testing_support::TempDir dir;
  engine::Engine engine{[this] {
    engine::EngineConfig config;
    config.appFolder = dir.Path();
    return config;
  }()};
  testing_support::LogRecorder log;
};

TEST_F(ModuleStackText, AnExceptionLoggedFarFromItsThrowShowsTheModulesFramesInnermostFirst) {
  // Caught here, two libraries away from the throw, as the frame loop catches a game's failure;
  // once as the engine's error type and once as an unhandled error (the path of routines and tasks).
  try {
    Thrower().GetMethod("Run")->Invoke(nullptr, {1});
    FAIL() << "Run did not throw";
  } catch (const std::exception& error) {
    engine::Log::Exception(error);
    engine::Log::Unhandled(std::current_exception());
  }
  ASSERT_EQ(log.entries.size(), 2u);
  for (const auto& entry : log.entries) {
    EXPECT_EQ(entry.condition, "Error: thrown three calls deep");
    const std::vector<std::string> lines = Lines(entry.stack);
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), StartsWith("Deep::Inner(int)")) << entry.stack;  // maybe its cold part
    EXPECT_THAT(lines.front(), HasSubstr(" in module RtDeepThrow")) << entry.stack;
    const int middle = LineWith(lines, "Deep::Middle(int) +0x");
    const int outer = LineWith(lines, "Deep::Outer(int) +0x");
    EXPECT_EQ(middle, 1) << entry.stack;
    EXPECT_EQ(outer, 2) << entry.stack;
    // Frames outside the module: the library and the function, with the file and line of this
    // test's build (it carries debug information); none reads as a descriptor's path.
    EXPECT_GT(LineWith(lines, "in libtessera_runtime.so"), outer) << entry.stack;
    EXPECT_GT(LineWith(lines, "ModuleSymbolsTest.cpp:"), outer) << entry.stack;
    EXPECT_EQ(LineWith(lines, "/proc/self/fd"), -1) << entry.stack;
    EXPECT_EQ(LineWith(lines, "engine::Log::"), -1) << "the throw's stack has no logging frames";
  }
}

TEST_F(ModuleStackText, ThrowsInsideTheStandardLibraryAndOnAnotherThreadKeepTheirStacks) {
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      Thrower().GetMethod("ReadPast")->Invoke(nullptr, {3});
    } catch (...) {
      error = std::current_exception();
    }
  });
  worker.join();
  ASSERT_TRUE(error);
  // Later throws and catches on this thread leave that stack alone.
  for (int i = 0; i < 10; ++i) EXPECT_THROW(Thrower().GetMethod("Run")->Invoke(nullptr, {1}), std::exception);
  engine::Log::Unhandled(error);
  ASSERT_EQ(log.entries.size(), 1u);
  const std::vector<std::string> lines = Lines(log.entries[0].stack);
  const int readPast = LineWith(lines, "Deep::ReadPast(");
  EXPECT_GE(readPast, 0) << log.entries[0].stack;
  EXPECT_EQ(LineWith(lines, "Deep::CheckedRead(int) +0x"), readPast + 1) << log.entries[0].stack;
  EXPECT_EQ(LineWith(lines, "Deep::Inner"), -1) << "not the stack of a later throw";
}

TEST(ModuleSymbols, ImagesWithoutUsableTablesGiveNoSymbolsAndNoExtent) {
  const Bytes bytes = ReadModule("RtDeepThrow.so");
  ASSERT_FALSE(bytes.empty());
  const auto symbols = FunctionSymbols(bytes, 0x1000);
  EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(), [](const engine::CodeSymbol& s) {
    return s.name == "_ZN4Deep5InnerEi" && s.address > 0x1000 && s.size > 0;
  }));
  const ImageExtent extent = LoadedExtent(bytes);
  EXPECT_LT(extent.begin, extent.end);
  // Every truncation: never a read past the end, at most the symbols of what is left.
  for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{64}, bytes.size() / 2, bytes.size() - 1}) {
    const std::span<const std::uint8_t> cut(bytes.data(), size);
    EXPECT_LE(FunctionSymbols(cut, 0).size(), symbols.size()) << size;
    LoadedExtent(cut);
  }
  Bytes noSections = bytes;
  reinterpret_cast<Elf64_Ehdr*>(noSections.data())->e_shoff = noSections.size() + 8;
  EXPECT_TRUE(FunctionSymbols(noSections, 0).empty());
}

}  // namespace
}  // namespace runtime
