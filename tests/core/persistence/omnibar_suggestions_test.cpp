/*
 * Checks the omnibar suggestion list on small hand-made stores, where the expected rows and scores
 * can be worked out on paper. Tests fill the fixture's bookmarks, history and tabs, then call its
 * helper, which passes them on with all sources switched on and Google as the engine. They then
 * look at the order, kind, title and address of the rows. Except when the text is blank or the
 * best match already goes to the typed address, row 0 is the search or "Go to" row and matches
 * start at row 1.
 */
#include "core/persistence/omnibar_suggestions.h"

#include <gtest/gtest.h>

#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/state/browser_store.h"

namespace orbitnest::persistence {
namespace {

using Kind = OmnibarSuggestionKind;

// GoogleTest builds a new fixture object for each test, so the stores start empty and nothing
// carries over.
class OmnibarSuggestionsTest : public ::testing::Test {
 protected:
  std::vector<OmnibarSuggestion> suggest(std::string_view typed, std::size_t limit = 6) {
    // The pointers are collected anew on each call, so a test may change the tabs between calls
    // without leaving stale ones.
    std::vector<const state::TabMeta*> tab_refs;
    for (const auto& tab : tabs) tab_refs.push_back(&tab);
    return suggest_omnibar_with_options(typed, config::SearchEngine::Google, true, true, true, bookmarks, history,
                                        tab_refs, limit);
  }
  state::TabMeta tab(std::uint64_t id, std::string url, std::string title) {
    state::TabMeta meta;
    meta.id = id;
    meta.url = std::move(url);
    meta.title = std::move(title);
    return meta;
  }

  std::vector<BookmarkEntry> bookmarks;
  std::vector<HistoryEntry> history;
  std::vector<state::TabMeta> tabs;
};

TEST_F(OmnibarSuggestionsTest, LimitZeroGivesNothing) {
  // The bookmark would match both calls, so the empty results come from the limit, on the blank
  // path and the typed one.
  bookmarks = {{"https://a.example/", "A", 1, ""}};
  EXPECT_TRUE(suggest("", 0).empty());
  EXPECT_TRUE(suggest("a", 0).empty());
}

TEST_F(OmnibarSuggestionsTest, EmptyTextListsBookmarksThenNewHistory) {
  // "about:blank" is never listed, and the repeated b1 in history is dropped. That leaves b1, b2,
  // h1, h2, h3 and h4 for the six places, and h5 is cut off.
  bookmarks = {{"https://b1.example/", "B1", 1, ""}, {"about:blank", "x", 1, ""}, {"https://b2.example/", "", 1, ""}};
  history = {{"https://b1.example/", "again", 3, 1}, {"https://h1.example/", "H1", 1, 1},
             {"https://h2.example/", "H2", 1, 1},    {"https://h3.example/", "H3", 1, 1},
             {"https://h4.example/", "H4", 1, 1},    {"https://h5.example/", "H5", 1, 1}};
  // The open tab must not appear: blank text lists bookmarks and history only.
  tabs = {tab(100, "https://t.example/", "T")};
  const auto rows = suggest("  ");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (OmnibarSuggestion{std::nullopt, "B1", "https://b1.example/", "", Kind::Bookmark}));
  EXPECT_EQ(rows[1].title, "") << "titles as stored";
  EXPECT_EQ(rows[2], (OmnibarSuggestion{std::nullopt, "H1", "https://h1.example/", "", Kind::History}));
  EXPECT_EQ(rows[5].url, "https://h4.example/");
  EXPECT_TRUE(suggest_omnibar_with_options("", config::SearchEngine::Google, false, false, true, bookmarks, history, {}, 6)
                  .empty());
}

TEST_F(OmnibarSuggestionsTest, ScoresOfTheSources) {
  // The same host match from each source; scores decide the order.
  tabs = {tab(100, "https://zeta-tab.example/", "Tab")};
  // With a host that starts with the text, the tab scores 120 + 2 * 1 + 40 = 162, the bookmark 120
  // + 2 * 2 + 30 = 154, and a single visit 120 + 2 * 1 + 10 = 132.
  bookmarks = {{"https://zeta-bm.example/", "Bookmark", 1, ""}};
  history = {{"https://zeta-h50.example/", "Often", 50, 1},
             {"https://zeta-h1.example/", "Once", 1, 1},
             {"https://www.zeta-www.example/", "", 1, 1},
             {"https://other.example/zeta", "Path only", 1, 1},
             {"https://other.example/", "Zeta in the title", 1, 1}};
  const auto rows = suggest("ZETA", 10);
  // Search row first: two words would search, one word without a dot also does.
  ASSERT_GE(rows.size(), 8u);
  // Matching ignores ASCII case, but the title and the search address keep the text as typed.
  EXPECT_EQ(rows[0], (OmnibarSuggestion{std::nullopt, "Search Google for \"ZETA\"",
                                        "https://www.google.com/search?q=ZETA", "", Kind::WebSearch}));
  std::vector<std::string> order;
  for (std::size_t i = 1; i < rows.size(); ++i) order.push_back(rows[i].url);
  // 230 (history x50), 162 (tab), 154 (bookmark), 132 and 132 by URL length (www. dropped from the host),
  // 107 (title starts), 52 (URL contains).
  EXPECT_EQ(order, (std::vector<std::string>{"https://zeta-h50.example/", "https://zeta-tab.example/",
                                             "https://zeta-bm.example/", "https://zeta-h1.example/",
                                             "https://www.zeta-www.example/", "https://other.example/",
                                             "https://other.example/zeta"}));
  EXPECT_EQ(rows[2].tab_id, 100u);
  EXPECT_EQ(rows[2].kind, Kind::OpenTab);
  EXPECT_EQ(rows[5].title, "https://www.zeta-www.example/") << "a blank title shows the URL";
}

TEST_F(OmnibarSuggestionsTest, OneRowPerUrlWithTheBestSourcesKindAndTheHigherScore) {
  // Both tabs share one address, so they make one row, which keeps the first tab's id and title.
  // The 60 visits count as 50 and lift its score to 120 + 100 + 10 = 230.
  tabs = {tab(100, "https://news.example/", "Tab title"), tab(101, "https://news.example/", "Second tab")};
  history = {{"https://news.example/", "History title", 60, 1}, {"https://news.example.org/", "Other", 1, 1}};
  const auto rows = suggest("news ex");
  ASSERT_EQ(rows.size(), 1u) << "two words match nothing here: only the search row";
  const auto matches = suggest("news");
  ASSERT_EQ(matches.size(), 3u);
  EXPECT_EQ(matches[1], (OmnibarSuggestion{100, "Tab title", "https://news.example/", "", Kind::OpenTab}));
  EXPECT_EQ(matches[2].url, "https://news.example.org/") << "the tab's row took the history score 230 over 132";
}

TEST_F(OmnibarSuggestionsTest, TypedAddressMatchingTheBestCandidateNeedsNoGoToRow) {
  history = {{"https://example.com/", "Example", 5, 1}};
  const auto rows = suggest("example.com");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, Kind::History);

