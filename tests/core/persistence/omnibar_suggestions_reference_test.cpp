// The suggestion list is built for speed (no copies per entry, only the shown rows ranked). It
// must give exactly what the plain way of building it gives: every entry lower-cased and
// scored, one candidate per address, everything sorted. Compared here over large generated
// stores with awkward addresses and titles.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "core/newtab/newtab.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/omnibar_suggestions.h"
#include "core/persistence/url_helpers.h"
#include "core/state/browser_store.h"
#include "core/state/omnibar_input.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

using Kind = OmnibarSuggestionKind;

// Orders the sources for an address found in several of them: a tab beats a bookmark, which beats
// a history entry. The search and "Go to" kinds fall to 0 and are never offered as candidates
// here.
int rank_of(Kind kind) {
  return kind == Kind::OpenTab ? 3 : kind == Kind::Bookmark ? 2 : kind == Kind::History ? 1 : 0;
}

// The tests run on a trimmed, lower-cased copy, so "ABOUT:config" and an address of blanks are
// both turned away. Callers go on using the address as stored.
bool trackable(std::string_view url) {
  const std::string_view trimmed = text::trim(url);
  if (trimmed.empty() || newtab::is_newtab_uri(trimmed)) return false;
  const std::string lowered = text::to_ascii_lower(trimmed);
  return !lowered.starts_with("ob://") && !lowered.starts_with("data:") && !lowered.starts_with("about:");
}

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

// How often a candidate was left out for going where the first row goes, while the list was
// still filling: the generated stores must make that happen.
int skipped_behind_first = 0;

// Blank text lists bookmarks, then history, with no scoring. Other text gathers scored candidates,
// sorts them, and puts a search or "Go to" row in front unless the best candidate already goes
// there.
std::vector<OmnibarSuggestion> reference_suggestions(std::string_view typed, config::SearchEngine engine,
                                                     bool with_bookmarks, bool with_history, bool with_tabs,
                                                     const std::vector<BookmarkEntry>& bookmarks,
                                                     const std::vector<HistoryEntry>& history,
                                                     const std::vector<const state::TabMeta*>& tabs,
                                                     std::size_t limit) {
  if (limit == 0) return {};
  const std::string_view query = text::trim(typed);
  if (query.empty()) {
    std::vector<OmnibarSuggestion> rows;
    std::vector<std::string> listed;
    // The first offer of an exact address wins, so one that is both bookmarked and visited shows
    // as a bookmark. Titles stay as stored, even blank, unlike the typed path below.
    const auto add = [&](const std::string& title, const std::string& url, Kind kind) {
      if (rows.size() >= limit || !trackable(url)) return;
      if (std::find(listed.begin(), listed.end(), url) != listed.end()) return;
      listed.push_back(url);
      rows.push_back({std::nullopt, title, url, "", kind});
    };
    if (with_bookmarks)
      for (const auto& entry : bookmarks) add(entry.title, entry.url, Kind::Bookmark);
    if (with_history)
      for (const auto& entry : history) add(entry.title, entry.url, Kind::History);
    return rows;
  }

  // Only ASCII letters are folded: "CAFÉ" becomes "cafÉ" and does not match "café".
  const std::string q = text::to_ascii_lower(query);
  struct Candidate {
    OmnibarSuggestion row;
    std::int64_t score;
  };
  std::vector<Candidate> candidates;
  std::unordered_map<std::string, std::size_t> index;
  const auto offer = [&](const std::string& title, const std::string& url, Kind kind,
                         std::optional<std::uint64_t> tab_id, std::uint64_t weight) {
    if (!trackable(url)) return;
    const std::string lower_url = text::to_ascii_lower(url);
    const std::string lower_title = text::to_ascii_lower(title);
    const std::string host(extract_host(lower_url));
    std::int64_t base;
    // The first test that holds sets the base, so they must run from strongest to weakest. A host
    // match would otherwise also pass the whole-address test and get 40.
    if (host.starts_with(q)) base = 120;
    else if (lower_title.starts_with(q)) base = 95;
    else if (host.find(q) != std::string::npos) base = 70;
    else if (lower_title.find(q) != std::string::npos) base = 55;
    else if (lower_url.find(q) != std::string::npos) base = 40;
    else return;
    const std::int64_t bonus = kind == Kind::OpenTab ? 40 : kind == Kind::Bookmark ? 30 : 10;
    // The cap is applied while the weight is still unsigned, so a huge visit count cannot turn
    // negative in the cast. With a host that starts with the text, 60 visits give 120 + 100 + 10 =
    // 230 and a tab gives 120 + 2 + 40 = 162.
    const std::int64_t score = base + 2 * static_cast<std::int64_t>(std::min<std::uint64_t>(weight, 50)) + bonus;
    if (auto found = index.find(url); found != index.end()) {
      Candidate& candidate = candidates[found->second];
      candidate.score = std::max(candidate.score, score);
      // An equal rank changes nothing, so a second tab on the same address leaves the first tab's
      // id in place. Kind and id change together to keep them from the same source.
      if (rank_of(kind) > rank_of(candidate.row.kind)) {
        candidate.row.kind = kind;
        candidate.row.tab_id = tab_id;
      }
      return;
    }
    const std::string trimmed(text::trim(title));
    // The map holds positions in the vector, which are valid only until the sort, so all offers
    // must come before it.
    index.emplace(url, candidates.size());
    candidates.push_back({{tab_id, trimmed.empty() ? url : trimmed, url, "", kind}, score});
  };
  if (with_tabs)
    for (const auto* tab : tabs)
      if (tab) offer(tab->title, tab->url, Kind::OpenTab, tab->id, 1);
  if (with_bookmarks)
    for (const auto& entry : bookmarks) offer(entry.title, entry.url, Kind::Bookmark, std::nullopt, 2);
  if (with_history)
    for (const auto& entry : history) offer(entry.title, entry.url, Kind::History, std::nullopt, entry.visit_count);
  // Rows with equal score and equal address length keep the order they were offered in: tabs,
  // bookmarks, history. An unstable sort would leave such ties open and the comparison could fail
  // on them.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.row.url.size() < b.row.url.size();
  });

  const std::string resolved = state::resolve_omnibar_input_with_options(query, config::ThemeMode::Dark, engine);
  OmnibarSuggestion first{std::nullopt, "", resolved, "", Kind::WebSearch};
  bool address = state::is_local_server_input(q) || state::is_host_like_input(q);
  for (std::string_view scheme : {"http://", "https://", "file://", "about:", "chrome://"})
    address = address || q.starts_with(scheme);
  if (address) {
    first.title = "Go to " + resolved;
    first.kind = Kind::GoToUrl;
  } else {
    first.title = "Search " + std::string(config::display_name(engine)) + " for \"" + std::string(query) + "\"";
  }
  const auto same_as_first = [&](const Candidate& c) {
    return without_trailing_slashes(c.row.url) == without_trailing_slashes(resolved);
  };
  std::vector<OmnibarSuggestion> rows;
  // No extra row is needed here. Other candidates that differ from the first only in trailing
  // slashes stay listed, whereas the path below drops them.
  if (!candidates.empty() && same_as_first(candidates.front())) {
    for (auto& candidate : candidates)
      if (rows.size() < limit) rows.push_back(candidate.row);
    return rows;
  }
  rows.push_back(first);
  for (auto& candidate : candidates) {
    // The limit is checked before the count, so candidates past a full list do not add to it. The
    // first row takes one place: a limit of 1 gives that row alone.
    if (rows.size() >= limit) break;
    if (same_as_first(candidate)) ++skipped_behind_first;
    else rows.push_back(candidate.row);
  }
  return rows;
}

