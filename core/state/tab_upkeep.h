#pragma once

// Small pure functions that go with tabs: the duplicate key of an address, the zoom steps and
// their engine zoom level, and the short text of an interval. Callable from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace orbitnest::state {

// The key under which two addresses count as the same page: http, https and file addresses
// without fragment and trailing slashes; empty for everything else.
std::string normalize_url_for_dedup(std::string_view url);

// The next zoom step in (direction > 0) or out (< 0), or 100 for a reset (0). Steps: 50, 67,
// 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300.
std::uint16_t step_zoom_percent(std::uint16_t current, std::int32_t direction);
// The engine's zoom level of a percentage (held within 25..500): ln(p / 100) / ln(1.2).
double zoom_percent_to_cef_level(std::uint16_t percent);

// "45s", "2m", "1h", "90m": whole hours, else whole minutes, else seconds.
std::string format_interval_short(std::uint32_t seconds);

}  // namespace orbitnest::state
