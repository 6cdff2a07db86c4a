#include "core/persistence/omnibar_suggestions.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/url_helpers.h"
#include "core/state/browser_store.h"
#include "core/state/omnibar_input.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

using Kind = OmnibarSuggestionKind;

constexpr std::int64_t kMaxWeight = 50;

std::int64_t source_bonus(Kind kind) {
  switch (kind) {
    case Kind::OpenTab: return 40;
    case Kind::Bookmark: return 30;
    default: return 10;
  }
}

// Open tabs rank above bookmarks, bookmarks above history.
int kind_rank(Kind kind) {
  switch (kind) {
    case Kind::OpenTab: return 3;
    case Kind::Bookmark: return 2;
    case Kind::History: return 1;
    default: return 0;
  }
}

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

struct Candidate {
  OmnibarSuggestion row;
  std::int64_t score = 0;
};

// Candidates keyed by URL, kept in the order they were first made.
class Ranking {
 public:
  explicit Ranking(std::string_view q) : q_(q) {}

  void offer(std::string_view title, const std::string& url, Kind kind, std::optional<std::uint64_t> tab_id,
             std::uint64_t weight) {
    if (!is_trackable_url(url)) return;
    const std::string lower_url = text::to_ascii_lower(url);
    const std::string lower_title = text::to_ascii_lower(title);
    const std::string_view host = extract_host(lower_url);
    std::int64_t base = 0;
    if (host.starts_with(q_)) {
      base = 120;
    } else if (lower_title.starts_with(q_)) {
      base = 95;
    } else if (host.find(q_) != std::string_view::npos) {
      base = 70;
    } else if (lower_title.find(q_) != std::string::npos) {
      base = 55;
    } else if (lower_url.find(q_) != std::string::npos) {
      base = 40;
    } else {
      return;
    }
    const std::int64_t score =
        base + 2 * static_cast<std::int64_t>(std::min<std::uint64_t>(weight, kMaxWeight)) + source_bonus(kind);

    if (auto found = index_.find(url); found != index_.end()) {
      Candidate& candidate = candidates_[found->second];
      candidate.score = std::max(candidate.score, score);
      if (kind_rank(kind) > kind_rank(candidate.row.kind)) {
        candidate.row.kind = kind;
        candidate.row.tab_id = tab_id;
      }
      return;
    }
    const std::string_view trimmed_title = text::trim(title);
    Candidate candidate;
    candidate.row = {tab_id, std::string(trimmed_title.empty() ? std::string_view(url) : trimmed_title), url, "",
                     kind};
    candidate.score = score;
    index_.emplace(url, candidates_.size());
    candidates_.push_back(std::move(candidate));
  }

  // Highest score first; equal scores put the shorter URL first.
  std::vector<Candidate> sorted() && {
    std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
      if (a.score != b.score) return a.score > b.score;
      return a.row.url.size() < b.row.url.size();
    });
    return std::move(candidates_);
  }

 private:
  std::string q_;
  std::vector<Candidate> candidates_;
  std::unordered_map<std::string, std::size_t> index_;
};

std::vector<OmnibarSuggestion> recent_entries(bool include_bookmarks, bool include_history,
                                              const std::vector<BookmarkEntry>& bookmarks,
                                              const std::vector<HistoryEntry>& history, std::size_t limit) {
  std::vector<OmnibarSuggestion> rows;
  std::unordered_set<std::string> listed;
  const auto add = [&](const std::string& title, const std::string& url, Kind kind) {
    if (rows.size() >= limit || !is_trackable_url(url) || !listed.insert(url).second) return;
    rows.push_back({std::nullopt, title, url, "", kind});
  };
  if (include_bookmarks)
    for (const auto& entry : bookmarks) add(entry.title, entry.url, Kind::Bookmark);
  if (include_history)
    for (const auto& entry : history) add(entry.title, entry.url, Kind::History);
  return rows;
}

bool looks_like_address(std::string_view q) {
  for (std::string_view scheme : {"http://", "https://", "file://", "about:", "chrome://"})
    if (q.starts_with(scheme)) return true;
  return state::is_local_server_input(q) || state::is_host_like_input(q);
}

}  // namespace

std::vector<OmnibarSuggestion> suggest_omnibar_with_options(
    std::string_view typed, config::SearchEngine engine, bool include_bookmarks, bool include_history,
    bool include_tabs, const std::vector<BookmarkEntry>& bookmarks, const std::vector<HistoryEntry>& history,
    const std::vector<const state::TabMeta*>& tabs, std::size_t limit) {
  if (limit == 0) return {};
  const std::string_view query = text::trim(typed);
  if (query.empty()) return recent_entries(include_bookmarks, include_history, bookmarks, history, limit);

  const std::string q = text::to_ascii_lower(query);
  Ranking ranking(q);
  if (include_tabs)
    for (const state::TabMeta* tab : tabs)
      if (tab) ranking.offer(tab->title, tab->url, Kind::OpenTab, tab->id, 1);
  if (include_bookmarks)
    for (const auto& entry : bookmarks) ranking.offer(entry.title, entry.url, Kind::Bookmark, std::nullopt, 2);
  if (include_history)
    for (const auto& entry : history)
      ranking.offer(entry.title, entry.url, Kind::History, std::nullopt, entry.visit_count);
  std::vector<Candidate> candidates = std::move(ranking).sorted();

  const std::string resolved = state::resolve_omnibar_input_with_options(query, config::ThemeMode::Dark, engine);
  OmnibarSuggestion first{std::nullopt, "", resolved, "", Kind::WebSearch};
  if (looks_like_address(q)) {
    first.title = "Go to " + resolved;
    first.kind = Kind::GoToUrl;
  } else {
    first.title = "Search " + std::string(config::display_name(engine)) + " for \"" + std::string(query) + "\"";
  }

  const std::string_view resolved_key = without_trailing_slashes(resolved);
  const auto same_as_first = [&](const Candidate& c) { return without_trailing_slashes(c.row.url) == resolved_key; };

  std::vector<OmnibarSuggestion> rows;
  if (!candidates.empty() && same_as_first(candidates.front())) {
    for (auto& candidate : candidates) {
      if (rows.size() >= limit) break;
      rows.push_back(std::move(candidate.row));
    }
    return rows;
  }
  rows.push_back(std::move(first));
  for (auto& candidate : candidates) {
    if (rows.size() >= limit) break;
    if (!same_as_first(candidate)) rows.push_back(std::move(candidate.row));
  }
  return rows;
}

}  // namespace orbitnest::persistence