std::string describe(const std::vector<OmnibarSuggestion>& rows) {
  std::string text;
  for (const auto& row : rows)
    text += std::to_string(static_cast<int>(row.kind)) + " " + (row.tab_id ? std::to_string(*row.tab_id) : "-") +
            " " + row.url + " | " + row.title + "\n";
  return text;
}

// The pointers in tab_refs refer to elements of tabs in the same object. A copy would still point
// into the original's tabs; a move keeps the elements where they are.
struct GeneratedStores {
  std::vector<BookmarkEntry> bookmarks;
  std::vector<HistoryEntry> history;
  std::vector<state::TabMeta> tabs;
  std::vector<const state::TabMeta*> tab_refs;
  std::vector<std::string> queries;
};

// Hosts differing in case and "www.", addresses that differ only in trailing slashes, the same
// address in several sources, addresses the list never shows, blank and padded titles.
GeneratedStores generate(unsigned seed, int size) {
  // The same seed gives the same number sequence, so a failure can be repeated from the seed in
  // its message.
  std::mt19937 random(seed);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  static const char* words[] = {"news", "Docs", "git", "MAIL", "shop", "wiki", "nba", "n", "café", "zeta"};
  static const char* schemes[] = {"https://", "http://", "HTTPS://", "https://www.", "https://WWW.", "file://"};
  static const char* odd[] = {"about:blank", "data:text/plain,news", "ob://newtab", "  ", "ABOUT:config",
                              "ob://settings", "javascript:news()", "news"};
  static const char* titles[] = {"", "   ", "News of the day", "\xC2\xA0 padded \xE2\x80\x83", "Git docs",
                                 "NBA scores", "wiki wiki", "Caf\xC3\xA9 N", "n", "mail: inbox"};
  std::vector<std::string> urls;
  for (int i = 0; i < size / 4; ++i) {
    std::string host = std::string(words[pick(10)]) + std::to_string(pick(3)) + (pick(2) ? ".com" : ".Org");
    std::string url = schemes[pick(6)] + host;
    switch (pick(5)) {
      case 0: break;
      case 1: url += "/"; break;
      case 2: url += "//"; break;
      case 3: url += "/path/" + std::string(words[pick(10)]) + "?q=" + std::to_string(pick(100)); break;
      default: url += "/#" + std::string(words[pick(10)]); break;
    }
    urls.push_back(url);
    if (pick(3) == 0) {
      urls.push_back(url + "/");
      urls.push_back(url + "//");
    }
  }
  for (const char* address : odd) urls.push_back(address);
  const auto any_url = [&] { return urls[static_cast<std::size_t>(pick(static_cast<int>(urls.size())))]; };
  GeneratedStores stores;
  // Repeats are certain: size 500 makes at most 125 * 3 + 8 = 383 addresses, and 500 bookmarks are
  // drawn from them.
  for (int i = 0; i < size; ++i) stores.bookmarks.push_back({any_url(), titles[pick(10)], 0, ""});
  // Visit counts run from 0 to 69, on both sides of the cap of 50.
  for (int i = 0; i < size; ++i)
    stores.history.push_back({any_url(), titles[pick(10)], static_cast<std::uint64_t>(pick(70)), 0});
  for (int i = 0; i < size / 10; ++i) {
    state::TabMeta tab;
    tab.id = static_cast<std::uint64_t>(i + 1);
    tab.url = any_url();
    tab.title = titles[pick(10)];
    stores.tabs.push_back(std::move(tab));
  }
  // Pointers are taken only after the vector is full, since growing it could move the tabs.
  for (const auto& tab : stores.tabs) stores.tab_refs.push_back(&tab);
  // A null entry checks that both builders skip it.
  stores.tab_refs.push_back(nullptr);
  stores.queries = {"n", "N", " n ", "ne", "news", "NEWS1", "git", "docs", "wiki", "www", "www.", "www.n",
                    "https://", "http", ".com", "com/", "/", "?", "#", "café", "CAFÉ", "\xC3\xA9", "a", "z",
                    "zz", "nothing here", "about:", "data:", "localhost:3000", "1", "0", ":", "mail inbox",
                    "padded"};
  // Stored addresses typed back, whole and without their scheme, are what makes the first row and
  // a candidate go to the same place.
  for (int i = 0; i < 30; ++i) {
    const std::string url = any_url();
    stores.queries.push_back(url);
    const auto scheme_end = url.find("://");
    if (scheme_end != std::string::npos) stores.queries.push_back(url.substr(scheme_end + 3));
  }
  return stores;
}

