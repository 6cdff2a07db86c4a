/*
 * Tests the command palette: its fixed built-in rows, the score of a query against a row's title
 * and subtitle, and the merged list built from tabs, spaces, workflows and presets. A row's place
 * comes from its match score plus a bonus for its source, with ties left in source order, and the
 * limit cuts the list. The fixture supplies a small set of each source, and its tests rely on the
 * exact counts. A query starting with the word @tabs narrows the search to tabs.
 */
#include "core/commands/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/persistence/session_preset_store.h"
#include "core/state/browser_store.h"
#include "core/workflows/workflow_store.h"

namespace orbitnest::commands {
namespace {

std::vector<std::string> titles(const std::vector<PaletteItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.title);
  return out;
}

// The default limit equals the number of built-in rows, so nothing is cut unless a test asks for
// it.
std::vector<PaletteItem> builtins_only(std::string_view query, std::size_t limit = 49) {
  return build_and_filter_palette_full(query, {}, {}, {}, {}, limit);
}

TEST(PaletteBuiltinsTest, FortyNineRowsWithFixedCodes) {
  const auto rows = builtin_commands();
  ASSERT_EQ(rows.size(), 49u);
  // Every code from 0 to 48 exactly once.
  std::vector<int> seen(49, 0);
  // at() throws for a code above 48 rather than writing outside the vector, and the count below
  // then requires 49 entries of exactly one.
  for (const auto& row : rows) ++seen.at(std::get<Builtin>(row.action).code);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 49);

  EXPECT_EQ(rows[0], (PaletteItem{"New Tab", "Command", "Cmd+T", "plus", Builtin{0}}));
  EXPECT_EQ(rows[3].shortcut, "Cmd+Shift+\\");
  EXPECT_EQ(rows[5].shortcut, "Cmd+\\");
  EXPECT_EQ(rows[18], (PaletteItem{"Open Browser Settings", "Preferences", "Cmd+,", "gearshape", Builtin{18}}));
  // Position and code are separate: row 19 carries code 32 and row 20 carries code 19. Inserting a
  // row must not renumber the codes.
  EXPECT_EQ(rows[19], (PaletteItem{"Import Bookmarks & History", "Chrome / Arc / Safari", "",
                                   "square.and.arrow.down", Builtin{32}}));
  EXPECT_EQ(rows[20].action, PaletteAction(Builtin{19}));
  EXPECT_EQ(rows[31], (PaletteItem{"Clear Browsing Data...", "Privacy", "", "trash.slash", Builtin{28}}));
  EXPECT_EQ(rows[36], (PaletteItem{"Show Reading List", "Library", "Cmd+Shift+E", "books.vertical", Builtin{36}}));
  EXPECT_EQ(rows[44], (PaletteItem{"Search Tabs Across Spaces", "Tabs (@tabs)", "Cmd+Shift+K",
                                   "magnifyingglass", Builtin{44}}));
  EXPECT_EQ(rows[48], (PaletteItem{"Check for Updates", "Application", "",
                                   "arrow.triangle.2.circlepath", Builtin{48}}));
}

TEST(PaletteScoreTest, Scores) {
  struct Case {
    const char* query;
    const char* title;
    const char* subtitle;
    std::optional<int> score;
  };
  // The steps run from 120 for a title that starts with the query, through 90 for the query
  // elsewhere in the title and 70 for all its words in the title, to 40 when the subtitle is
  // needed too. One word found nowhere gives no score: "new tab" fails on "New Private Window". An
  // empty query scores 10 on any row.
  const Case cases[] = {
      {"", "Anything", "", 10},
      {"new tab", "New Tab", "Command", 120},
      {"tab", "New Tab", "Command", 90},
      {"tab new", "New Tab", "Command", 70},
      {"show library", "Show History", "Library", 40},
      {"new tab", "New Private Window", "Command", std::nullopt},
      {"cmd+t", "New Tab", "Command", std::nullopt},
      {"new\u3000tab", "New Tab", "Command", 70},  // ideographic space splits words
      {"new  tab", "New Tab", "Command", 70},      // the whole query has two spaces
      {"\u00e9t\u00e9", "\u00c9T\u00c9", "", std::nullopt},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_score(c.query, c.title, c.subtitle), c.score) << "«" << c.query << "»";
  }
}

