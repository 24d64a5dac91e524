// The fleet export into a real rsyslog on loopback (started here, with its own scratch folder):
// records per second from the app's side until the collector has acknowledged every one over RELP,
// in the clear and through TLS (certificates made here for the run), beside the same messages
// written to the log file (until the writer has put them in the file).
//
// Then what the sink costs a frame: at 60 frames a second, with 1,000 and 10,000 messages a
// second arriving (17 and 167 a frame), the time the appending thread spends handing them to the
// sink (the record is formatted and queued; spooling and sending are the export's own thread),
// as a share of the 16.7 ms frame, beside the log file's share for the same messages (its slot
// queues the display form), for the export in the clear and through TLS. The goal is under 2% of
// a frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "Debuger/AsyncLog.h"
#include "Debuger/FleetExport.h"
#include "Rsyslog.h"
#include "TestAuthority.h"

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
double shipRate[2] = {}, fileRate = 0;           // [tls]
double shipShare[2][2] = {}, fileShare[2] = {};  // [tls][1,000 or 10,000 a second]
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

const testing_support::TestAuthority& Authority() {
  static const auto* authority = new testing_support::TestAuthority(Scratch("keys"), "bench");
  return *authority;
}

/// The collector, over RELP in the clear or through TLS.
testing_support::Rsyslog& Collector(bool tls) {
  static testing_support::Rsyslog* collectors[2] = {};
  if (collectors[tls] == nullptr) {
    std::optional<testing_support::RsyslogTls> settings;
    if (tls) {
      const auto issued = Authority().Issue("collector", "IP:127.0.0.1");
      settings = testing_support::RsyslogTls{Authority().Ca(), issued.cert, issued.key, false};
    }
    collectors[tls] = new testing_support::Rsyslog(Scratch(tls ? "rsyslog-tls" : "rsyslog"), "imrelp", settings);
    if (!collectors[tls]->Start()) std::fprintf(stderr, "rsyslog did not start\n");
  }
  return *collectors[tls];
}

FleetTarget Target(bool tls) {
  FleetTarget target;
  target.host = "127.0.0.1";
  target.port = static_cast<std::uint16_t>(Collector(tls).Port());
  target.tls = tls;
  if (tls) target.caFile = Authority().Ca().string();
  return target;
}

void BM_ShipToRsyslog(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  for (auto _ : state) {
    FleetExport fleet(Target(tls), Scratch("spool"), kSender);
    while (!fleet.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    for (int i = 0; i < kRecords; ++i) fleet.ShipMessage(MessageType::NORMAL, Text(), "");
    while (fleet.Delivered() < kRecords) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    shipRate[tls] = kRecords / seconds;
  }
  recordBytes = Zelvane::Debuger::ConsoleRecord(kSender, MessageType::NORMAL, Text(), "", 0, 1).size();
  state.counters["records/s"] = shipRate[tls];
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
  const bool tls = state.range(1) != 0;
  FleetExport fleet(Target(tls), Scratch("framespool"), kSender);
  while (!fleet.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (auto _ : state) {
    const double share =
        FrameShare(static_cast<int>(state.range(0)), [&] { fleet.ShipMessage(MessageType::NORMAL, Text(), ""); });
    shipShare[tls][state.range(0) == 1000 ? 0 : 1] = share;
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

BENCHMARK(BM_ShipToRsyslog)
    ->ArgName("tls")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(BM_LogFileSame)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_FrameCostShip)
    ->ArgNames({"per_s", "tls"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameCostLogFile)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (shipRate[0] > 0 && fileRate > 0) {
    std::printf(
        "fleet export over RELP into rsyslog on loopback: %.0f records/s (%zu-byte records, %.1f MB/s); the log "
        "file, same messages: %.0f entries/s (%.0fx the export's rate)\n",
        shipRate[0], recordBytes, shipRate[0] * static_cast<double>(recordBytes) / 1e6, fileRate,
        fileRate / shipRate[0]);
  }
  if (shipRate[1] > 0 && shipRate[0] > 0)
    std::printf("fleet export over RELP through TLS: %.0f records/s (%.1f MB/s), %.2fx the rate in the clear\n",
                shipRate[1], shipRate[1] * static_cast<double>(recordBytes) / 1e6, shipRate[1] / shipRate[0]);
  for (int tls = 0; tls < 2; ++tls)
    for (int i = 0; i < 2; ++i) {
      if (shipShare[tls][i] <= 0) continue;
      std::printf(
          "frame cost at %d messages/s: fleet export%s %.3f%% of a 60 fps frame, log file %.3f%%, ratio %.2fx "
          "(goal < 2%%: %s)\n",
          i == 0 ? 1000 : 10000, tls ? " through TLS" : "", shipShare[tls][i] * 100, fileShare[i] * 100,
          fileShare[i] > 0 ? shipShare[tls][i] / fileShare[i] : 0.0, shipShare[tls][i] < 0.02 ? "met" : "missed");
    }
  Collector(false).Stop();
  Collector(true).Stop();
  return 0;
}
