// The fleet export into a real rsyslog on loopback (started here, with its own scratch folder):
// records per second from the app's side until the collector has acknowledged every one over RELP,
// beside the same messages written to the log file (until the writer has put them in the file).
//
// Then what the sink costs a frame: at 60 frames a second, with 1,000 and 10,000 messages a
// second arriving (17 and 167 a frame), the time the appending thread spends handing them to the
// sink (the record is formatted and queued; spooling and sending are the export's own thread),
// as a share of the 16.7 ms frame, beside the log file's share for the same messages (its slot
// queues the display form). The goal is under 2% of a frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "Debuger/AsyncLog.h"
#include "Debuger/FleetExport.h"
#include "Rsyslog.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Zelvane::Debuger::AsyncLogFile;
using Zelvane::Debuger::FleetExport;
using Zelvane::Debuger::FleetTarget;
using Zelvane::Debuger::MessageType;

constexpr int kRecords = 100000;
constexpr double kFrame = 1.0 / 60;
const Zelvane::Debuger::SyslogSender kSender{"com.tessera.sample", "1.0.0", "0123456789abcdef0123456789abcdef",
                                             "0123456789abcdef-1"};
double shipRate = 0, fileRate = 0;
double shipShare[2] = {}, fileShare[2] = {};
std::size_t recordBytes = 0;

const std::string& Text() {
  static const std::string text = "[12:00:01] player 1234 bought item 5678 for 90 gold";
  return text;
}
const std::string& DisplayForm() {
  static const std::string form = "<color=#FFFFFF>" + Text() + "</color>";
  return form;
}

fs::path Scratch(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("tessera-fleetbench-" + std::to_string(::getpid())) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

testing_support::Rsyslog& Collector() {
  static testing_support::Rsyslog* collector = [] {
    auto* started = new testing_support::Rsyslog(Scratch("rsyslog"));
    if (!started->Start()) std::fprintf(stderr, "rsyslog did not start\n");
    return started;
  }();
  return *collector;
}

FleetTarget Target() {
  return {"127.0.0.1", static_cast<std::uint16_t>(Collector().Port()), FleetTarget::Transport::relp};
}

void BM_ShipToRsyslog(benchmark::State& state) {
  for (auto _ : state) {
    FleetExport fleet(Target(), Scratch("spool"), kSender);
    while (!fleet.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i) fleet.ShipMessage(MessageType::NORMAL, Text(), "");
    while (fleet.Delivered() < kRecords) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    shipRate = kRecords / seconds;
  }
  recordBytes = Zelvane::Debuger::ConsoleRecord(kSender, MessageType::NORMAL, Text(), "", 0).size();
  state.counters["records/s"] = shipRate;
}

void BM_LogFileSame(benchmark::State& state) {
  const fs::path folder = Scratch("log");
  for (auto _ : state) {
    fs::remove_all(folder);
    AsyncLogFile file(folder);
    file.StartAsyncWriteLog();
    const auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i) file.AddToAsyncWriteBuff(DisplayForm());
    file.StopAsyncWriteLog();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    fileRate = kRecords / seconds;
  }
  state.counters["entries/s"] = fileRate;
}

/// Two seconds of frames at 60 a second, `perSecond` messages spread over them; the share of the
/// frame time spent in `hand`.
template <class Hand>
double FrameShare(int perSecond, Hand hand) {
  const int frames = 120;
  const int perFrame = perSecond / 60;
  for (int i = 0; i < 1000; ++i) hand();  // first uses (a thread's block, the file) are not a frame's
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double spent = 0;
  auto next = Clock::now();
  for (int frame = 0; frame < frames; ++frame) {
    const auto start = Clock::now();
    for (int i = 0; i < perFrame; ++i) hand();
    spent += std::chrono::duration<double>(Clock::now() - start).count();
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kFrame));
    std::this_thread::sleep_until(next);
  }
  return spent / frames / kFrame;
}

void BM_FrameCostShip(benchmark::State& state) {
  FleetExport fleet(Target(), Scratch("framespool"), kSender);
  while (!fleet.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state) {
    const double share =
        FrameShare(static_cast<int>(state.range(0)), [&] { fleet.ShipMessage(MessageType::NORMAL, Text(), ""); });
    shipShare[state.range(0) == 1000 ? 0 : 1] = share;
    state.counters["frame %"] = share * 100;
  }
  fleet.WaitUntilDelivered(std::chrono::seconds(10));
}

void BM_FrameCostLogFile(benchmark::State& state) {
  const fs::path folder = Scratch("framelog");
  AsyncLogFile file(folder);
  file.StartAsyncWriteLog();
  for (auto _ : state) {
    const double share = FrameShare(static_cast<int>(state.range(0)), [&] { file.AddToAsyncWriteBuff(DisplayForm()); });
    fileShare[state.range(0) == 1000 ? 0 : 1] = share;
    state.counters["frame %"] = share * 100;
  }
  file.StopAsyncWriteLog();
}

}  // namespace

BENCHMARK(BM_ShipToRsyslog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_LogFileSame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_FrameCostShip)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCostLogFile)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (shipRate > 0 && fileRate > 0) {
    std::printf(
        "fleet export over RELP into rsyslog on loopback: %.0f records/s (%zu-byte records, %.1f MB/s); the log "
        "file, same messages: %.0f entries/s (%.0fx the export's rate)\n",
        shipRate, recordBytes, shipRate * static_cast<double>(recordBytes) / 1e6, fileRate, fileRate / shipRate);
  }
  for (int i = 0; i < 2; ++i) {
    if (shipShare[i] <= 0) continue;
    std::printf(
        "frame cost at %d messages/s: fleet export %.3f%% of a 60 fps frame, log file %.3f%%, ratio %.2fx "
        "(goal < 2%%: %s)\n",
        i == 0 ? 1000 : 10000, shipShare[i] * 100, fileShare[i] * 100,
        fileShare[i] > 0 ? shipShare[i] / fileShare[i] : 0.0, shipShare[i] < 0.02 ? "met" : "missed");
  }
  Collector().Stop();
  return 0;
}