TEST(PaletteBuildTest, BuiltinExamples) {
  const auto new_tab = builtins_only("new tab");
  ASSERT_EQ(titles(new_tab), std::vector<std::string>{"New Tab"});
  EXPECT_EQ(titles(builtins_only("  NEW TAB  ")), titles(new_tab));

  EXPECT_EQ(titles(builtins_only("library")),
            (std::vector<std::string>{"Show History", "Show Bookmarks", "Show Downloads",
                                      "Show Reading List", "Show Archived Tabs"}));
  // Shortcuts are shown but not searched.
  EXPECT_TRUE(builtins_only("cmd+t").empty());
  // "Auto-Group Tabs by Domain" is here because "Domain" contains the letters "ai". The last two
  // titles do not contain them, so they match by subtitle and rank after the title matches.
  EXPECT_EQ(titles(builtins_only("ai")),
            (std::vector<std::string>{"Toggle AI On / Off", "Translate Page with AI",
                                      "Auto-Group Tabs by Domain", "Toggle Agent Drawer",
                                      "Monitor Current Page for Changes"}));
  EXPECT_TRUE(builtins_only("", 0).empty());
  const auto first_ten = builtins_only("", 10);
  ASSERT_EQ(first_ten.size(), 10u);
  const auto all = builtin_commands();
  // With an empty query all built-ins score alike, so this also checks that ties keep the table's
  // order.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(first_ten[i], all[i]);
}

class PaletteSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tab = [](std::uint64_t id, std::uint64_t space, std::string title, std::string url) {
      state::TabMeta meta;
      meta.id = id;
      meta.space_id = space;
      meta.title = std::move(title);
      meta.url = std::move(url);
      return meta;
    };
    tab_records = {tab(101, 1, "Inbox - Mail", "https://mail.example.com/"),
                   tab(102, 1, "   ", "https://news.example.com/"),
                   tab(103, 2, "Docs", "https://docs.example.com/mailing")};
    // Each reference points into tab_records, which is therefore filled completely first; growing
    // that vector afterwards could leave the pointers dangling.
    tabs = {{"This Window", "Work", &tab_records[0], 7, 1},
            {"This Window", "Work", &tab_records[1], 7, 1},
            {"Private 2", "Home", &tab_records[2], 9, 2}};
    // Space number n gets n - 1 tabs, so the subtitles run from "0 tabs" to "9 tabs". Ten spaces
    // reach one past the last Ctrl shortcut.
    for (int i = 0; i < 10; ++i) {
      state::Space space;
      space.id = 1 + i;
      space.name = "Space " + std::to_string(i + 1);
      space.tab_ids.assign(i, 0);
      spaces.push_back(space);
    }
    workflows = {{"wf_daily_1", "Daily Report", "summarise", agent::AgentMode::Act, false},
                 {"wf_ask_2", "Explain Page", "explain", agent::AgentMode::Ask, false},
                 {"wf_all_3", "Compare Tabs", "compare", agent::AgentMode::MultiTab, false}};
    persistence::SessionPreset split;
    split.name = "Research";
    split.tabs.resize(3);
    // A set split index is what adds "Split" to the first preset's subtitle; the second preset
    // leaves it unset.
    split.split_tab_index = 1;
    persistence::SessionPreset single;
    single.name = "Solo";
    single.tabs.resize(1);
    presets = {split, single};
  }

  std::vector<PaletteItem> build(std::string_view query, std::size_t limit = 100) {
    return build_and_filter_palette_full(query, tabs, spaces, workflows, presets, limit);
  }

  // Owns the tabs that the entries of the next member point to.
  std::vector<state::TabMeta> tab_records;
  std::vector<PaletteTabRef> tabs;
  std::vector<state::Space> spaces;
  std::vector<workflows::WorkflowEntry> workflows;
  std::vector<persistence::SessionPreset> presets;
};

