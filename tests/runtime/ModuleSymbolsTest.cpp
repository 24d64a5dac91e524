// Threaded: a module's exception thrown and read on another thread
// Stack texts of exceptions thrown inside a module loaded from bytes: the throw's own stack, its
// frames named by the module's name and its own functions.
#include "runtime/ModuleSymbols.h"

#include <elf.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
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

/// The number of the first line of the deep thrower's source that holds `text`.
int SourceLine(std::string_view text) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "modules" / "RtDeepThrow.cpp");
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.find(text) != std::string::npos) return number;
  }
  return -1;
}

class ModuleStackText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"RtDeepThrow", "RtDeepThrowBare"}) {
      if (FindModule(name) != nullptr) continue;
      static std::vector<Bytes> kept;  // a module's bytes outlive it, as a loader's caller may not
      kept.push_back(ReadModule(std::string(name) + ".so"));
      LoadModule(kept.back());
    }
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

TEST_F(ModuleStackText, AReaderSeesTheModulesFramesInOrderWithFileAndLineWhereTheModuleHasThem) {
  struct Case {
    const char* type;
    std::vector<std::string> frames;  // the first shown lines, in order
  };
  const std::string at = " in module RtDeepThrow at RtDeepThrow.cpp:";
  const std::vector<Case> cases = {
      {"Deep.Thrower",
       {"Deep::Inner(int)" + at + std::to_string(SourceLine("throw engine::Error")),
        "Deep::Middle(int)" + at + std::to_string(SourceLine("return Inner(value + 1)")),
        "Deep::Outer(int)" + at + std::to_string(SourceLine("return Middle(value * 2)"))}},
      // No debug information: the symbol table's names, each with its offset.
      {"Deep.BareThrower", {"Deep::Inner(int) +0x", "Deep::Middle(int) +0x", "Deep::Outer(int) +0x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    log.entries.clear();
    // Caught here, two libraries away from the throw, as the frame loop catches a game's failure;
    // once as the engine's error type and once as an unhandled error (the path of routines and tasks).
    try {
      FindType(c.type)->GetMethod("Run")->Invoke(nullptr, {1});
      FAIL() << "Run did not throw";
    } catch (const std::exception& error) {
      engine::Log::Exception(error);
      engine::Log::Unhandled(std::current_exception());
    }
    ASSERT_EQ(log.entries.size(), 2u);
    for (const auto& entry : log.entries) {
      EXPECT_EQ(entry.condition, "Error: thrown three calls deep");
      const std::vector<std::string> lines = Lines(entry.stack);
      ASSERT_GE(lines.size(), c.frames.size() + 2) << entry.stack;
      for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_THAT(lines[i], StartsWith(c.frames[i])) << entry.stack;
      if (std::string(c.type) == "Deep.BareThrower") {
        EXPECT_THAT(lines[0], HasSubstr(" in module RtDeepThrowBare")) << entry.stack;
      }
      // The runtime's invoker is plumbing: the module's method is followed by the runtime's call.
      // (With its file and line only where the library has debug information: not in Release.)
      EXPECT_THAT(lines[3],
                  StartsWith("runtime::Method::Invoke(std::nullptr_t, std::span<runtime::Value const>) const "))
          << entry.stack;
      EXPECT_THAT(lines[3], HasSubstr(" in libtessera_runtime.so")) << entry.stack;
      // This test's own frame with its file and line; nothing below `main`, nothing of the logging.
      EXPECT_GT(LineWith(lines, "TestBody() in runtime_tests at ModuleSymbolsTest.cpp:"), 3) << entry.stack;
      EXPECT_THAT(lines.back(), ::testing::MatchesRegex("… [0-9]+ frames of the host")) << entry.stack;
      EXPECT_EQ(LineWith(lines, "__libc_start"), -1) << entry.stack;
      EXPECT_EQ(LineWith(lines, "/proc/self/fd"), -1) << entry.stack;
      EXPECT_EQ(LineWith(lines, "engine::Log::"), -1) << "the throw's stack has no logging frames";
    }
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
  // The standard library's exception keeps its C++ type beside the general name.
  EXPECT_THAT(log.entries[0].condition, StartsWith("Exception (std::out_of_range): vector::_M_range_check"));
  const std::vector<std::string> lines = Lines(log.entries[0].stack);
  const int readPast = LineWith(lines, "Deep::ReadPast(std::vector<int> const&) in module RtDeepThrow");
  EXPECT_GE(readPast, 0) << log.entries[0].stack;
  EXPECT_EQ(LineWith(lines, "Deep::CheckedRead(int) in module RtDeepThrow at RtDeepThrow.cpp:"), readPast + 1)
      << log.entries[0].stack;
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
  // Every truncation: never a read past the end, at most the symbols of what is left; a table cut
  // short gives nothing, even where the bytes past the cut are there in memory.
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const std::size_t segmentTableEnd = header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr);
  const std::size_t sectionTableEnd = header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr);
  for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{64}, segmentTableEnd - 1, bytes.size() / 2,
                           sectionTableEnd - 1, bytes.size() - 1}) {
    const std::span<const std::uint8_t> cut(bytes.data(), size);
    const auto left = FunctionSymbols(cut, 0);
    EXPECT_LE(left.size(), symbols.size()) << size;
    if (size < sectionTableEnd) {
      EXPECT_TRUE(left.empty()) << size;
    }
    const ImageExtent cutExtent = LoadedExtent(cut);
    if (size < segmentTableEnd) {
      EXPECT_EQ(cutExtent.begin, cutExtent.end) << size;
    }
  }

  // A symbol table that ends right after a function's entry still gives that function.
  Bytes shortTable = bytes;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr table;
    std::uint8_t* tableAt = shortTable.data() + header.e_shoff + i * sizeof table;
    std::memcpy(&table, tableAt, sizeof table);
    if (table.sh_type != SHT_SYMTAB) continue;
    Elf64_Shdr names;
    std::memcpy(&names, shortTable.data() + header.e_shoff + table.sh_link * sizeof names, sizeof names);
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, shortTable.data() + table.sh_offset + at, sizeof symbol);
      const char* name = reinterpret_cast<const char*>(shortTable.data() + names.sh_offset + symbol.st_name);
      if (std::string_view(name) != "_ZN4Deep5InnerEi") continue;
      table.sh_size = at + sizeof(Elf64_Sym);
      std::memcpy(tableAt, &table, sizeof table);
      break;
    }
  }
  ASSERT_NE(shortTable, bytes);
  const auto kept = FunctionSymbols(shortTable, 0);
  EXPECT_TRUE(
      std::any_of(kept.begin(), kept.end(), [](const engine::CodeSymbol& s) { return s.name == "_ZN4Deep5InnerEi"; }));
  Bytes noSections = bytes;
  reinterpret_cast<Elf64_Ehdr*>(noSections.data())->e_shoff = noSections.size() + 8;
  EXPECT_TRUE(FunctionSymbols(noSections, 0).empty());

  // A loadable segment that would end past the address space gives no extent, not a reversed one.
  Bytes wrapping = bytes;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::uint8_t* at = wrapping.data() + header.e_phoff + i * sizeof segment;
    std::memcpy(&segment, at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    segment.p_vaddr = 0x1000;
    segment.p_memsz = ~std::uint64_t{0} - segment.p_vaddr + 1;  // ends one past the last address
    std::memcpy(at, &segment, sizeof segment);
    break;
  }
  const ImageExtent wrapped = LoadedExtent(wrapping);
  EXPECT_EQ(wrapped.begin, wrapped.end);
}

