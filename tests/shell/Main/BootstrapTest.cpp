// The native half of the bootstrap bridge, against the real libbootstrap.so.
#include "Main/Bootstrap.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "EngineFixture.h"
#include "Main/NativeEntryPoint.h"
#include "engine/Errors.h"

namespace {

std::string LastArguments() {
  NativeEntryPoint last("libbootstrap.so", "bootstrap_last_arguments");
  return last.As<const char* (*)()>()();
}

TEST(BootstrapTest, ReportsTheAbiThisProcessRunsUnder) {
#if defined(__x86_64__)
  EXPECT_EQ(Bootstrap::get_arch_abi(), "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(Bootstrap::get_arch_abi(), "arm64-v8a");
#endif
}

TEST(BootstrapTest, UseDataDirPassesCopiesOrNullsAndTakesItsResult) {
  EXPECT_EQ(Bootstrap::use_data_dir("/data/app", "/apk/base.apk"), "data_dir=/data/app;apk=/apk/base.apk");
  EXPECT_EQ(LastArguments(), "text,text");
  EXPECT_EQ(Bootstrap::use_data_dir("", std::nullopt), "data_dir=;apk=");
  EXPECT_EQ(LastArguments(), "text,null");
  // Two missing texts go as two null pointers; the library's null answer is no text.
  EXPECT_EQ(Bootstrap::use_data_dir(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(LastArguments(), "null,null");
}

TEST(NativeEntryPointTest, WhatCannotBeFoundIsNotFoundAndLookedForAgain) {
  testing_support::TempDir dir;
  const auto library = dir.Path() / "libbootstrap-copy.so";
  NativeEntryPoint entry(library.string(), "get_arch_abi");
  EXPECT_THROW(entry.Address(), engine::NotFoundError);

  // The library appears: the next call finds it.
  Dl_info info{};
  ASSERT_NE(dladdr(NativeEntryPoint("libbootstrap.so", "get_arch_abi").Address(), &info), 0);
  std::filesystem::copy_file(info.dli_fname, library);
  EXPECT_NE(entry.Address(), nullptr);

  NativeEntryPoint missing("libbootstrap.so", "no_such_entry");
  EXPECT_THROW(missing.Address(), engine::NotFoundError);
  EXPECT_THROW(missing.Address(), engine::NotFoundError);
}

// A bare name is the library beside the shell's own. Another of that name earlier on the dynamic
// linker's search (LD_LIBRARY_PATH comes before the shell's run path) is not taken for it: the
// test runs itself again with such a path, a library without the entry point first on it.
TEST(NativeEntryPointTest, ABareNameIsTheLibraryBesideTheShellsOwn) {
  if (std::getenv("TESSERA_TEST_SEARCH_PATH_CHILD") != nullptr) {
    EXPECT_NE(NativeEntryPoint("libbootstrap.so", "get_arch_abi").Address(), nullptr);
    return;
  }
  if (TESSERA_UNDER_EMULATOR) GTEST_SKIP() << "the program run again would be the emulator";
  testing_support::TempDir dir;
  std::filesystem::copy_file(TESSERA_SAMPLE_MODULE,  // a library of the build without that entry point
                             dir.Path() / "libbootstrap.so");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "LD_LIBRARY_PATH=" + dir.Path().string() + " TESSERA_TEST_SEARCH_PATH_CHILD=1 " + self +
                              " --gtest_filter=NativeEntryPointTest.ABareNameIsTheLibraryBesideTheShellsOwn >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
