#include <elf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/Runtime.h"

namespace runtime {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ReadModule(const std::string& name) {
  Bytes bytes = ReadFile(std::string(TESSERA_MODULE_DIR) + "/" + name);
  EXPECT_FALSE(bytes.empty()) << name << " is not built";
  return bytes;
}

std::set<std::string> OpenDescriptors() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The load address of the object most recently loaded through a /proc/self/fd path.
std::uintptr_t NewestModuleBase() {
  std::uintptr_t base = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && std::string_view(info->dlpi_name).starts_with("/proc/self/fd/")) {
          *static_cast<std::uintptr_t*>(out) = info->dlpi_addr;
        }
        return 0;
      },
      &base);
  return base;
}

// What /proc/self/maps names as the backing of the mapping that contains `address`.
std::string MappingBacking(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream fields(line);
    fields >> std::hex >> start >> dash >> end;
    if (address < start || address >= end) continue;
    std::size_t slash = line.find('/');
    return slash == std::string::npos ? std::string() : line.substr(slash);
  }
  return {};
}

std::string ProcessMaps() {
  std::ifstream maps("/proc/self/maps");
  return std::string(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>());
}

// Mapped files that no longer exist under their path: what a temporary file unlinked after
// loading would leave behind. Memory files always read as deleted.
std::vector<std::string> DeletedMappedFiles() {
  std::vector<std::string> deleted;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::size_t slash = line.find('/');
    if (slash == std::string::npos || !line.ends_with(" (deleted)")) continue;
    if (!std::string_view(line).substr(slash).starts_with("/memfd:")) deleted.push_back(line.substr(slash));
  }
  return deleted;
}

// Modules loaded from bytes; a library a module pulls in may register built-in modules of its own.
std::size_t LoadedFromBytes() {
  const std::vector<const Module*> modules = LoadedModules();
  return static_cast<std::size_t>(
      std::count_if(modules.begin(), modules.end(), [](const Module* m) { return !m->IsBuiltIn(); }));
}

TEST(ModuleLoaderTest, LoadsAModuleFromBytesAndRegistersIt) {
  Bytes bytes = ReadModule("RtTestModule.so");
  const std::size_t before = LoadedFromBytes();
  const Module& module = LoadModule(bytes);
  std::fill(bytes.begin(), bytes.end(), 0);  // the runtime must keep nothing of the caller's buffer

  EXPECT_EQ(module.SimpleName(), "RtTestModule");
  EXPECT_EQ(module.FullName(), "RtTestModule, Version=1.2.3");
  EXPECT_FALSE(module.IsBuiltIn());
  std::vector<std::string> typeNames;
  for (const Type* type : module.Types()) typeNames.push_back(type->FullName());
  EXPECT_EQ(typeNames, (std::vector<std::string>{"StartGame", "Quillfen.Tests.Calculator", "Quillfen.Tests.Counter",
                                                 "Quillfen.Tests.Widget"}));

  EXPECT_EQ(LoadedFromBytes(), before + 1);
  EXPECT_EQ(LoadedModules().back(), &module);
  ASSERT_NE(FindModule("RtTestModule"), nullptr);
  const Method* add = module.GetType("Quillfen.Tests.Calculator")->GetMethod("Add", {TypeCode::Int32, TypeCode::Int32});
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->Invoke(nullptr, {2, 3}), Value(5));
}

