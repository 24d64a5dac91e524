#include "Main/Reboot.h"

#include <gmock/gmock.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Debuger/AsyncLog.h"
#include "Debuger/Console.h"
#include "Debuger/RemoteConsole.h"
#include "Debuger/ZelvaneDebuger.h"
#include "EngineFixture.h"
#include "Main/AMComm/AppPreference.h"
#include "Main/AMComm/WebPreference.h"
#include "Main/BaseSDKInterface.h"
#include "Main/MainScene.h"
#include "Main/SDKManager.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/PreferenceStore.h"
#include "engine/RunSetting.h"

namespace {

using testing_support::TempDir;
using Zelvane::Debuger::Console;
using Zelvane::Debuger::ZelvaneDebuger;

engine::EngineConfig ConfigFor(const TempDir& dir) {
  engine::EngineConfig config;
  config.appFolder = dir.Path();
  return config;
}

// Does nothing when called; the test needs only its address, to leave a handler in loginEvent.
void Noted(const std::string&, const std::string&) {}

// A game changes the shell's class-wide settings and leaves handlers in it; after the reboot the
// next run sees none of that, only what the app folder keeps.
TEST(Reboot, TheNextRunFindsTheShellAsAFreshProcessHasIt) {
  TempDir dir;
  {
    engine::Engine engine(ConfigFor(dir));
    engine.Preferences().SetString("kept", "yes");
    ASSERT_TRUE(Console::Instance());
    Console::Log("from the ended run", "");
    Console::maxLinesForDisplay = 5;
    Console::maxLinesForAsyncRecord = 7;
    Console::isNeedBindEngineLog = false;
    Console::attachShellSinks = false;
    ZelvaneDebuger::SetEnableLog(false);
    Zelvane::Debuger::RemoteConsole::listenOnAllAddresses = true;
    BaseSDKInterface::loginEvent.Add(&Noted);
    BaseSDKInterface::anySdkInit = anySDKInitState::succ;
    SDKManager::inited = true;
    Main::AMComm::AppPreference::runtime = std::make_shared<Main::AMComm::AppPreference>();
    Main::AMComm::WebPreference::runtime = std::make_shared<Main::AMComm::WebPreference>();
    MainScene::isAAB = true;
    Zelvane::Debuger::AsyncLogFile::maxQueuedBytes = 1000;
    EXPECT_THROW(Main::ForgetEndedRun(), engine::Error);  // not while the run goes on
  }
  Main::ForgetEndedRun();

  EXPECT_EQ(Console::maxLinesForDisplay, 2000);
  EXPECT_EQ(Console::maxLinesForAsyncRecord, 20000);
  EXPECT_TRUE(Console::isNeedBindEngineLog);
  EXPECT_TRUE(Console::attachShellSinks);
  EXPECT_FALSE(Console::IsOpen());
  EXPECT_TRUE(ZelvaneDebuger::EnableLog());
  EXPECT_FALSE(Zelvane::Debuger::RemoteConsole::listenOnAllAddresses);
  EXPECT_FALSE(BaseSDKInterface::loginEvent.HasHandlers());
  EXPECT_EQ(BaseSDKInterface::anySdkInit, anySDKInitState::none);
  EXPECT_FALSE(SDKManager::inited);
  EXPECT_FALSE(Main::AMComm::AppPreference::runtime);
  EXPECT_FALSE(Main::AMComm::WebPreference::runtime);
  EXPECT_FALSE(MainScene::isAAB);
  EXPECT_EQ(Zelvane::Debuger::AsyncLogFile::maxQueuedBytes, std::size_t{64} << 20);

  engine::Engine next(ConfigFor(dir));
  EXPECT_EQ(next.Preferences().GetString("kept"), "yes");
  const auto console = Console::Instance();
  ASSERT_TRUE(console);
  const auto messages = console->GetAllCurrentTypeMessages();
  EXPECT_TRUE(std::none_of(messages.begin(), messages.end(), [](const auto& message) {
    return message.text.find("from the ended run") != std::string::npos;
  }));
}

// Whatever registered itself as state a reboot forgets, the reboot forgets: each is changed as a
// run may change it, and is as a fresh process has it after the reboot.
TEST(Reboot, ForgetsEveryRegisteredState) {
  const auto states = engine::RunState::All();
  ASSERT_FALSE(states.empty());
  for (engine::RunState* state : states) state->Disturb();
  for (engine::RunState* state : states) EXPECT_FALSE(state->IsFresh()) << state->Name() << " was not changed";
  Main::ForgetEndedRun();
  for (engine::RunState* state : states) EXPECT_TRUE(state->IsFresh()) << state->Name() << " was not forgotten";
}

// The check below finds a variable's state by its address: a state covers its own bytes and not
// its neighbours'; one whose library went away (destroyed) is no longer reset.
TEST(Reboot, AStateCoversItsVariablesOnlyAndIsForgottenItselfWhenDestroyed) {
  struct {
    int before = 0;
    int state = 0;
    int after = 0;
  } variables;
  std::vector<engine::RunState*> all;
  const engine::RunState* gone = nullptr;
  {
    engine::RunStateHook hook(
        "test state", variables.state, [&] { variables.state = 0; }, [&] { return variables.state == 0; },
        [&] { variables.state = 1; });
    EXPECT_TRUE(hook.Covers(&variables.state));
    EXPECT_FALSE(hook.Covers(&variables.before));
    EXPECT_FALSE(hook.Covers(&variables.after));
    all = engine::RunState::All();
    EXPECT_NE(std::find(all.begin(), all.end(), &hook), all.end());
    gone = &hook;
  }
  all = engine::RunState::All();
  EXPECT_EQ(std::find(all.begin(), all.end(), gone), all.end());
}

/// A variable of a loaded library's writable data, as its symbol table names it.
struct DataSymbol {
  std::string name;  // demangled
  const void* where = nullptr;
  bool perThread = false;
};

/// The variables in the writable data of the library that holds `function`: every object in its
/// .data, .bss and thread-local sections (not the relocated read-only data: tables of virtual
/// functions and the like).
std::vector<DataSymbol> WritableDataOf(const void* function) {
  Dl_info library{};
  if (::dladdr(function, &library) == 0) return {};
  std::ifstream file(library.dli_fname, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) return {};
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  const auto section = [&](std::size_t i) {
    Elf64_Shdr entry;
    std::memcpy(&entry, image.data() + header.e_shoff + i * sizeof entry, sizeof entry);
    return entry;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  std::vector<DataSymbol> symbols;
  for (std::size_t s = 0; s < header.e_shnum; ++s) {
    const Elf64_Shdr table = section(s);
    if (table.sh_type != SHT_SYMTAB) continue;
    const Elf64_Shdr strings = section(table.sh_link);
    for (std::size_t i = 0; i < table.sh_size / sizeof(Elf64_Sym); ++i) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + table.sh_offset + i * sizeof symbol, sizeof symbol);
      const int type = ELF64_ST_TYPE(symbol.st_info);
      if ((type != STT_OBJECT && type != STT_TLS) || symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= SHN_LORESERVE)
        continue;
      const std::string in = image.data() + names.sh_offset + section(symbol.st_shndx).sh_name;
      const bool writable =
          in.starts_with(".data") || in.starts_with(".bss") || in.starts_with(".tdata") || in.starts_with(".tbss");
      if (!writable || in.starts_with(".data.rel.ro")) continue;
      const char* mangled = image.data() + strings.sh_offset + symbol.st_name;
      int status = 0;
      const std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                              &std::free);
      // A global variable may live in the executable instead (a copy relocation): where the
      // dynamic linker binds the name is where the library's code reaches it.
      const void* bound = ELF64_ST_BIND(symbol.st_info) == STB_LOCAL ? nullptr : ::dlsym(RTLD_DEFAULT, mangled);
      std::string name = status == 0 ? plain.get() : mangled;
      // The internal mark's tag is in every internal name; the list below names them as the source does.
      constexpr std::string_view kTag = "[abi:internal]";
      for (std::size_t at; (at = name.find(kTag)) != std::string::npos;) name.erase(at, kTag.size());
      symbols.push_back({std::move(name),
                         bound != nullptr ? bound : static_cast<const char*>(library.dli_fbase) + symbol.st_value,
                         type == STT_TLS});
    }
  }
  return symbols;
}