  // When the address is a lower-ranked candidate, the "Go to" row comes first and the
  // candidate is not listed twice.
  history = {{"https://example.com.big.example/", "Big", 50, 1}, {"https://example.com/", "Example", 1, 1}};
  const auto ranked = suggest("example.com");
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0], (OmnibarSuggestion{std::nullopt, "Go to https://example.com", "https://example.com", "",
                                          Kind::GoToUrl}));
  EXPECT_EQ(ranked[1].url, "https://example.com.big.example/");
}

TEST_F(OmnibarSuggestionsTest, FirstRowKinds) {
  // The stores are empty, so the first row stands alone and its kind depends on the text only.
  const std::pair<const char*, Kind> cases[] = {
      {"localhost:8080", Kind::GoToUrl}, {"HTTP://x", Kind::GoToUrl},     {"about:blank", Kind::GoToUrl},
      {"two words", Kind::WebSearch},    {"data:text/plain,x", Kind::WebSearch},
      {"nothing-matches", Kind::WebSearch}};
  for (const auto& [typed, kind] : cases) {
    const auto rows = suggest(typed);
    ASSERT_EQ(rows.size(), 1u) << typed;
    EXPECT_EQ(rows[0].kind, kind) << typed;
  }
  // A "data:" address is labelled as a search, yet its row carries the text unchanged instead of a
  // search address.
  EXPECT_EQ(suggest("data:text/plain,x")[0].url, "data:text/plain,x");
}

TEST_F(OmnibarSuggestionsTest, LimitAndCaseOfMatching) {
  // Nine hosts start with "m", and with the search row that makes ten rows, cut to the default
  // limit of 6.
  for (int i = 0; i < 9; ++i) history.push_back({"https://m" + std::to_string(i) + ".example/", "Mañana", 1, 1});
  EXPECT_EQ(suggest("m").size(), 6u);
  EXPECT_EQ(suggest("MAÑANA").size(), 1u) << "non-ASCII letters match exactly, so only the search row";
  // Here the ñ is already lower case, so folding the ASCII letters gives "mañana", which matches
  // the start of the titles.
  EXPECT_EQ(suggest("MAñANA").size(), 6u);
}

}  // namespace
}  // namespace orbitnest::persistence