TEST_F(PaletteSourcesTest, EmptyQueryOrdersSourcesByBonus) {
  const auto rows = build("");
  // That is 67 rows: presets at 0 and 1, built-ins from 2 to 50, workflows from 51 to 53, tabs
  // from 54 to 56 and spaces from 57 to 66. The indexes below depend on these counts.
  ASSERT_EQ(rows.size(), 2u + 49u + 3u + 3u + 10u);
  EXPECT_EQ(rows[0], (PaletteItem{"Open Preset: Research", "3 tabs | Split", "",
                                  "square.stack.3d.up", OpenPreset{"Research"}}));
  EXPECT_EQ(rows[1].subtitle, "1 tabs");
  EXPECT_EQ(rows[2].title, "New Tab");  // built-ins (15)
  EXPECT_EQ(rows[51], (PaletteItem{"Daily Report", "Workflow (Act)", "", "bolt.horizontal",
                                   RunWorkflow{"wf_daily_1"}}));  // workflows (14)
  EXPECT_EQ(rows[52].subtitle, "Workflow (Ask)");
  EXPECT_EQ(rows[53].subtitle, "Workflow (Space)");
  // Tabs, then spaces (10).
  EXPECT_EQ(rows[54], (PaletteItem{"Inbox - Mail", "This Window | Work | https://mail.example.com/",
                                   "", "globe", SwitchToTab{7, 1, 101}}));
  // Its stored title is three spaces, which is treated like an empty one.
  EXPECT_EQ(rows[55].title, "New Tab");  // a blank title
  EXPECT_EQ(rows[56].subtitle, "Private 2 | Home | https://docs.example.com/mailing");
  EXPECT_EQ(rows[57], (PaletteItem{"Switch Space: Space 1", "0 tabs", "Ctrl+1", "square.stack",
                                   SwitchSpace{1}}));
  // Index 65 is the ninth space, the last with a shortcut; the tenth, at 66, gets none.
  EXPECT_EQ(rows[65].shortcut, "Ctrl+9");
  EXPECT_EQ(rows[66].title, "Switch Space: Space 10");
  EXPECT_EQ(rows[66].shortcut, "");
  EXPECT_EQ(rows[66].subtitle, "9 tabs");
  EXPECT_EQ(build("", 10).size(), 10u);
}

TEST_F(PaletteSourcesTest, WorkflowBonusOutranksBuiltinsOnlyWhenTyping) {
  // The new title starts with the query, so it earns the same 120 as the built-in "New Tab" and
  // the source bonus alone decides: 128 against 125. With an empty query the order is the reverse,
  // 14 against 15.
  workflows[0].name = "New Tab Helper";
  const auto rows = build("new tab");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "New Tab Helper");  // 120 + 8
  EXPECT_EQ(rows[1].title, "New Tab");         // 120 + 5
}

TEST_F(PaletteSourcesTest, TabSearchMode) {
  const auto all_tabs = build("@tabs");
  ASSERT_EQ(titles(all_tabs), (std::vector<std::string>{"Inbox - Mail", "New Tab", "Docs"}));
  EXPECT_EQ(build("@tabs", 2).size(), 2u);
  // Outer spaces and the case of the prefix do not matter. "Docs" matches through "mailing" in its
  // address, and ranks below the tab with "Mail" in its title.
  EXPECT_EQ(titles(build("  @TABS mail ")), (std::vector<std::string>{"Inbox - Mail", "Docs"}));
  // Found through the window label "Private 2", which is part of the tab's subtitle.
  EXPECT_EQ(titles(build("@tabs private")), (std::vector<std::string>{"Docs"}));
  // Not tab-search mode: searched as typed, every source included.
  EXPECT_TRUE(build("@tabsmail").empty());
  EXPECT_EQ(titles(build("mail")), (std::vector<std::string>{"Inbox - Mail", "Docs"}));
}

TEST_F(PaletteSourcesTest, OneWindowSubtitleHasNoLabel) {
  // An empty label drops its separator too, so the subtitle starts at the space name.
  for (auto& ref : tabs) ref.window_label = "";
  const auto rows = build("@tabs inbox");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].subtitle, "Work | https://mail.example.com/");
}

}  // namespace
}  // namespace orbitnest::commands
