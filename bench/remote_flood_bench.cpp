// The frame loop under a remote client's flood: 100,000 `sys` lines in one send (each logs 35
// lines and a reply), run by the console within each frame's budget while a reader takes the
// stream. The anchor is the same loop with no client. Frames run back to back and each one's time
// is measured; at 60 fps the loop starts frames on a fixed schedule, so the gap between two frames
// is the longer of 1/60 s and the frame's time. Goal: the longest gap under 50 ms, every line run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "BenchEngine.h"
#include "Debuger/Console.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/RemoteConsole.h"
#include "Debuger/WireFormat.h"
#include "engine/Engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using Zelvane::Debuger::Console;

constexpr int kLines = 100000;
constexpr double kFrameMs = 1000.0 / 60;

engine::Engine& Engine() { return BenchEngine("tessera-remote-flood-bench"); }

double idleLongestMs = 0;
double floodLongestMs = 0;
int floodFrames = 0;
bool floodComplete = false;

/// Runs frames while `more` holds; the longest frame's time in milliseconds.
template <typename More>
double LongestFrame(More more, int& frames) {
  double longest = 0;
  for (frames = 0; more(); ++frames) {
    const auto start = Clock::now();
    Engine().Step(1.0f / 60);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return longest;
}

void BM_IdleFrames(benchmark::State& state) {
  Engine();
  Console::Instance();
  for (auto _ : state) {
    int frames = 0;
    idleLongestMs = LongestFrame([&] { return frames < 600; }, frames);
  }
  state.counters["longest_frame_ms"] = idleLongestMs;
}

void BM_FloodFrames(benchmark::State& state) {
  Engine();
  auto console = Console::Instance();
  for (auto _ : state) {
    state.PauseTiming();
    console->ProcessCmd("remote 0");
    const std::uint16_t port = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->LastPort();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      state.SkipWithError("cannot connect to the console");
      return;
    }
    std::string flood;
    for (int i = 0; i < kLines; ++i) flood += Zelvane::Debuger::EncodeWireString("sys");
    flood += Zelvane::Debuger::EncodeWireString("counted");
    std::atomic<bool> reading{true};
    std::thread reader([&] {
      char buffer[65536];
      while (reading) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 20) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      }
    });
    // The line after the flood tells when every line has run: its handler counts the echoes.
    int sysRuns = 0;
    engine::Connection count = console->Listen({Zelvane::Debuger::ConsoleEvent::Kind::appended},
                                               [&](const Zelvane::Debuger::ConsoleEvent& event) {
                                                 if (event.message->text == "sys") ++sysRuns;
                                               });
    bool done = false;
    Console::RegisterCommand(
        "counted",
        [&](const auto&) {
          done = true;
          return std::to_string(sysRuns);
        },
        "");
    state.ResumeTiming();
    Zelvane::Debuger::SendAllOnSocket(fd, flood);
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    floodLongestMs = LongestFrame([&] { return !done && Clock::now() < deadline; }, floodFrames);
    state.PauseTiming();
    floodComplete = done && sysRuns == kLines;
    reading = false;
    reader.join();
    ::close(fd);
    count.Disconnect();
    state.ResumeTiming();
  }
  state.counters["longest_frame_ms"] = floodLongestMs;
  state.counters["frames"] = floodFrames;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("idle_frames", BM_IdleFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("flood_frames", BM_FloodFrames)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (idleLongestMs > 0 && floodLongestMs > 0) {
    const double idleGap = std::max(kFrameMs, idleLongestMs);
    const double floodGap = std::max(kFrameMs, floodLongestMs);
    std::printf(
        "\nratio flood_frames: %.2fx the idle loop's longest gap at 60 fps (%.1f ms against %.1f ms; "
        "longest frame %.2f ms over %d frames); goal < 50 ms and every line run %s\n",
        floodGap / idleGap, floodGap, idleGap, floodLongestMs, floodFrames,
        floodGap < 50 && floodComplete ? "met" : "missed");
  }
  return 0;
}