// A class-wide variable of the shell that a run may change must be registered as state a reboot
// forgets (`engine::RunSetting`, `engine::RunStateHook`), or be named here with the reason a reboot
// need not forget it. A new one that is neither fails here, whatever its name or type.
TEST(Reboot, EveryClassWideVariableOfTheShellIsForgottenOrSaysWhyNot) {
  struct Exempt {
    const char* name;  // the start of the demangled name, or a piece of it after "::"
    const char* why;
  };
  static const Exempt kExempt[] = {
      {"guard variable for ", "the compiler's once-only flags of initialised statics"},
      {"DW.ref.", "the toolchain's"},
      {"_DYNAMIC", "the toolchain's"},
      {"_GLOBAL_OFFSET_TABLE_", "the toolchain's"},
      {"__dso_handle", "the toolchain's"},
      {"__TMC_END__", "the toolchain's"},
      {"completed.", "the toolchain's"},
      {"__cpu_model", "the processor's features, the same for every run"},
      {"__cpu_features2", "the processor's features, the same for every run"},
      {"__frame_dummy_init_array_entry", "the toolchain's"},
      {"__do_global_dtors_aux_fini_array_entry", "the toolchain's"},
      {"::k", "a constant table built at load (named kSomething), never written"},
      {"Zelvane::Debuger::(anonymous namespace)::messageLock", "a lock: it holds no state between runs"},
      {"Main::AMComm::detail::(anonymous namespace)::chosen", "the CRC-32 method for this processor"},
      {"Main::AMComm::(anonymous namespace)::CbcCipherFor", "a cipher's description, the same for every run"},
      {"Main::AMComm::(anonymous namespace)::Sha256", "a digest's description, the same for every run"},
      {"Main::AMComm::StreamEx::Read", "a thread's scratch buffer, refilled before every read"},
      {"Zelvane::Debuger::LocalTimeOfDay", "a cache of the clock's text, keyed by the second"},
      {"Zelvane::Debuger::RemoteConsole::SendEndMark", "the constant end-of-batch string"},
      {"TransitionTemplates::OrderNames", "derived from the constant table of orders"},
      {"(anonymous namespace)::useDataDir", "a native library's entry point, the same for every run"},
      {"(anonymous namespace)::TesseraDeclareBuiltIn",
       "a built-in module's registration flag, set once at load (kept in unoptimised builds)"},
      {"(anonymous namespace)::archAbi", "a native library's entry point, the same for every run"},
      {"Transitioner::instance", "a handle of a scene object: none once its engine has gone"},
      {"ConsoleControl::ConsoleObj", "a handle of a scene object: none once its engine has gone"},
      {"ConsoleControl::_consoleControl", "a handle of a scene object: none once its engine has gone"},
      {"LoadSteamImage::backgroundImage", "a handle of an engine texture: none once its engine has gone"},
      {"game::GameUser::_instance", "the user plugin holds nothing: every operation is unsupported"},
      {"Main::ModuleResource::trustedKey", "the host's, set before the first boot and kept for every reboot"},
      {"TransitionBlock::Runs::Current()::runs", "forgets itself: it belongs to one engine session"},
      {"Main::Crash::",
       "the crash handler's, installed once a process: it reports whichever run crashes, with "
       "the objects mapped (modules stay mapped) and the last console lines"},
      {"SdkEvent<", "the empty list of handlers, a constant (the handlers themselves are registered)"},
      {"Zelvane::Debuger::FleetExport::SessionId",
       "the process's half of the session id: a reboot is the same process, and the engine run's number follows it"},
      {"std::", "the standard library's own"},
      {"__odr_asan.", "the address sanitizer's marker beside each global, in its builds only"},
      {"Main::AMComm::detail::(anonymous namespace)::Capabilities()::caps",
       "the processor's CRC-32 instructions, read once: a reboot runs on the same processor"},
      {"$d", "an ARM mapping symbol, which marks data in code rather than naming a variable"},
      {"_TLS_MODULE_BASE_", "the linker's base of the library's thread-local block"},
      {"__aarch64_have_lse_atomics", "the ARM toolchain's note of the processor's atomics"},
  };
  const auto exempt = [](const std::string& name) {
    return std::any_of(std::begin(kExempt), std::end(kExempt), [&](const Exempt& e) {
      const std::string_view start = e.name;
      return start.starts_with("::") ? name.find(start) != std::string::npos &&
                                           std::isupper(static_cast<unsigned char>(name[name.find(start) + 3]))
                                     : name.starts_with(start);
    });
  };
  const auto symbols = WritableDataOf(reinterpret_cast<const void*>(&Main::ForgetEndedRun));
  ASSERT_FALSE(symbols.empty()) << "the shell library's symbol table cannot be read";
  const auto states = engine::RunState::All();
  std::vector<std::string> unregistered;
  for (const DataSymbol& symbol : symbols) {
    const bool registered =
        !symbol.perThread && std::any_of(states.begin(), states.end(),
                                         [&](const engine::RunState* state) { return state->Covers(symbol.where); });
    if (!registered && !exempt(symbol.name)) unregistered.push_back(symbol.name);
  }
  EXPECT_TRUE(unregistered.empty()) << "class-wide variables a reboot does not forget: "
                                    << testing::PrintToString(unregistered);
}

}  // namespace
