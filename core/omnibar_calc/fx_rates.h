#pragma once

// The exchange-rate table behind the omnibar's currency conversion: rates per US dollar, kept
// in fx_rates.json of the data folder, starting from a built-in offline table and refreshed
// from a public rate API by a one-shot job on a worker thread of the caller's.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <string>

#include "platform/base/result.h"

namespace orbitnest::omnibar_calc {

inline constexpr std::string_view kFxRatesFileName = "fx_rates.json";
inline constexpr std::string_view kOfflineSourceLabel = "Offline reference";

struct FxRateCache {
  // "USD" in every table; the conversion never consults it.
  std::string base = "USD";
  // When the rates were published, in seconds since the Unix epoch; 0 for the offline table.
  std::uint64_t updated_unix_secs = 0;
  std::string source_label = std::string(kOfflineSourceLabel);
  // Units of each currency (upper-case code) per US dollar.
  std::map<std::string, double> rates;

  // A default-constructed cache is the offline table.
  FxRateCache();

  static FxRateCache default_fallback();
  // From fx_rates.json; the offline table without a data folder or a usable file.
  static FxRateCache load();
  // Accepted only when the file reads as a cache whose rates hold "USD".
  static FxRateCache load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // Blocking: worker threads only.
  static Result<FxRateCache> fetch_live_rates();

  friend bool operator==(const FxRateCache&, const FxRateCache&) = default;
};

// Where live rates come from. The one place that names the rate service; tests point
// `base_url` at a local server.
struct FxRateSource {
  // Scheme and host, without a final slash; the request goes to base_url + "/v6/latest/USD".
  std::string base_url;
  // What answers built from this source show as their source.
  std::string label;
  std::chrono::milliseconds timeout{6'000};
};

FxRateSource default_fx_rate_source();

// Blocking; a stop request of `stop` ends the fetch at once with an error.
Result<FxRateCache> fetch_live_rates_from(const FxRateSource& source, std::stop_token stop = {});

// Whether start-up should refresh: never fetched, or at least 12 hours old. A stamp in the
// future is not refreshed.
bool fx_refresh_due(const FxRateCache& cache, std::uint64_t now_unix_secs);

// What the refresh hands back to the UI thread: the window side posts it as a task.
using FxRatesUpdated = std::function<void(FxRateCache)>;

// The refresh on the calling thread: fetch; on success save fx_rates.json (a failed save is
// ignored) and call `on_updated` once with the new cache. A failed or stopped fetch does
// nothing at all.
void run_fx_refresh(const FxRateSource& source, const FxRatesUpdated& on_updated,
                    std::stop_token stop = {});

}  // namespace orbitnest::omnibar_calc
