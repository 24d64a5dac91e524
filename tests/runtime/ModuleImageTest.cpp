/*
 * Tries the two checks made on a module's bytes: CheckModuleImage for the ELF layout and
 * CheckModuleRegistration for the exported registration function. Both return nothing when they
 * accept and a text naming the fault when they refuse, and the tests mostly compare that text
 * whole. Most tests start from a real built module, change one field in a copy, or cut the bytes
 * short, and look at the answer. The test modules must therefore be built first.
 */
#include "runtime/ModuleImage.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/Files.h"

namespace runtime {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector and no error, so callers notice only through
// the size or the check's answer.
Bytes ReadModule(const std::string& name) {
  std::ifstream in(std::string(TESSERA_MODULE_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the header out instead of casting the pointer, as a byte buffer promises neither
// alignment nor an object of that type. The buffer must hold at least the 64 bytes of an
// Elf64_Ehdr.
Elf64_Ehdr HeaderOf(const Bytes& bytes) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

void SetHeader(Bytes& bytes, const Elf64_Ehdr& header) { std::memcpy(bytes.data(), &header, sizeof header); }

#if defined(__x86_64__)
// A machine other than the one the tests are built for, so that patching it in makes the module
// foreign on either platform. The two names are the ones the refusal must print.
constexpr std::uint16_t kOtherMachine = EM_AARCH64;
const std::string kOtherMachineName = "AArch64";
const std::string kThisMachineName = "x86-64";
#else
constexpr std::uint16_t kOtherMachine = EM_X86_64;
const std::string kOtherMachineName = "x86-64";
const std::string kThisMachineName = "AArch64";
#endif

// Each test gets a new fixture object and so its own reading of the module. Tests patch copies and
// leave module_ as it was read.
class ModuleImageTest : public ::testing::Test {
 protected:
  // A missing module would be empty and HeaderOf would read past its end; a fatal failure here
  // keeps the test body from running.
  void SetUp() override { ASSERT_GT(module_.size(), 4096u) << "build the test modules first"; }
  Bytes module_ = ReadModule("RtTestModule.so");
};

// The baseline for the patched cases: as the untouched module passes, a refusal there comes from
// the patch.
TEST_F(ModuleImageTest, AcceptsARealModule) { EXPECT_EQ(CheckModuleImage(module_), std::nullopt); }

// One way to damage a module: a label for failure output, the change made in place, and the whole
// text the check must answer with.
struct PatchCase {
  const char* what;
  std::function<void(Bytes&)> patch;
  std::string expected;
};

TEST_F(ModuleImageTest, NamesWhatIsWrongWithAPatchedModule) {
  // Turns a change to the header structure into a patch on the bytes: copy out, change, copy back.
  auto header = [](std::function<void(Elf64_Ehdr&)> change) {
    return [change](Bytes& bytes) {
      Elf64_Ehdr h = HeaderOf(bytes);
      change(h);
      SetHeader(bytes, h);
    };
  };
  // Gives every program header of one type another type, so that no segment of the first type is
  // left while the table keeps its size and place.
  auto retype = [](std::uint32_t from, std::uint32_t to) {
    return [from, to](Bytes& bytes) {
      const Elf64_Ehdr h = HeaderOf(bytes);
      for (std::size_t i = 0; i < h.e_phnum; ++i) {
        Elf64_Phdr segment;
        // Entry i lies at e_phoff + i * 56, the size of an Elf64_Phdr.
        std::uint8_t* at = bytes.data() + h.e_phoff + i * sizeof segment;
        std::memcpy(&segment, at, sizeof segment);
        if (segment.p_type == from) segment.p_type = to;
        std::memcpy(at, &segment, sizeof segment);
      }
    };
  };
  // Each case breaks one thing only, so the answer must name that fault. In the wrapping case the
  // offset is 2^64 - 9; adding even one 56-byte entry gives 47, which a plain sum would take for a
  // place inside the image.
  const std::vector<PatchCase> cases = {
      {"magic", [](Bytes& b) { b[1] = 'X'; }, "not an ELF file"},
      {"32-bit class", [](Bytes& b) { b[EI_CLASS] = ELFCLASS32; }, "32-bit ELF, this machine loads 64-bit objects"},
      {"big endian", [](Bytes& b) { b[EI_DATA] = ELFDATA2MSB; }, "big-endian ELF, this machine is little-endian"},
      {"ident version", [](Bytes& b) { b[EI_VERSION] = 0; }, "ELF of unknown version 0"},
      {"machine", header([](Elf64_Ehdr& h) { h.e_machine = kOtherMachine; }),
       "ELF for machine " + kOtherMachineName + ", this machine is " + kThisMachineName},
      {"unknown machine", header([](Elf64_Ehdr& h) { h.e_machine = 4242; }),
       "ELF for machine number 4242, this machine is " + kThisMachineName},
      {"executable", header([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }), "ELF is an executable, not a shared object"},
      {"relocatable", header([](Elf64_Ehdr& h) { h.e_type = ET_REL; }),
       "ELF is a relocatable object, not a shared object"},
      {"header size", header([](Elf64_Ehdr& h) { h.e_ehsize = 52; }), "ELF header size 52 is wrong"},
      {"entry size", header([](Elf64_Ehdr& h) { h.e_phentsize = 32; }), "program header size 32 is wrong"},
      {"no program headers", header([](Elf64_Ehdr& h) { h.e_phnum = 0; }), "no program headers"},
      {"table past the end", header([](Elf64_Ehdr& h) { h.e_phoff = 1 << 30; }), "truncated program headers"},
      // An offset that wraps around when the table's size is added to it.
      {"table offset wraps", header([](Elf64_Ehdr& h) { h.e_phoff = ~std::uint64_t{0} - 8; }),
       "truncated program headers"},
      {"no loadable segment", retype(PT_LOAD, PT_NULL), "no loadable segment"},
      {"no dynamic segment", retype(PT_DYNAMIC, PT_NULL), "no dynamic section: not a shared object"},
  };
  for (const PatchCase& c : cases) {
    // A new copy for each case keeps the damage from adding up.
    Bytes bytes = module_;
    c.patch(bytes);
    EXPECT_EQ(CheckModuleImage(bytes), c.expected) << c.what;
  }
}

TEST_F(ModuleImageTest, RejectsSegmentsThatPointPastTheImage) {
  const Elf64_Ehdr header = HeaderOf(module_);
  // Every entry is tried, whatever its type, and the answer must carry its index in the table.
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Bytes bytes = module_;
    Elf64_Phdr segment;
    std::uint8_t* at = bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr);
    std::memcpy(&segment, at, sizeof segment);
    // The offset is 2^64 - 17, so a segment of 100 bytes would seem to end at byte 83.
    segment.p_offset = ~std::uint64_t{0} - 16;  // wraps when its size is added
    std::memcpy(at, &segment, sizeof segment);
    EXPECT_EQ(CheckModuleImage(bytes),
              "truncated segment " + std::to_string(i) + ": its file range ends past the image");
  }
}

// Any prefix that cuts into a segment must be refused: the loader would map the missing part and
// fault on first touch.
TEST_F(ModuleImageTest, RefusesEveryPrefixThatCutsASegment) {
  const Elf64_Ehdr header = HeaderOf(module_);
  // The largest p_offset + p_filesz over all entries: the first length at which no segment is cut.
  std::size_t segmentsEnd = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, module_.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof segment);
    segmentsEnd = std::max<std::size_t>(segmentsEnd, segment.p_offset + segment.p_filesz);
  }
  ASSERT_LE(segmentsEnd, module_.size());
  // Every length up to 1024 is tried, where the cuts fall in or near the headers, then every 61st
  // (1085, 1146 and on) to keep the run short.
  for (std::size_t size = 0; size < segmentsEnd; size += (size < 1024 ? 1 : 61)) {
    EXPECT_NE(CheckModuleImage(std::span(module_.data(), size)), std::nullopt) << "prefix of " << size << " bytes";
  }
  // What follows the last segment in the file is not needed, so a prefix that ends exactly there
  // passes.
  EXPECT_EQ(CheckModuleImage(std::span(module_.data(), segmentsEnd)), std::nullopt);
}

