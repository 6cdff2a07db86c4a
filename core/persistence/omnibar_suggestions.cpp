#include "core/persistence/omnibar_suggestions.h"

#include <algorithm>
#include <cstring>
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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `q` is lower case: these compare without making lower-case copies of every address and title,
// which the list does for each entry at every keystroke.
bool starts_with_lower(std::string_view text, std::string_view q) {
  if (text.size() < q.size()) return false;
  for (std::size_t i = 0; i < q.size(); ++i)
    if (lower(text[i]) != q[i]) return false;
  return true;
}

bool contains_lower(std::string_view text, std::string_view q) {
  if (text.size() < q.size()) return false;
  // The places of the first letter are found with memchr, in both cases; where the lower and
  // upper case occur next is remembered so that each byte is searched once.
  const char first = q.front();
  const char first_upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  const char* from = text.data();
  const char* const end = text.data() + (text.size() - q.size() + 1);  // past the last start
  const auto next = [&](char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
  };
  const char* lower_at = next(first);
  const char* upper_at = first_upper == first ? end : next(first_upper);
  while (true) {
    const char* at = std::min(lower_at, upper_at);
    if (at == end) return false;
    if (starts_with_lower(std::string_view(at, static_cast<std::size_t>(text.data() + text.size() - at)), q))
      return true;
    from = at + 1;
    if (lower_at == at) lower_at = next(first);
    if (upper_at == at) upper_at = first_upper == first ? end : next(first_upper);
  }
}

// The host of an address as extract_host gives it for the lower-cased address.
std::string_view host_of(std::string_view url) {
  std::size_t start = 0;
  for (std::size_t i = 0; i + 2 < url.size(); ++i) {
    if (url[i] == ':' && url[i + 1] == '/' && url[i + 2] == '/') {
      start = i + 3;
      break;
    }
  }
  std::size_t end = start;
  while (end < url.size() && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
  std::string_view host = url.substr(start, end - start);
  if (host.size() >= 4 && starts_with_lower(host, "www.")) host.remove_prefix(4);
  return host;
}

// Eight bytes at a time with a multiply to mix them: enough spread for the index below, and
// cheap enough to run for every matching entry at each keystroke.
std::uint64_t url_hash(std::string_view url) {
  std::uint64_t hash = url.size() * 0x9E3779B97F4A7C15ull;
  std::size_t at = 0;
  for (; at + 8 <= url.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, url.data() + at, 8);
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  std::uint64_t tail = 0;
  if (at < url.size()) std::memcpy(&tail, url.data() + at, url.size() - at);
  hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 29);
}

// The first offer of each URL, found again by open addressing over the candidates' indexes
// (no allocation per entry: the list is rebuilt at every keystroke).
class UrlIndex {
 public:
  explicit UrlIndex(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, 0);
  }

  // The index stored for `url`, or none after storing `next` for it.
  template <typename UrlOf>
  std::optional<std::size_t> find_or_add(std::string_view url, std::size_t next, const UrlOf& url_of) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = url_hash(url) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == 0) {
        slots_[slot] = next + 1;
        return std::nullopt;
      }
      if (url_of(slots_[slot] - 1) == url) return slots_[slot] - 1;
    }
  }

 private:
  // Candidate index + 1; 0 is an empty slot.
  std::vector<std::size_t> slots_;
};

// A matching entry, pointing into the stores (they outlive the call); rows are only made for
// the few that are shown.
struct Candidate {
  std::string_view url;
  std::string_view title;
  std::optional<std::uint64_t> tab_id;
  Kind kind = Kind::History;
  std::int64_t score = 0;
  // When it was first offered: equal ranks keep that order.
  std::size_t order = 0;

  OmnibarSuggestion row() const {
    const std::string_view trimmed_title = text::trim(title);
    return {tab_id, std::string(trimmed_title.empty() ? url : trimmed_title), std::string(url), "", kind};
  }
};

// Candidates keyed by URL, kept in the order they were first made.
class Ranking {
 public:
  Ranking(std::string_view q, std::size_t expected) : q_(q), index_(expected) { candidates_.reserve(expected); }