TEST(ModuleLoaderTest, LoadsFromMemoryAndLeavesNoDescriptorOpen) {
  const Bytes good = ReadModule("RtTestModule.so");
  const Bytes noRegistration = ReadModule("RtNoRegistration.so");
  const Bytes badVersion = ReadModule("RtBadVersion.so");
  const std::set<std::string> descriptorsBefore = OpenDescriptors();

  LoadModule(good);
  // The module's code is mapped from an anonymous memory file, not from a path on disk.
  const std::uintptr_t base = NewestModuleBase();
  ASSERT_NE(base, 0u);
  EXPECT_THAT(MappingBacking(base), StartsWith("/memfd:tessera-module"));
  EXPECT_THAT(ProcessMaps(), Not(HasSubstr(TESSERA_MODULE_DIR)));
  EXPECT_THAT(DeletedMappedFiles(), ::testing::IsEmpty());

  EXPECT_THROW(LoadModule(noRegistration), BadImageError);
  EXPECT_THROW(LoadModule(badVersion), ModuleVersionError);
  EXPECT_THROW(LoadModule(Bytes(100, 'x')), BadImageError);
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// A closed memory file's descriptor number comes back with the next one; each load must still
// give a module of its own, with its own variables.
TEST(ModuleLoaderTest, TheSameBytesLoadedAgainAreAnIndependentModule) {
  const Bytes bytes = ReadModule("RtTestModule.so");
  std::vector<const Module*> copies;
  for (int i = 0; i < 3; ++i) copies.push_back(&LoadModule(bytes));

  for (std::size_t i = 0; i < copies.size(); ++i) {
    const Type* counter = copies[i]->GetType("Quillfen.Tests.Counter");
    ASSERT_NE(counter, nullptr);
    for (std::size_t calls = 0; calls <= i; ++calls) counter->GetMethod("Increment")->Invoke(nullptr, {});
  }
  for (std::size_t i = 0; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i]->GetType("Quillfen.Tests.Counter")->GetField("count")->Get(), Value(static_cast<int>(i + 1)))
        << "copy " << i;
  }
  // The first registered module that has the type wins, so later copies never shadow it.
  const Type* found = FindType("Quillfen.Tests.Counter");
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, copies[1]->GetType("Quillfen.Tests.Counter"));
  EXPECT_NE(found, copies[2]->GetType("Quillfen.Tests.Counter"));
  EXPECT_NE(FindModule("RtTestModule"), copies[2]);
}

// A reboot retires the game it ran; the game loaded next is the one the lookups find, while
// what was handed out of the retired one still works and the host's own modules stay.
TEST(ModuleLoaderTest, RetiredModulesAreNoLongerFoundAndTheNextLoadIs) {
  const Bytes bytes = ReadModule("RtTestModule.so");
  const Module& old = LoadModule(bytes);
  const Type* oldCounter = old.GetType("Quillfen.Tests.Counter");
  const std::vector<const Module*> before = LoadedModules();
  const auto builtIns = static_cast<std::size_t>(
      std::count_if(before.begin(), before.end(), [](const Module* module) { return module->IsBuiltIn(); }));

  RetireLoadedModules();
  EXPECT_EQ(FindModule("RtTestModule"), nullptr);
  EXPECT_EQ(FindType("Quillfen.Tests.Counter"), nullptr);
  for (const Module* module : LoadedModules()) EXPECT_TRUE(module->IsBuiltIn()) << module->SimpleName();
  EXPECT_EQ(LoadedModules().size(), builtIns);
  EXPECT_EQ(oldCounter->GetField("count")->Get(), Value(0));  // its descriptions and code stay usable
  oldCounter->GetMethod("Increment")->Invoke(nullptr, {});

  const Module& next = LoadModule(bytes);
  EXPECT_EQ(FindModule("RtTestModule"), &next);
  ASSERT_EQ(FindType("Quillfen.Tests.Counter"), next.GetType("Quillfen.Tests.Counter"));
  EXPECT_EQ(FindType("Quillfen.Tests.Counter")->GetField("count")->Get(), Value(0));
  EXPECT_EQ(oldCounter->GetField("count")->Get(), Value(1));
}

TEST(ModuleLoaderTest, MissingBytesAreAnArgumentNullError) {
  try {
    LoadModule(std::nullopt);
    FAIL() << "no error";
  } catch (const engine::ArgumentNullError& error) {
    EXPECT_EQ(error.ParamName(), "bytes");
    EXPECT_STREQ(error.what(), "Value cannot be null. (Parameter 'bytes')");
  }
}

struct RefusedCase {
  const char* what;
  Bytes bytes;
  ::testing::Matcher<std::string> text;
};

Bytes Patched(Bytes bytes, std::size_t offset, std::uint8_t value) {
  bytes.at(offset) = value;
  return bytes;
}

