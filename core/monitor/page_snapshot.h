#pragma once

// One look at a watched page over plain HTTP, without the web engine: its title, its visible
// text and the hash that says whether it changed.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::monitor {

// The whole exchange (name resolution to the end of the body) must fit in this.
inline constexpr std::chrono::milliseconds kFetchTimeout{12'000};
// A larger body is not read.
inline constexpr std::size_t kMaxPageBytes = 10 * 1024 * 1024;
inline constexpr std::string_view kMonitorUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) orbitnest-monitor/1.0";

struct PageSnapshot {
  std::string title;  // the document title, else the address
  std::string text;   // the visible text
  std::string hash;   // compute_text_hash(text)
};

// Fails with "failed fetching {url}", "HTTP {status}" or "failed reading response body", each
// with its cause. A stop request of `stop` ends the fetch at once.
Result<PageSnapshot> fetch_page_snapshot(std::string_view url,
                                         std::chrono::milliseconds timeout = kFetchTimeout,
                                         std::stop_token stop = {});

// SHA-256 of the UTF-8 bytes, as 64 lower-case hexadecimal digits.
std::string compute_text_hash(std::string_view text);

}  // namespace orbitnest::monitor
