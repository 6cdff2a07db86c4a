#pragma once

// Short text excerpts of the live tabs of a space, for the agent's question over several tabs.

#include <cstdint>
#include <string>
#include <vector>

namespace orbitnest::cdp {

inline constexpr std::size_t kMaxTabContextTargets = 16;
inline constexpr std::size_t kMaxTabContexts = 6;
inline constexpr std::uint32_t kTabContextExcerptChars = 1200;

// A tab as the window knows it, with the DevTools target id of its browser (empty while the tab
// has no page in the engine).
struct LiveTab {
  std::uint64_t tab_id = 0;
  std::string title;
  std::string url;
  std::string target_id;
};

struct TabContextSummary {
  std::uint64_t tab_id = 0;
  std::string title;
  std::string url;
  std::string text_excerpt;  // empty when the page could not be read

  friend bool operator==(const TabContextSummary&, const TabContextSummary&) = default;
};

// Summarizes at most 6 tabs of `tabs`, connecting to at most 16 page targets of the endpoint,
// in the endpoint's order: a target is the tab whose browser has the target's id, and no other (neither the
// page's address nor anything its script defines has a say). The result follows the order of
// `tabs`. Never fails: a tab without a page, and whatever cannot be reached, is left out.
std::vector<TabContextSummary> collect_space_tab_contexts(std::uint16_t port,
                                                          const std::vector<LiveTab>& tabs);

}  // namespace orbitnest::cdp