// The build id keys a module's saved copy; it is read through the program headers, as a loaded
// image has them, and checked here through the section headers.
TEST(ModuleSymbols, TheBuildIdIsTheLinkersNote) {
  const Bytes bytes = ReadModule("RtDeepThrow.so");
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  std::string expected;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + i * sizeof section, sizeof section);
    if (section.sh_type != SHT_NOTE) continue;
    Elf64_Nhdr note;
    std::memcpy(&note, bytes.data() + section.sh_offset, sizeof note);
    if (note.n_type != NT_GNU_BUILD_ID) continue;
    const std::uint8_t* id = bytes.data() + section.sh_offset + sizeof note + ((note.n_namesz + 3) & ~3u);
    for (std::uint32_t b = 0; b < note.n_descsz; ++b) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", id[b]);
      expected += digits;
    }
  }
  ASSERT_FALSE(expected.empty()) << "the test module is linked with a build id";
  EXPECT_EQ(BuildId(bytes), expected);

  Bytes wrongEntrySize = bytes;
  reinterpret_cast<Elf64_Ehdr*>(wrongEntrySize.data())->e_phentsize = sizeof(Elf64_Phdr) / 2;
  EXPECT_EQ(BuildId(wrongEntrySize), "");
  EXPECT_EQ(BuildId(std::span(bytes.data(), 64)), "");
}

}  // namespace
}  // namespace runtime