// Needs no built module, hence a suite without the fixture. The fixed seed gives the same noise in
// each run.
TEST(ModuleImageInputTest, RefusesWhatIsNoElfAtAll) {
  std::mt19937 random(1234);
  Bytes noise(4096);
  std::generate(noise.begin(), noise.end(), [&] { return static_cast<std::uint8_t>(random()); });
  // Rules out noise that happens to start with the first magic byte, 0x7f.
  noise[0] = 0;
  const std::string text = "#!/bin/sh\necho not a module\n";
  // Five bytes pass the magic test but are far short of a 64-byte header, so the answer changes
  // from "not an ELF file" to a truncated header.
  const Bytes elfMagicOnly = {0x7f, 'E', 'L', 'F', ELFCLASS64};

  EXPECT_EQ(CheckModuleImage({}), "not an ELF file: the image is empty");
  EXPECT_EQ(CheckModuleImage(noise), "not an ELF file");
  EXPECT_EQ(CheckModuleImage(Bytes(text.begin(), text.end())), "not an ELF file");
  EXPECT_EQ(CheckModuleImage(Bytes{0x7f, 'E', 'L'}), "not an ELF file");
  EXPECT_EQ(CheckModuleImage(elfMagicOnly), "truncated ELF header");
}

TEST_F(ModuleImageTest, TheFirst200BytesOfAModuleAreTruncated) {
  // 200 bytes hold the whole 64-byte header, so the check gets as far as the table. With the table
  // right behind the header, only two entries fit (64 + 2 * 56 = 176) and a third would end at
  // 232.
  EXPECT_EQ(CheckModuleImage(std::span(module_.data(), 200)), "truncated program headers");
}

