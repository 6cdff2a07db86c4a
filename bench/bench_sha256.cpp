// SHA-256 throughput on a 64 MiB buffer: our hasher beside the system's `sha256sum` on the same
// bytes (read from a file in the temporary folder, so its time includes starting the process and
// reading the file, which the page cache keeps cheap). The updater hashes installer images of
// this size, in 1 MiB chunks as here.

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vault/hex.h"
#include "core/vault/sha256.h"

namespace {

constexpr std::size_t kSize = 64u << 20;
constexpr std::size_t kChunk = 1u << 20;

const std::vector<std::uint8_t>& buffer() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(kSize);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<std::uint8_t>(x);
    }
    return bytes;
  }();
  return data;
}

std::string ours() {
  orbitnest::vault::Sha256Hasher hasher;
  const auto& data = buffer();
  for (std::size_t at = 0; at < data.size(); at += kChunk)
    hasher.update(orbitnest::vault::ByteView(data.data() + at, std::min(kChunk, data.size() - at)));
  return hasher.finalize_hex();
}

void BM_Sha256Hasher64MiB(benchmark::State& state) {
  buffer();  // made before timing starts
  for (auto _ : state) benchmark::DoNotOptimize(ours());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_Sha256Hasher64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumTool64MiB(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("ob_bench_sha256_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer().data()), static_cast<std::streamsize>(kSize));
  }
  const std::string expected = ours();
  const std::string command = "sha256sum '" + path.string() + "'";
  for (auto _ : state) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("could not start sha256sum");
      break;
    }
    char line[256] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    if (!read || status != 0 || std::string(line).substr(0, 64) != expected) {
      state.SkipWithError("sha256sum failed or disagreed with our digest");
      break;
    }
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_Sha256sumTool64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
