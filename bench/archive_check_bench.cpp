// The boot's check of the entry module's archive (structure, every asset's SHA-256 digest, and
// with a trusted key the Ed25519 signature) for the sample module, against the floor: OpenSSL's
// SHA-256 of the same archive bytes, once. Goal: the integrity check within 1.1x of the floor,
// and well under a millisecond. The signed check adds one fixed-cost Ed25519 verification.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "Main/BuildSettings.h"
#include "Main/ModuleResource.h"
#include "engine/ArchiveFormat.h"
#include "engine/Files.h"

namespace {

// Holds one module packed twice, without and with a signature, and the public half of the key that
// signed it. Both archives have the resource prefix already removed, so the benchmarks can hand
// them to ParseArchiveView as they are.
struct Fixture {
  engine::Bytes unsignedArchive;
  engine::Bytes signedArchive;
  engine::ArchivePublicKey trustedKey{};
};

// Writes one half of the key as PEM text through an in-memory BIO. The private half is written
// without a cipher or passphrase. The key stays the caller's to free.
std::string PemOf(EVP_PKEY* key, bool publicHalf) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (publicHalf)
    PEM_write_bio_PUBKEY(bio, key);
  else
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the string is
  // copied by length and before BIO_free.
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// The sample module, packed as `launcher pack` does.
const Fixture& Sample() {
  // Built once, on the first call. Each benchmark calls Sample() before its loop, which keeps
  // reading, key generation and packing out of the timings.
  static const Fixture fixture = [] {
    Fixture f;
    const std::filesystem::path module = TESSERA_SAMPLE_MODULE;
    const auto bytes = engine::ReadWholeFile(module);
    if (!bytes) {
      std::fprintf(stderr, "cannot read %s: build the sample module first\n", module.c_str());
      std::exit(1);
    }
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const std::string privatePem = PemOf(key, false);
    f.trustedKey = *engine::ReadArchivePublicKey(PemOf(key, true));
    // Both halves now exist as PEM text or as the parsed public key, so the key object is no
    // longer needed.
    EVP_PKEY_free(key);
    // Signed because it is added to iterators below; it drops the resource prefix that precedes
    // the archive in Pack's result.
    const auto skip = static_cast<std::ptrdiff_t>(Main::ModuleResource::kPrefixLength);
    const std::string_view asset = Main::Settings::BundleNameAM();
    const engine::Bytes plain = Main::ModuleResource::Pack(*bytes, asset);
    const engine::Bytes signedResource = Main::ModuleResource::Pack(*bytes, asset, privatePem);
    f.unsignedArchive.assign(plain.begin() + skip, plain.end());
    f.signedArchive.assign(signedResource.begin() + skip, signedResource.end());
    return f;
  }();
  return fixture;
}

void BM_Sha256Floor(benchmark::State& state) {
  // The same unsigned bytes that BM_CheckIntegrity parses, so their ratio compares equal input.
  const engine::Bytes& archive = Sample().unsignedArchive;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA256(archive.data(), archive.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}

void BM_CheckIntegrity(benchmark::State& state) {
  const engine::Bytes& archive = Sample().unsignedArchive;
  for (auto _ : state) {
    auto views = engine::ParseArchiveView(archive);
    // A run marked this way is left out by CollectingReporter, so main prints no ratio for it.
    if (!views) state.SkipWithError("the sample archive was refused");
    benchmark::DoNotOptimize(views);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}

void BM_CheckSigned(benchmark::State& state) {
  const Fixture& f = Sample();
  for (auto _ : state) {
    auto views = engine::ParseArchiveView(f.signedArchive, nullptr, &f.trustedKey);
    if (!views) state.SkipWithError("the signed sample archive was refused");
    benchmark::DoNotOptimize(views);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.signedArchive.size()));
}

/// Prints as the console reporter does and keeps each run's real time per iteration, in seconds.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Aggregate rows such as means are passed over. With repetitions, each run overwrites the
      // one before, so the last one counts.
      if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
        // The accumulated time covers all iterations: 0.5 s over 1000 iterations is stored as
        // 0.0005 s.
        seconds_[run.run_name.function_name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Returns 0 for a name without a usable run, which main takes as a reason to skip the ratio.
  double Seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // These names are the keys main later passes to Seconds(), so a rename must be made in both
  // places.
  benchmark::RegisterBenchmark("sha256_floor", BM_Sha256Floor);
  benchmark::RegisterBenchmark("check_integrity", BM_CheckIntegrity);
  benchmark::RegisterBenchmark("check_signed", BM_CheckSigned);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double floor = reporter.Seconds("sha256_floor");
  // If a filter left out every benchmark, this call is the one that builds the fixture.
  std::printf("\nsample archive: %zu bytes\n", Sample().unsignedArchive.size());
  for (const char* name : {"check_integrity", "check_signed"}) {
    const double check = reporter.Seconds(name);
    if (check <= 0 || floor <= 0) continue;  // filtered out or failed
    std::printf("ratio %s: %.2fx the SHA-256 floor (%.1f us against %.1f us)", name, check / floor, check * 1e6,
                floor * 1e6);
    if (std::string(name) == "check_integrity") {
      // Judged on the unrounded ratio: 0.000552 s against 0.0005 s is 1.104, printed as 1.10x but
      // missed. At 0.000525 s the ratio is 1.05 and the time is under 1 ms, so the goal is met.
      std::printf("  goal 1.1x and < 1 ms %s", check / floor <= 1.1 && check < 1e-3 ? "met" : "missed");
    }
    std::printf("\n");
  }
  return 0;
}
