// Command lines of any bytes through the console's splitter and evaluator: every built-in command
// with any arguments, blank lines, unknown words and history browsing must leave a sane console.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "Debuger/Console.h"
#include "engine/Engine.h"
#include "engine/Scene.h"

namespace {

engine::Engine& FuzzEngine() {
  static engine::Engine* engine = [] {
    const auto folder = std::filesystem::temp_directory_path() / "tessera-console-fuzz";
    std::filesystem::create_directories(folder);
    engine::EngineConfig config;
    config.appFolder = folder;
    auto* created = new engine::Engine(config);  // kept for the process: the console lives on it
    engine::SceneManager::AddToBuild("Fuzz", {});
    created->Boot();
    return created;
  }();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The console is its core alone, so the commands that reach outside the process ("remote" listens
  // on a port, "log" writes files) answer with their placeholder replies: their own tests cover
  // them, and a fuzzer must not open sockets or fill a disk.
  Zelvane::Debuger::Console::attachShellSinks = false;
  FuzzEngine();
  auto console = Zelvane::Debuger::Console::Instance();
  if (!console) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t begin = 0;
  while (begin <= input.size()) {
    const auto end = std::min(input.find('\n', begin), input.size());
    const std::string line(input.substr(begin, end - begin));
    console->ProcessCmd(line);
    (void)console->GetHistory().Fetch(line, (line.size() & 1) != 0);
    begin = end + 1;
  }
  console->AddPage(1);
  console->AddPage(-1);
  if (console->currentPersent() < 0 || console->currentPersent() > 100) __builtin_trap();
  if (console->CaculateCurrentMaxMsgCount() != static_cast<std::int32_t>(console->GetAllCurrentTypeMessages().size()))
    __builtin_trap();
  return 0;
}
