// What the host's subcommands share: the run's options and engine run, the sample app, the envelope
// and the terminal. Each subcommand's own options live in its file (see Subcommand.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Files.h"
#include "engine/StackText.h"

namespace launcher {

using engine::ReadWholeFile;
using engine::WriteFileAtomically;

struct RunOptions {
  std::optional<std::filesystem::path> app;  // an app folder laid out already
  std::int64_t frames = -1;                  // -1: until interrupted or quit
  double fps = 60;
  std::optional<std::filesystem::path> record;      // a folder for every frame as PNG
  std::optional<std::filesystem::path> screenshot;  // a PNG of the last frame
  bool window = false;                              // show the frames live
  bool remote = false;                              // open the remote console, as --exec remote
  std::optional<std::string> ship;                  // a syslog collector, as --exec "ship HOST:PORT"
  std::optional<std::filesystem::path> shipCa;      // its TLS certificate's authorities, as "ship ... ca=FILE"
  std::optional<std::filesystem::path> shipCert;    // this device's TLS certificate and key, "cert=FILE key=FILE"
  std::optional<std::filesystem::path> shipKey;
  bool console = false;            // every console message on standard output
  std::string device = "desktop";  // a DevicePreset: screen, density, orientation, platform
  std::optional<int> width;        // the screen's size and density, over the device's
  std::optional<int> height;
  std::optional<float> dpi;
  std::vector<std::string> exec;               // console command lines run once the console exists, in order
  std::optional<std::uint32_t> seed;           // the engine's random seed; 0 for pictures unless given
  std::string colour = "auto";                 // auto, always or never
  std::optional<std::filesystem::path> watch;  // a module to pack, boot, and boot again at each new build
  bool verbose = false;                        // a failed boot's error with its whole stack
};

class Window;
/// Why one engine run ended.
enum class AppRunEnd { FramesDone, Interrupted, Quit, WindowClosed, Stopped };
struct BootLog;
/// One engine run of the app folder `app`: boots the boot scene, runs the `--exec` lines after the
/// first frame and steps frames until one of the ends above; `afterFrame` (given the frame's
/// number) ends it by returning false. `bootLog`, when given, receives the boot controller's lines
/// and first unhandled error.
AppRunEnd RunApp(const RunOptions& options, const std::filesystem::path& app, Window* window,
                 const std::function<bool(std::int64_t frame)>& afterFrame, BootLog* bootLog = nullptr);
/// `run --watch`: boots `options.watch` from `app` and boots it again, in a fresh engine run,
/// whenever a new build of it has been written. `interrupted` tells when to end.
void WatchLoop(const RunOptions& options, const std::filesystem::path& app, Window* window,
               const std::function<bool()>& interrupted);

/// The envelope of `content` under the key derived from `password` and `salt`: what `seal` and `pack` write.
std::vector<std::uint8_t> SealContent(std::span<const std::uint8_t> content, std::string_view password,
                                      std::span<const std::uint8_t> salt);

/// The folder the launcher program was started from.
std::filesystem::path ProgramFolder();
/// The bundled sample's entry module, in the kit's private folder beside the program's.
std::filesystem::path SampleModulePath();
/// Where `launcher run` lays out the sample app: $XDG_STATE_HOME/launcher/sample, by default
/// ~/.local/state/launcher/sample.
std::filesystem::path SampleAppFolder();
/// Whether to colour what goes to `fd` under `mode` (auto, always, never): auto colours a
/// terminal unless NO_COLOR is set to anything or TERM is "dumb".
bool UseColour(std::string_view mode, int fd);

/// What the boot controller logged while it ran: the boot lines, then the first unhandled error.
struct BootLog {
  std::vector<std::string> lines;      // its information lines, in order
  std::optional<std::string> failure;  // the first unhandled error's text
  engine::StackTrace failureStack;     // and its stack; the terminal shows both after the cause
};
/// One sentence, in the app's terms, of what was wrong with `app` for its boot to fail as `log` shows.
std::string DescribeBootFailure(const std::filesystem::path& app, const BootLog& log);

/// Lays out an app folder for the bundled sample: Resources/ with the packed entry module, and
/// Data/, Persistent/ and StreamingAssets/ (kept as they are when present). Returns the folder.
std::filesystem::path LayOutSampleApp(const std::filesystem::path& folder);
/// Writes `module` as the entry-module resource of the app folder `folder`, making its four
/// folders where they are missing.
void PackEntryModule(const std::filesystem::path& folder, std::span<const std::uint8_t> module);

}  // namespace launcher