  void offer(std::string_view title, std::string_view url, Kind kind, std::optional<std::uint64_t> tab_id,
             std::uint64_t weight) {
    // The host is part of the address: an address without the text has no host with it.
    const bool in_url = contains_lower(url, q_);
    const std::string_view host = in_url ? host_of(url) : std::string_view();
    std::int64_t base = 0;
    if (in_url && starts_with_lower(host, q_)) {
      base = 120;
    } else if (starts_with_lower(title, q_)) {
      base = 95;
    } else if (in_url && contains_lower(host, q_)) {
      base = 70;
    } else if (contains_lower(title, q_)) {
      base = 55;
    } else if (in_url) {
      base = 40;
    } else {
      return;
    }
    if (!is_trackable_url(url)) return;
    const std::int64_t score =
        base + 2 * static_cast<std::int64_t>(std::min<std::uint64_t>(weight, kMaxWeight)) + source_bonus(kind);

    const auto found = index_.find_or_add(url, candidates_.size(),
                                          [this](std::size_t i) { return candidates_[i].url; });
    if (found) {
      Candidate& candidate = candidates_[*found];
      candidate.score = std::max(candidate.score, score);
      if (kind_rank(kind) > kind_rank(candidate.kind)) {
        candidate.kind = kind;
        candidate.tab_id = tab_id;
      }
      return;
    }
    candidates_.push_back({url, title, tab_id, kind, score, candidates_.size()});
  }

  // The candidates with at least the best `count` of them in rank order at the front: highest
  // score first, then the shorter URL, then the one offered first.
  const std::vector<Candidate>& ranked(std::size_t count) {
    count = std::min(count, candidates_.size());
    if (count > ranked_) {
      const auto before = [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.url.size() != b.url.size()) return a.url.size() < b.url.size();
        return a.order < b.order;
      };
      const auto from = candidates_.begin() + static_cast<std::ptrdiff_t>(ranked_);
      std::partial_sort(from, candidates_.begin() + static_cast<std::ptrdiff_t>(count), candidates_.end(), before);
      ranked_ = count;
    }
    return candidates_;
  }

 private:
  std::string_view q_;
  std::vector<Candidate> candidates_;
  UrlIndex index_;
  std::size_t ranked_ = 0;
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
  Ranking ranking(q, (include_tabs ? tabs.size() : 0) + (include_bookmarks ? bookmarks.size() : 0) +
                         (include_history ? history.size() : 0));
  if (include_tabs)
    for (const state::TabMeta* tab : tabs)
      if (tab) ranking.offer(tab->title, tab->url, Kind::OpenTab, tab->id, 1);
  if (include_bookmarks)
    for (const auto& entry : bookmarks) ranking.offer(entry.title, entry.url, Kind::Bookmark, std::nullopt, 2);
  if (include_history)
    for (const auto& entry : history)
      ranking.offer(entry.title, entry.url, Kind::History, std::nullopt, entry.visit_count);

  const std::string resolved = state::resolve_omnibar_input_with_options(query, config::ThemeMode::Dark, engine);
  OmnibarSuggestion first{std::nullopt, "", resolved, "", Kind::WebSearch};
  if (looks_like_address(q)) {
    first.title = "Go to " + resolved;
    first.kind = Kind::GoToUrl;
  } else {
    first.title = "Search " + std::string(config::display_name(engine)) + " for \"" + std::string(query) + "\"";
  }

  const std::string_view resolved_key = without_trailing_slashes(resolved);
  const auto same_as_first = [&](const Candidate& c) { return without_trailing_slashes(c.url) == resolved_key; };

  // Only the rows shown are ranked; rows that go to the first row's own address are left out
  // behind it, so the list ranks on until it is full or nothing is left.
  std::vector<OmnibarSuggestion> rows;
  const auto& front = ranking.ranked(1);
  if (!front.empty() && same_as_first(front.front())) {
    const auto& candidates = ranking.ranked(limit);
    for (std::size_t i = 0; i < candidates.size() && rows.size() < limit; ++i) rows.push_back(candidates[i].row());
    return rows;
  }
  rows.push_back(std::move(first));
  for (std::size_t i = 0; rows.size() < limit; ++i) {
    const auto& candidates = ranking.ranked(i + 1 + (limit - rows.size()));
    if (i >= candidates.size()) break;
    if (!same_as_first(candidates[i])) rows.push_back(candidates[i].row());
  }
  return rows;
}

}  // namespace orbitnest::persistence
