#pragma once

// Short text excerpts of the live tabs of a space, for the agent's question over several tabs.

#include <cstdint>
#include <string>
#include <vector>

namespace orbitnest::cdp {

inline constexpr std::size_t kMaxTabContextTargets = 16;
inline constexpr std::size_t kMaxTabContexts = 6;
inline constexpr std::uint32_t kTabContextExcerptChars = 1200;

// A tab as the window knows it.
struct LiveTab {
  std::uint64_t tab_id = 0;
  std::string title;
  std::string url;
};

struct TabContextSummary {
  std::uint64_t tab_id = 0;
  std::string title;
  std::string url;
  std::string text_excerpt;  // empty when the page could not be read

  friend bool operator==(const TabContextSummary&, const TabContextSummary&) = default;
};

// Walks at most the first 16 page targets of the endpoint and summarizes at most 6 tabs of
// `tabs`: a target is matched to the tab whose id its page reports, else to the first tab
// without a summary whose URL equals the target's exactly. The result follows the order of
// `tabs`. Never fails: whatever cannot be reached is left out.
std::vector<TabContextSummary> collect_space_tab_contexts(std::uint16_t port,
                                                          const std::vector<LiveTab>& tabs);

}  // namespace orbitnest::cdp
