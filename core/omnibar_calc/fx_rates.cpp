/*
 * Obtains, checks and stores the exchange rates that currency conversion works with. A cache
 * starts as the built-in table, can come from the saved file instead, and is superseded when a
 * refresh brings a reply that passes the checks. Loading falls back to the built-in table rather
 * than failing, while fetching reports an error and builds its result in a fresh cache. The
 * refresh job ties these together: it fetches, saves, then hands the new cache to its callback.
 */
#include "core/omnibar_calc/fx_rates.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "core/persistence/json_store.h"
#include "core/state/clock.h"
#include "platform/base/text.h"
#include "platform/http/http.h"
#include "platform/json/json.h"

namespace orbitnest::omnibar_calc {
namespace {

// Twelve hours, measured from the cache's stamp, which is the publication time whenever the reply
// gives one. A cache aged exactly 43,200 seconds is due.
constexpr std::uint64_t kRefreshAfterSecs = 43'200;
// A table with fewer usable rates than this is taken for a broken reply.
constexpr std::size_t kMinimumRates = 10;

const std::map<std::string, double>& offline_rates() {
  // Built on first use and then shared; each new FxRateCache takes its own copy.
  static const std::map<std::string, double> rates{
      {"USD", 1},     {"EUR", 0.92}, {"GBP", 0.79},  {"JPY", 154},  {"IDR", 15850},
      {"SGD", 1.34},  {"AUD", 1.53}, {"CAD", 1.4},   {"CHF", 0.88}, {"CNY", 7.24},
      {"HKD", 7.78},  {"KRW", 1395}, {"MYR", 4.46},  {"THB", 34.6}, {"INR", 84.4},
      {"PHP", 58.9},  {"VND", 25400}, {"NZD", 1.69}, {"TWD", 32.5},
  };
  return rates;
}

// The rate API's reply; every key is optional and unknown keys are ignored.
struct FxApiResponse {
  std::optional<std::string> result;
  // Optional so that a missing map can be told from one with too few entries; the fetch reports
  // them with different errors.
  std::optional<std::map<std::string, double>> rates;
  std::optional<std::uint64_t> time_last_update_unix;
};

Result<void> read_json(const json::Value& value, FxApiResponse& reply) {
  // Held as a raw value first, so that a failure inside the map is reported under the field's name
  // and reply.rates is set only once the whole map has been read.
  std::optional<json::Value> rates;
  json::ObjectReader reader(value);
  reader.optional("result", reply.result)
      .optional("rates", rates)
      .optional("time_last_update_unix", reply.time_last_update_unix);
  OB_TRY(reader.result());
  if (rates) {
    std::map<std::string, double> read;
    if (auto result = json::read_json(*rates, read); !result)
      return std::move(result).error().context("field \"rates\"");
    reply.rates = std::move(read);
  }
  return {};
}

}  // namespace

// The file form: keys in this order; missing keys keep the offline table's values.
Result<void> read_json(const json::Value& value, FxRateCache& cache) {
  json::ObjectReader reader(value);
  reader.optional("base", cache.base)
      .optional("updated_unix_secs", cache.updated_unix_secs)
      .optional("source_label", cache.source_label)
      .optional("rates", cache.rates);
  return reader.result();
}

json::Value to_json(const FxRateCache& cache) {
  json::Value value = json::Value::object();
  value["base"] = cache.base;
  value["updated_unix_secs"] = cache.updated_unix_secs;
  value["source_label"] = cache.source_label;
  json::Value rates = json::Value::object();
  for (const auto& [code, rate] : cache.rates) rates[code] = rate;
  value["rates"] = std::move(rates);
  return value;
}

FxRateCache::FxRateCache() : rates(offline_rates()) {}

FxRateCache FxRateCache::default_fallback() { return FxRateCache(); }

FxRateCache FxRateCache::load() {
  const auto path = persistence::data_file_path(kFxRatesFileName);
  if (!path) return default_fallback();
  return load_from(*path);
}

FxRateCache FxRateCache::load_from(const std::filesystem::path& path) {
  auto cache = persistence::load_json_from<FxRateCache>(path);
  if (!cache || !cache->rates.contains("USD")) return default_fallback();
  return std::move(*cache);
}

Result<void> FxRateCache::save() const {
  return persistence::save_json_named(kFxRatesFileName, *this);
}

Result<void> FxRateCache::save_to(const std::filesystem::path& path) const {
  return persistence::save_json_atomic(path, *this);
}

Result<FxRateCache> FxRateCache::fetch_live_rates() {
  return fetch_live_rates_from(default_fx_rate_source());
}

FxRateSource default_fx_rate_source() {
  return FxRateSource{"https://open.er-api.com", "ExchangeRate-API", std::chrono::milliseconds(6'000)};
}

Result<FxRateCache> fetch_live_rates_from(const FxRateSource& source, std::stop_token stop) {
  http::Request request;
  request.url = source.base_url + "/v6/latest/USD";
  request.headers = {{"user-agent", "orbitnest/0.1"}};
  request.timeout = source.timeout;
  request.stop = std::move(stop);
  auto reply = http::send(request);
  if (!reply) return std::move(reply).error().context("failed requesting live FX rates");
  if (reply->status >= 400) return Error(fmt::format("FX API returned HTTP {}", reply->status));
  if (!text::is_valid_utf8(reply->body))
    return Error("failed reading FX JSON response", Error("the body is not UTF-8 text"));

  auto value = json::parse_strict(reply->body);
  if (!value) return std::move(value).error().context("invalid FX JSON payload");
  FxApiResponse parsed;
  if (auto read = read_json(*value, parsed); !read)
    return std::move(read).error().context("invalid FX JSON payload");

  // Only this exact text fails here. A reply without a result, or with another one, is judged by
  // its rates.
  if (parsed.result == "error") return Error("FX API returned error status");
  if (!parsed.rates) return Error("missing FX rates map");

  FxRateCache cache;
  // The constructor filled in the offline rates. Left in place, they would pass for live figures
  // of currencies the reply lacks, and their 19 entries would already satisfy the minimum count
  // below.
  cache.rates.clear();
  for (const auto& [code, rate] : *parsed.rates) {
    // Codes are folded to upper case because lookups use upper-case keys. A bad rate drops its
    // entry rather than the whole reply, but no longer counts towards kMinimumRates.
    if (std::isfinite(rate) && rate > 0) cache.rates[text::to_ascii_upper(code)] = rate;
  }
  if (!cache.rates.contains("USD") || cache.rates.size() < kMinimumRates)
    return Error("incomplete FX rates dataset");
  cache.base = "USD";
  cache.source_label = source.label;
  if (parsed.time_last_update_unix) {
    cache.updated_unix_secs = *parsed.time_last_update_unix;
  } else {
    // Without a published time the local clock is used, brought from milliseconds to seconds.
    // Leaving 0 would mark the live rates as the offline table and keep them due for refresh.
    cache.updated_unix_secs = state::now_unix_ms() / 1000;
  }
  return cache;
}

bool fx_refresh_due(const FxRateCache& cache, std::uint64_t now_unix_secs) {
  if (cache.updated_unix_secs == 0) return true;
  // Must come before the subtraction, which is unsigned: a stamp of 1,010 at time 1,000 would wrap
  // round to a huge age and count as due.
  if (cache.updated_unix_secs > now_unix_secs) return false;
  return now_unix_secs - cache.updated_unix_secs >= kRefreshAfterSecs;
}

void run_fx_refresh(const FxRateSource& source, const FxRatesUpdated& on_updated,
                    std::stop_token stop) {
  // The stop token is given up to the fetch. Once rates have arrived, a later stop request holds
  // back neither the save nor the callback, so on_updated must still be callable then.
  auto fetched = fetch_live_rates_from(source, std::move(stop));
  if (!fetched) return;
  (void)fetched->save();
  on_updated(std::move(*fetched));
}

}  // namespace orbitnest::omnibar_calc