// The module with its dependency on the runtime library renamed in its dynamic string table.
Bytes MissingDependency(Bytes module) {
  const std::string name = "libtessera_runtime.so";
  const auto at = std::search(module.begin(), module.end(), name.begin(), name.end());
  if (at != module.end()) *(at + static_cast<std::ptrdiff_t>(name.find(".so")) - 1) = 'X';
  return module;
}

TEST(ModuleLoaderTest, RefusesBytesThatAreNoModuleForThisMachine) {
  const Bytes module = ReadModule("RtTestModule.so");
  std::mt19937 random(99);
  Bytes noise(8192);
  std::generate(noise.begin(), noise.end(), [&] { return static_cast<std::uint8_t>(random()); });
  noise[0] = 'R';
  const std::string script = "#!/bin/sh\nexec true\n";
#if defined(__x86_64__)
  const std::uint16_t otherMachine = EM_AARCH64;
#else
  const std::uint16_t otherMachine = EM_X86_64;
#endif
  Bytes wrongMachine = module;
  std::memcpy(wrongMachine.data() + offsetof(Elf64_Ehdr, e_machine), &otherMachine, sizeof otherMachine);

  const std::vector<RefusedCase> cases = {
      {"empty", {}, "not an ELF file: the image is empty"},
      {"random bytes", noise, "not an ELF file"},
      {"text file", Bytes(script.begin(), script.end()), "not an ELF file"},
      {"first 200 bytes", Bytes(module.begin(), module.begin() + 200), "truncated program headers"},
      {"32-bit", Patched(module, EI_CLASS, ELFCLASS32), "32-bit ELF, this machine loads 64-bit objects"},
      {"wrong machine", wrongMachine, StartsWith("ELF for machine ")},
      // Passes the header check, but exports no registration function: never handed to the loader.
      {"executable", ReadFile("/proc/self/exe"), "not a game module: no registration function tessera_module_register"},
      {"no registration function", ReadModule("RtNoRegistration.so"),
       "not a game module: no registration function tessera_module_register"},
      {"registration function only in a dependency", ReadModule("RtRegistrationInDependency.so"),
       "not a game module: no registration function tessera_module_register"},
      // Passes every check of the image; the dynamic loader's own refusal is passed on.
      {"a dependency that does not exist", MissingDependency(module), HasSubstr("libtessera_runtimX.so")},
  };
  const std::size_t before = LoadedFromBytes();
  for (const RefusedCase& c : cases) {
    EXPECT_THAT([&] { LoadModule(c.bytes); }, ::testing::ThrowsMessage<BadImageError>(c.text)) << c.what;
  }
  EXPECT_EQ(LoadedFromBytes(), before);
}

TEST(ModuleLoaderTest, RefusesAModuleBuiltForAnotherRuntimeVersion) {
  const std::size_t before = LoadedFromBytes();
  const AbiStamp stamp = CurrentAbiStamp();
  EXPECT_THAT([] { LoadModule(ReadModule("RtBadVersion.so")); },
              ::testing::ThrowsMessage<ModuleVersionError>(
                  AllOf(HasSubstr("built for runtime ABI version " + std::to_string(stamp.version + 1) + " ("),
                        HasSubstr("this runtime is ABI version " + std::to_string(stamp.version) + " (Value " +
                                  std::to_string(stamp.valueSize) + " bytes"))));
  EXPECT_EQ(LoadedFromBytes(), before);
}

TEST(ModuleLoaderTest, AnErrorDuringRegistrationPassesOnAndRegistersNothing) {
  const std::size_t before = LoadedFromBytes();
  try {
    LoadModule(ReadModule("RtFailingRegistration.so"));
    FAIL() << "no error";
  } catch (const engine::Error& error) {
    EXPECT_EQ(typeid(error), typeid(engine::Error));
    EXPECT_STREQ(error.what(), "Method 'Failing.Twice.Twice' is declared twice with the same parameters.");
  }
  EXPECT_EQ(LoadedFromBytes(), before);
  EXPECT_EQ(FindModule("RtFailingRegistration"), nullptr);
  EXPECT_EQ(FindType("Failing.Twice"), nullptr);
}

}  // namespace
}  // namespace runtime