// The registration symbol's entry in the dynamic symbol table, found through the section headers:
// a second way to the table than the one the check takes, so the two cannot share a mistake.
std::size_t RegistrationSymbolOffset(const Bytes& bytes) {
  // Follows the file's own offsets without bounds checks, so it needs a whole, well-formed module.
  const Elf64_Ehdr header = HeaderOf(bytes);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + i * sizeof section, sizeof section);
    if (section.sh_type != SHT_DYNSYM) continue;
    Elf64_Shdr strings;
    // For a symbol table, sh_link is the index of the section that holds its names; st_name is
    // then an offset into that section.
    std::memcpy(&strings, bytes.data() + header.e_shoff + section.sh_link * sizeof strings, sizeof strings);
    for (std::size_t at = section.sh_offset; at < section.sh_offset + section.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + at, sizeof symbol);
      const char* name = reinterpret_cast<const char*>(bytes.data() + strings.sh_offset + symbol.st_name);
      if (std::strcmp(name, "tessera_module_register") == 0) return at;
    }
  }
  // Zero can mean "not found" because the ELF header occupies the start of the file, so no symbol
  // lies there.
  return 0;
}

TEST_F(ModuleImageTest, FindsTheRegistrationFunctionInTheDynamicSymbols) {
  EXPECT_EQ(CheckModuleRegistration(module_), std::nullopt);
  // RtBadVersion passes too: this check only looks for the function, while the version is
  // something the function reports when it is called.
  for (const char* name : {"BootEntryOk.so", "RtBadVersion.so"}) {
    EXPECT_EQ(CheckModuleRegistration(ReadModule(name)), std::nullopt) << name;
  }
  EXPECT_EQ(CheckModuleRegistration(*engine::ReadWholeFile(TESSERA_SAMPLE_MODULE)), std::nullopt) << "the sample";
  const std::string none = "no registration function tessera_module_register";
  EXPECT_EQ(CheckModuleRegistration(ReadModule("RtNoRegistration.so")), none);
  EXPECT_EQ(CheckModuleRegistration(Bytes{1, 2, 3}), "not an ELF file") << "the image is checked first";

  const std::size_t at = RegistrationSymbolOffset(module_);
  ASSERT_NE(at, 0u);
  // Returns a copy of the module in which only the registration symbol's entry is changed.
  auto symbol = [&](std::function<void(Elf64_Sym&)> change) {
    Bytes bytes = module_;
    Elf64_Sym entry;
    std::memcpy(&entry, bytes.data() + at, sizeof entry);
    change(entry);
    std::memcpy(bytes.data() + at, &entry, sizeof entry);
    return bytes;
  };
  // The function counts only when it is defined, global, visible and has the exact name. Moving
  // st_name on by one makes the name "essera_module_register"; an offset past the string table
  // must count as no match. All get the same answer as a module without the function.
  const std::vector<std::pair<const char*, Bytes>> notDefined{
      {"only imported", symbol([](Elf64_Sym& s) { s.st_shndx = SHN_UNDEF; })},
      {"local", symbol([](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_LOCAL, STT_FUNC); })},
      {"not a function", symbol([](Elf64_Sym& s) { s.st_info = ELF64_ST_INFO(STB_GLOBAL, STT_OBJECT); })},
      {"hidden", symbol([](Elf64_Sym& s) { s.st_other = STV_HIDDEN; })},
      {"another name", symbol([](Elf64_Sym& s) { s.st_name += 1; })},
      {"a name past the string table", symbol([](Elf64_Sym& s) { s.st_name = 0xFFFFFFF0; })},
  };
  for (const auto& [what, bytes] : notDefined) EXPECT_EQ(CheckModuleRegistration(bytes), none) << what;
}

// The check reads the dynamic section, the hash table and the symbols from untrusted bytes: a
// change to any byte where they live may make it refuse, but never read outside the buffer (the
// sanitizer build shows that).
TEST_F(ModuleImageTest, TheRegistrationCheckIsSafeOnAnyChangeToTheDynamicTables) {
  const std::size_t end = std::min<std::size_t>(module_.size(), 16384);
  Bytes bytes = module_;
  // One buffer serves for all offsets: applying the same XOR twice restores the byte (0x00 to 0xA5
  // and back), so exactly one byte differs at each call. The answers are dropped because both
  // accepting and refusing are allowed.
  for (std::size_t at = 0; at < end; ++at) {
    bytes[at] ^= 0xA5;
    (void)CheckModuleRegistration(bytes);
    bytes[at] ^= 0xA5;
  }
  // Cuts the module at every 97th length, so that tables also end partway through.
  for (std::size_t length = 0; length < module_.size(); length += 97) {
    (void)CheckModuleRegistration(std::span(module_.data(), length));
  }
}

}  // namespace
}  // namespace runtime
