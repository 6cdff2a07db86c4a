/*
 * Pairs the endpoint's page targets with the caller's tabs by target id, opens a session to each
 * paired target and reads a short text from it. Summaries are gathered in the endpoint's order
 * under two limits, each stored with its tab's position in `tabs`, and that position restores the
 * caller's order at the end.
 */
#include "core/cdp/tab_context.h"

#include <algorithm>
#include <optional>

#include "core/cdp/session.h"
#include "core/cdp/targets.h"

namespace orbitnest::cdp {

std::vector<TabContextSummary> collect_space_tab_contexts(std::uint16_t port,
                                                          const std::vector<LiveTab>& tabs) {
  if (tabs.empty())
    return {};
  auto listed = list_targets(port);
  if (!listed)
    return {};

  // Position in `tabs` and summary, in the order they were made.
  std::vector<std::pair<std::size_t, TabContextSummary>> summaries;
  const auto summarized = [&](std::size_t index) {
    return std::any_of(summaries.begin(), summaries.end(),
                       [&](const auto& entry) { return entry.first == index; });
  };

  std::size_t connected = 0;
  for (const auto& target : *listed) {
    // The two counts differ: `connected` counts attempts, `summaries` counts sessions that opened.
    // Six good tabs end the loop early, while sixteen refused connections end it with nothing.
    if (connected >= kMaxTabContextTargets || summaries.size() >= kMaxTabContexts)
      break;
    if (target.type != "page" || !target.web_socket_debugger_url)
      continue;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < tabs.size() && !chosen; ++i) {
      if (!tabs[i].target_id.empty() && tabs[i].target_id == target.id)
        chosen = i;
    }
    // Keeps one summary per tab when the endpoint lists an id twice.
    if (!chosen || summarized(*chosen))
      continue;
    // Counted before connecting, so a failed attempt uses up the limit too.
    ++connected;
    auto session = CdpSession::connect(*target.web_socket_debugger_url);
    if (!session)
      continue;

    const LiveTab& tab = tabs[*chosen];
    TabContextSummary summary{tab.tab_id, tab.title, tab.url, ""};
    // A failed read still leaves a summary with the window's title and address; a successful one
    // replaces them only with non-empty values.
    if (auto excerpt = session->observe_text_excerpt(kTabContextExcerptChars)) {
      if (!excerpt->url.empty())
        summary.url = std::move(excerpt->url);
      if (!excerpt->title.empty())
        summary.title = std::move(excerpt->title);
      summary.text_excerpt = std::move(excerpt->excerpt);
    }
    summaries.emplace_back(*chosen, std::move(summary));
  }

  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TabContextSummary> result;
  result.reserve(summaries.size());
  for (auto& entry : summaries)
    result.push_back(std::move(entry.second));
  return result;
}

}  // namespace orbitnest::cdp
