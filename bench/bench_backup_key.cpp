// The key derivation of an encrypted backup (PBKDF2-HMAC-SHA-256, 60,000 rounds), which export
// and import run on the UI thread.

#include <benchmark/benchmark.h>

#include "core/sync/backup.h"
#include "core/sync/pbkdf2.h"

namespace {

void BM_BackupKeyDerivation(benchmark::State& state) {
  const orbitnest::vault::Bytes salt(16, 0x42);
  for (auto _ : state)
    benchmark::DoNotOptimize(orbitnest::sync::pbkdf2_hmac_sha256(orbitnest::vault::as_bytes("correct horse battery"),
                                                                 salt, orbitnest::sync::kBackupIterations));
}
BENCHMARK(BM_BackupKeyDerivation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