TEST(OmnibarSuggestionsReferenceTest, SameRowsAsThePlainWayOnLargeStores) {
  const std::size_t limits[] = {1, 2, 3, 6, 12, 40};
  int compared = 0;
  for (unsigned seed : {1u, 2u, 3u}) {
    const GeneratedStores stores = generate(seed, seed == 3 ? 2000 : 500);
    for (const auto& query : stores.queries) {
      for (std::size_t limit : limits) {
        // The three low bits switch the sources on. Limit 6 tries all eight combinations; the
        // other limits step by 7 and so try just none and all.
        for (int sources = 0; sources < 8; sources += (limit == 6 ? 1 : 7)) {
          const bool with_bookmarks = sources & 1, with_history = sources & 2, with_tabs = sources & 4;
          const auto engine = seed == 2 ? config::SearchEngine::DuckDuckGo : config::SearchEngine::Google;
          const auto expected = reference_suggestions(query, engine, with_bookmarks, with_history, with_tabs,
                                                      stores.bookmarks, stores.history, stores.tab_refs, limit);
          const auto actual = suggest_omnibar_with_options(query, engine, with_bookmarks, with_history, with_tabs,
                                                           stores.bookmarks, stores.history, stores.tab_refs, limit);
          ASSERT_EQ(describe(actual), describe(expected)) << "seed " << seed << " query \"" << query << "\" limit " << limit
                                      << " sources " << sources;
          // The description leaves out one field of the row, so the rows themselves are compared
          // too.
          ASSERT_TRUE(actual == expected);
          ++compared;
        }
      }
    }
  }
  // Guards against loops that quietly run too little. At least 64 queries, 18 combinations and 3
  // seeds give 3456 comparisons.
  EXPECT_GT(compared, 1000);
  EXPECT_GT(skipped_behind_first, 50);
}

}  // namespace
}  // namespace orbitnest::persistence
