// `launcher run --console`: every console message on standard output as the remote client shows
// it, so the replies to typed and `--exec` lines and the game's facade lines are seen in a headless
// run. The engine's own entries are left out: the host prints them already, with their levels.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DisplayForm.h"
#include "engine/Signal.h"

namespace launcher {

class ConsoleMirror {
 public:
  explicit ConsoleMirror(bool colour);
  ~ConsoleMirror();
  ConsoleMirror(const ConsoleMirror&) = delete;
  ConsoleMirror& operator=(const ConsoleMirror&) = delete;

  /// After a frame, on the main thread: starts with the console once the game has made it (with
  /// what it holds already), and prints what came since. The console may be appended to from any
  /// thread; printing waits for the main thread, so a slow terminal never holds the console's lock.
  void Frame();

 private:
  void Take(std::string form);

  bool colour_;
  MessageFilter filter_;
  std::mutex lock_;
  std::vector<std::string> waiting_;  // display forms, in the console's order
  engine::Connection feed_;
  const void* console_ = nullptr;  // the console being mirrored; a reboot makes another
};

}  // namespace launcher
