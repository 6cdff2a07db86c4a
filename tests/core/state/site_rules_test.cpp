// The model's operations that read addresses: duplicate keys and grouping by site.

#include <gtest/gtest.h>

#include "core/state/browser_store.h"
#include "core/state/tab_ids.h"
#include "core/state/tab_upkeep.h"

namespace orbitnest::state {
namespace {

using Ids = std::vector<std::uint64_t>;

TEST(DedupKeyTest, SamePageSameKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.com/a/", "https://example.com/a"},
      {"https://example.com/a", "https://example.com/a"},
      {" https://example.com/a#top ", "https://example.com/a"},
      {"https://example.com", "https://example.com/"},
      {"https://example.com///", "https://example.com/"},
      {"http://example.com/a", "http://example.com/a"},
      {"https://example.com/A?x=1", "https://example.com/A?x=1"},
      {"file:///tmp/a/", "file:///tmp/a"},
      {"ob://newtab", ""},
      {"about:blank", ""},
      {"data:text/html,x", ""},
      {"ftp://example.com/", ""},
      {"not a url", ""},
  };
  for (const auto& [url, key] : cases) EXPECT_EQ(normalize_url_for_dedup(url), key) << url;
}

class SiteRulesTest : public ::testing::Test {
 protected:
  void SetUp() override { NEXT_GLOBAL_TAB_ID = kFirstGlobalId; }
  std::uint64_t add(std::uint64_t space, const char* url, bool pinned = false) {
    return store.create_tab_with_pin(space, url, std::nullopt, pinned, false);
  }
  BrowserStore store;
};

TEST_F(SiteRulesTest, DuplicatesKeepTheShownTabElseTheOldest) {
  const auto first = add(1, "https://a.example/x");
  const auto active = add(1, "https://a.example/x/");
  const auto third = add(1, "https://a.example/x#f");
  store.activate_tab(active);
  EXPECT_EQ(store.find_duplicate_tabs(false), (Ids{first, third}));

  BrowserStore other;
  const auto b1 = other.create_tab(2, "https://b.example/", false);  // active in space 2
  const auto b2 = other.create_tab(2, "https://b.example", false);
  const auto b3 = other.create_tab(3, "https://b.example/#x", false);  // active in space 3
  const auto b4 = other.create_tab(3, "https://b.example/", false);
  EXPECT_EQ(other.find_duplicate_tabs(false), (Ids{b2, b4})) << "active tabs elsewhere are never closed";
  const auto pinned = other.create_tab_with_pin(1, "https://c.example/", std::nullopt, true, false);
  const auto c2 = other.create_tab(1, "https://c.example/", false);
  const auto c3 = other.create_tab(1, "https://c.example/", false);
  EXPECT_EQ(other.find_duplicate_tabs(true), (Ids{c2, c3})) << "the pinned tab is kept";
  (void)b1;
  (void)b3;
  (void)pinned;
}

TEST_F(SiteRulesTest, LowestIdIsKeptWhenNothingElseDecides) {
  store.create_tab(2, "ob://newtab", false);  // the active tab of space 2
  const auto a = add(2, "https://a.example/");
  const auto b = add(2, "https://a.example/");
  const auto c = add(2, "https://a.example/");
  EXPECT_EQ(store.find_duplicate_tabs(false), (Ids{b, c}));
  (void)a;
}

TEST_F(SiteRulesTest, AutoGroupBySite) {
  const auto a = add(1, "https://WWW.Example.com/a");
  const auto b = add(1, "https://example.com/b");
  const auto other = add(1, "https://other.example/");
  const auto pinned = add(1, "https://example.com/p", true);
  add(1, "ob://newtab");
  add(1, "about:blank");
  EXPECT_EQ(store.auto_group_tabs_by_domain_in_active_space(), 1u);
  const Space& space = *store.space(1);
  ASSERT_EQ(space.tab_groups.size(), 1u);
  EXPECT_EQ(space.tab_groups[0].name, "example.com");
  EXPECT_EQ(space.tab_groups[0].color, 0x60A5FAu);
  EXPECT_EQ(store.tab(a)->group_id, space.tab_groups[0].id);
  EXPECT_EQ(store.tab(b)->group_id, space.tab_groups[0].id);
  EXPECT_FALSE(store.tab(other)->group_id);
  EXPECT_FALSE(store.tab(pinned)->group_id);
  EXPECT_EQ(store.auto_group_tabs_by_domain_in_active_space(), 0u) << "grouped tabs are skipped";

  // An existing group named after the site is reused; new ones take the next colour.
  const auto c = add(1, "https://example.com/c");
  const auto d = add(1, "https://example.com/d");
  const auto e = add(1, "https://zz.example/e");
  const auto f = add(1, "https://zz.example/f");
  EXPECT_EQ(store.auto_group_tabs_by_domain_in_active_space(), 2u);
  EXPECT_EQ(store.tab(c)->group_id, space.tab_groups[0].id);
  EXPECT_EQ(store.tab(d)->group_id, space.tab_groups[0].id);
  ASSERT_EQ(space.tab_groups.size(), 2u);
  EXPECT_EQ(space.tab_groups[1].name, "zz.example");
  EXPECT_EQ(space.tab_groups[1].color, 0x34D399u);
  EXPECT_EQ(store.tab(e)->group_id, space.tab_groups[1].id);
  EXPECT_EQ(store.tab(f)->group_id, space.tab_groups[1].id);
}

}  // namespace
}  // namespace orbitnest::state
