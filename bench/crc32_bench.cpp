// Crc32::GetBytesCRC32 against zlib's crc32() on the same buffers, then the throughput ratio per
// size. Goals: >= 5x zlib at 64 B (the static call's lock and dispatch included), >= 3x at 1 MiB
// and 64 MiB. The per-engine runs show what each block engine does on this processor.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "Main/AMComm/Crc32.h"
#include "Main/AMComm/Crc32Fold.h"
#include "engine/Nullable.h"

namespace {

using Main::AMComm::Crc32;
using Main::AMComm::detail::CrcPath;

constexpr std::int64_t kSizes[] = {64, 4 << 10, 1 << 20, 64 << 20};

std::string SizeLabel(std::int64_t size) {
  if (size >= (1 << 20)) return std::to_string(size >> 20) + "MiB";
  if (size >= (1 << 10)) return std::to_string(size >> 10) + "KiB";
  return std::to_string(size) + "B";
}

/// Random bytes, one buffer per size, shared by every run so both sides see the same data.
const std::vector<std::uint8_t>& Buffer(std::int64_t size) {
  static std::map<std::int64_t, std::vector<std::uint8_t>> buffers;
  auto [it, fresh] = buffers.try_emplace(size);
  if (fresh) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(size));
    it->second.resize(static_cast<std::size_t>(size));
    for (auto& byte : it->second) byte = static_cast<std::uint8_t>(rng());
  }
  return it->second;
}

std::uint32_t ZlibCrc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::atomic<bool> mismatch{false};

void ReportMismatch(benchmark::State& state, std::uint32_t got, std::uint32_t want) {
  mismatch = true;
  const std::string text = "CRC " + std::to_string(got) + " differs from zlib's " + std::to_string(want);
  state.SkipWithError(text.c_str());
}

// The argument is built once, as a caller that holds a BytesArg passes it. Building it anew on
// every call costs the caller a store-forwarding stall (GCC writes the optional with narrow stores
// and copies it into the by-value argument with wide loads); crc32_fresh_arg shows that cost.
void BM_Crc32(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  const engine::BytesArg content = bytes;
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = Crc32::GetBytesCRC32(content);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); crc != want) ReportMismatch(state, crc, want);
}

void BM_Crc32FreshArg(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = Crc32::GetBytesCRC32(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); crc != want) ReportMismatch(state, crc, want);
}

void BM_Zlib(benchmark::State& state) {
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = ZlibCrc(bytes);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Engine(benchmark::State& state, CrcPath path) {
  if (!Main::AMComm::detail::CrcPathSupported(path)) {
    state.SkipWithError("engine not supported on this processor");
    return;
  }
  const std::span<const std::uint8_t> bytes(Buffer(state.range(0)));
  std::uint32_t reg = 0;
  for (auto _ : state) {
    reg = Main::AMComm::detail::CrcUpdate(path, Crc32::CrcSeed, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  if (const std::uint32_t want = ZlibCrc(bytes); (reg ^ Crc32::CrcSeed) != want) {
    ReportMismatch(state, reg ^ Crc32::CrcSeed, want);
  }
}

/// Prints as the console reporter does and keeps each run's bytes per second by name and size.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const auto counter = run.counters.find("bytes_per_second");
      if (counter == run.counters.end()) continue;
      Rate& rate = rates_[run.run_name.function_name][run.run_name.args];
      rate.sum += counter->second.value;
      ++rate.count;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  /// Bytes per second, averaged over repetitions; 0 when the run is missing.
  double BytesPerSecond(const std::string& name, std::int64_t size) const {
    const auto byName = rates_.find(name);
    if (byName == rates_.end()) return 0;
    const auto bySize = byName->second.find(std::to_string(size));
    if (bySize == byName->second.end() || bySize->second.count == 0) return 0;
    return bySize->second.sum / bySize->second.count;
  }

 private:
  struct Rate {
    double sum = 0;
    int count = 0;
  };
  std::map<std::string, std::map<std::string, Rate>> rates_;
};

void Register() {
  for (std::int64_t size : kSizes) {
    benchmark::RegisterBenchmark("crc32", BM_Crc32)->Arg(size);
    benchmark::RegisterBenchmark("zlib", BM_Zlib)->Arg(size);
  }
  benchmark::RegisterBenchmark("crc32_fresh_arg", BM_Crc32FreshArg)->Arg(64);
  const std::pair<const char*, CrcPath> engines[] = {
      {"engine/table", CrcPath::Table}, {"engine/fold128", CrcPath::Fold128}, {"engine/fold256", CrcPath::Fold256}};
  for (const auto& [name, path] : engines) {
    benchmark::RegisterBenchmark(name, BM_Engine, path)->Arg(64)->Arg(4 << 10)->Arg(1 << 20);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto printRatio = [&](const std::string& name, std::int64_t size, const std::string& label) {
    const double ours = reporter.BytesPerSecond(name, size);
    const double zlib = reporter.BytesPerSecond("zlib", size);
    if (ours <= 0 || zlib <= 0) return;  // filtered out or failed
    const double goal = size <= 64 ? 5.0 : size >= (1 << 20) ? 3.0 : 0.0;
    std::printf("ratio %s: %.1fx (crc32 %.2f GB/s, zlib %.2f GB/s)", label.c_str(), ours / zlib, ours / 1e9,
                zlib / 1e9);
    if (goal > 0) std::printf("  goal %.0fx %s", goal, ours / zlib >= goal ? "met" : "missed");
    std::printf("\n");
  };
  std::printf("\n");  // the console reporter leaves its colour reset for the next line
  for (std::int64_t size : kSizes) printRatio("crc32", size, SizeLabel(size));
  printRatio("crc32_fresh_arg", 64, "64B, argument built per call");
  if (mismatch) {
    std::fprintf(stderr, "CRC results differ from zlib's\n");
    return 1;
  }
  return 0;
}
