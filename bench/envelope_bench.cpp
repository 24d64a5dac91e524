// Sealing and opening envelopes beside the bare floor done directly with the cipher library:
// opening against AES-256-CBC decryption plus SHA-256 of the same bytes, sealing against SHA-256
// then AES-256-CBC encryption. After the runs it prints each ratio of median throughputs and the
// peak memory that an opening or a sealing allocated beyond its input.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>

#include "Main/AMComm/Encrypt.h"

using Main::AMComm::AES;

namespace {

// Every allocation of the process is counted, so the peak covers the library's as well.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = peakBytes.load(std::memory_order_relaxed);
  while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + 16;
}

void Release(void* pointer) noexcept {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - 16;
  liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }

namespace {

const engine::Bytes& Key() {
  static const engine::Bytes key = AES::GetKeyFromPassword("benchmark password");
  return key;
}

const engine::Bytes& Content(std::size_t size) {
  static std::map<std::size_t, engine::Bytes> contents;
  auto& content = contents[size];
  if (content.empty()) {
    std::mt19937_64 random(size);
    content.resize(size);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
  }
  return content;
}

const engine::Bytes& Envelope(std::size_t size) {
  static std::map<std::size_t, engine::Bytes> envelopes;
  auto& envelope = envelopes[size];
  if (envelope.empty()) envelope = AES::EncryptWithAes(Content(size), Key());
  return envelope;
}

/// Peak bytes allocated by `run` beyond what was live before it.
template <class Run>
double PeakExtraMiB(Run&& run) {
  const std::size_t before = liveBytes.load();
  peakBytes.store(before);
  run();
  return static_cast<double>(peakBytes.load() - before) / (1024.0 * 1024.0);
}

void Finish(benchmark::State& state, std::size_t size, double peakMiB) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak_extra_MiB"] = peakMiB;
  state.counters["peak_limit_MiB"] = static_cast<double>(size) / (1024.0 * 1024.0) + 1.0;
}

void BM_Open(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const engine::Bytes& envelope = Envelope(size);
  for (auto _ : state) benchmark::DoNotOptimize(AES::DecryptWithAes(envelope, Key()));
  Finish(state, size, PeakExtraMiB([&] { benchmark::DoNotOptimize(AES::DecryptWithAes(envelope, Key())); }));
}

// The floor: one decryption of the whole body into a buffer, then one digest of it.
void BM_OpenFloor(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const engine::Bytes& envelope = Envelope(size);
  const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  auto run = [&] {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    engine::Bytes plain(envelope.size());
    int n = 0, m = 0;
    EVP_DecryptInit_ex(ctx, cipher, nullptr, Key().data(), envelope.data());
    EVP_DecryptUpdate(ctx, plain.data(), &n, envelope.data() + 16, static_cast<int>(envelope.size() - 16));
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(plain.data() + 33, static_cast<std::size_t>(n + m) - 33, digest, &length, md, nullptr);
    benchmark::DoNotOptimize(digest);
  };
  for (auto _ : state) run();
  Finish(state, size, PeakExtraMiB(run));
}

void BM_Seal(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const engine::Bytes& content = Content(size);
  for (auto _ : state) benchmark::DoNotOptimize(AES::EncryptWithAes(content, Key()));
  Finish(state, size, PeakExtraMiB([&] { benchmark::DoNotOptimize(AES::EncryptWithAes(content, Key())); }));
}

// The floor: one digest of the content, then one encryption of it.
void BM_SealFloor(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const engine::Bytes& content = Content(size);
  const EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  const unsigned char iv[16] = {};
  auto run = [&] {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest, &length, md, nullptr);
    benchmark::DoNotOptimize(digest);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    engine::Bytes sealed(content.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, cipher, nullptr, Key().data(), iv);
    EVP_EncryptUpdate(ctx, sealed.data(), &n, content.data(), static_cast<int>(content.size()));
    EVP_EncryptFinal_ex(ctx, sealed.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(sealed.data());
  };
  for (auto _ : state) run();
  Finish(state, size, PeakExtraMiB(run));
}

constexpr std::int64_t kMiB = 1 << 20;
/// The sizes every envelope benchmark runs at, in wall-clock time, three repetitions as aggregates.
void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(kMiB)->Arg(8 * kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_OpenFloor)->Apply(Sizes);
BENCHMARK(BM_Open)->Apply(Sizes);
BENCHMARK(BM_SealFloor)->Apply(Sizes);
BENCHMARK(BM_Seal)->Apply(Sizes);

/// Keeps each run's throughput and peak so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second;
      auto peak = run.counters.find("peak_extra_MiB");
      auto limit = run.counters.find("peak_limit_MiB");
      if (peak != run.counters.end() && limit != run.counters.end())
        peaks[run.benchmark_name()] = {peak->second, limit->second};
    }
  }
  std::map<std::string, double> rates;
  std::map<std::string, std::pair<double, double>> peaks;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"1048576", "8388608", "67108864"}) {
    for (const auto& [mine, floor, goal] :
         {std::tuple{"BM_Open/", "BM_OpenFloor/", 0.95}, std::tuple{"BM_Seal/", "BM_SealFloor/", 0.95}}) {
      // The medians of the repetitions: the machine may be busy with other work.
      const std::string name = std::string(mine) + size + "/repeats:3/real_time_median";
      const std::string floorName = std::string(floor) + size + "/repeats:3/real_time_median";
      if (!reporter.rates.count(name) || !reporter.rates.count(floorName)) continue;
      const double ratio = reporter.rates[name] / reporter.rates[floorName];
      const auto [peak, limit] = reporter.peaks[name];
      std::printf("%-28s %.2f x floor (goal >= %.2f; %s)   peak extra %.2f MiB (limit %.2f MiB; %s)\n", name.c_str(),
                  ratio, goal, ratio >= goal ? "met" : "MISSED", peak, limit, peak <= limit ? "met" : "MISSED");
    }
  }
  benchmark::Shutdown();
  return 0;
}
