// The settings window: opening on a category, switching and closing, the frame's geometry at
// any size, and the text inputs that keep what the user typed until a save or the next open.

#include <algorithm>
#include <fstream>

#include "app/mac/mod/settings_actions.h"
#include "app/mac/window/hover_button.h"
#include "core/adblock/ad_blocker.h"
#include "core/cdp/site_storage.h"
#include "core/monitor/page_monitor_store.h"
#include "core/power/boost_store.h"
#include "platform/appkit/draw/raster.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"
#include "tests/app/mac/settings_panel/settings_fixture.h"
#include "tests/support/reference_image.h"

namespace orbitnest::mac {
namespace {

using testing_settings::SettingsWindowTest;

TEST_F(SettingsWindowTest, OpensSwitchesAndClosesKeepingTypedText) {
  EXPECT_FALSE(settings().window->is_visible());
  send("openBrowserSettingsAction:");
  ASSERT_TRUE(settings().window->is_visible());
  EXPECT_EQ(settings().window->title, "orbitnest Settings");
  EXPECT_EQ(settings().header_title->string_value(), "General");
  // Copied before anything is typed, because the last check of this test compares the input with
  // it after the typed text has been dropped.
  const std::string stored_homepage = window()->config.homepage_url;
  EXPECT_EQ(settings().homepage.text(), stored_homepage);
  EXPECT_TRUE(page_shows("Default Search Engine"));

  // Typed but not saved. The text has to survive the two category switches below, even while its
  // box is off the page, and is replaced by the stored value only when the window is closed and
  // opened again.
  settings().homepage.set_text("https://typed.example/");
  send("selectSettingsCategoryAction:", 4);
  EXPECT_EQ(settings().header_title->string_value(), "Downloads & Network");
  EXPECT_FALSE(settings().homepage.box->superview()) << "only the shown page holds its inputs";
  send("selectSettingsCategoryAction:", 0);
  EXPECT_EQ(settings().homepage.text(), "https://typed.example/");

  // Tags outside the eight categories, and a missing sender, show General.
  for (std::optional<std::int64_t> tag : {std::optional<std::int64_t>(9), {-1}, {}}) {
    // Each round starts from category 3, so that a 0 afterwards comes from the fallback and not
    // from the round before. The old notice is set after this switch, since the switch itself
    // would clear it.
    send("selectSettingsCategoryAction:", 3);
    window()->settings_status = "old";
    send("selectSettingsCategoryAction:", tag);
    EXPECT_EQ(window()->settings_category, 0);
    EXPECT_FALSE(window()->settings_status) << "switching clears the notice";
  }

  // Site Data on a new-tab page: no read, the internal-page message.
  send("selectSettingsCategoryAction:", 7);
  EXPECT_EQ(settings().header_title->string_value(), "Site Data");
  // The loop above left the notice empty, so this text was set by opening Site Data. It is checked
  // without a wait: the message has to be there as soon as the action returns.
  EXPECT_EQ(window()->settings_status,
            "Active tab is an internal page (no cookies or localStorage).");
  EXPECT_TRUE(page_shows("No active http(s) site"));

  send("closeBrowserSettingsAction:");
  EXPECT_FALSE(settings().window->is_visible());
  // Closing drops the notice that Site Data left behind, and the browser window becomes the key
  // window again.
  EXPECT_FALSE(window()->settings_status);
  EXPECT_TRUE(window()->window->is_key_window());

  // This action opens the window straight on category 2 and counts as a new open, so the homepage
  // input is filled from the config again.
  send("openClearBrowsingDataAction:");
  EXPECT_EQ(settings().header_title->string_value(), "Privacy & Shield");
  EXPECT_EQ(settings().homepage.text(), stored_homepage)
      << "the next open shows the stored value";
}

TEST_F(SettingsWindowTest, TheFrameFollowsTheWindowSize) {
  send("openBrowserSettingsAction:");
  auto& view = settings();
  view.window->set_content_size({700, 500});
  window()->refresh_all();
  // The pane starts at 196 and ends at 196 + 564 = 760, and it is 540 high. The 700 by 500 asked
  // for above is therefore laid out as 760 by 540.
  EXPECT_EQ(view.pane->frame(), (appkit::NSRect{196, 0, 564, 540}));
  EXPECT_EQ(view.header_title->frame().width, 444);
  EXPECT_EQ(view.done_button->frame().x, 478);
  EXPECT_EQ(view.page_scroll->frame().y, 54);
  EXPECT_TRUE(view.notice_banner->is_hidden());

  view.window->set_content_size({1060, 620});
  window()->settings_status = "Saved.";
  send("selectSettingsCategoryAction:", 1);  // clears the notice
  // Set again because the switch emptied it. A plain refresh_all keeps the notice, so the banner
  // is drawn.
  window()->settings_status = "Saved.";
  window()->refresh_all();
  EXPECT_EQ(view.pane->frame().width, 864);
  EXPECT_FALSE(view.notice_banner->is_hidden());
  EXPECT_EQ(view.notice_label->string_value(), "Saved.");
  // The banner pushes the page down by 46, from 54 to 100. Without a notice the page moves back
  // up.
  EXPECT_EQ(view.page_scroll->frame().y, 100);
  auto* toggle = testing_settings::find_by_text(*view.page, "Show Bookmarks Bar below toolbar");
  ASSERT_NE(toggle, nullptr);
  // The text sits two views below its row, hence the double superview. The row is 864 - 48 = 816
  // wide.
  EXPECT_EQ(toggle->superview()->superview()->frame().width, 816) << "rows widen with the window";
}

TEST_F(SettingsWindowTest, TheRulesEditorShowsTheStoredRules) {
  send("openClearBrowsingDataAction:");
  EXPECT_EQ(settings().custom_rules_text(), "") << "no rules file";
  // With no exceptions listed the editor starts at 448. Each exception adds 44, as the test of the
  // current values checks.
  EXPECT_EQ(settings().rules_scroll->frame(), (appkit::NSRect{24, 448, 616, 126}));

  const auto path = adblock::user_rules_path();
  ASSERT_TRUE(path);
  std::filesystem::create_directories(path->parent_path());
  // The unnamed stream is closed at the end of this statement, so the rule is on disk before the
  // next action reads the file.
  std::ofstream(*path) << "||ads.example^\n";
  // Category 2 is already shown. Choosing it again still loads the file anew and replaces the
  // empty text.
  send("selectSettingsCategoryAction:", 2);
  EXPECT_EQ(settings().custom_rules_text(), "||ads.example^\n");
  // Text typed into the editor survives redraws until the page is opened again.
  settings().rules_editor->set_string("typed");
  window()->refresh_all();
  EXPECT_EQ(settings().custom_rules_text(), "typed");
}

TEST_F(SettingsWindowTest, EveryPageShowsTheCurrentValues) {
  {
    // The lease ends with this block, before send() takes the window's record again.
    auto ui = window();
    ui->config.adblock_whitelist = {"paused.example"};
    // b.example goes in before a.example, so the order checked at the end cannot be the order of
    // insertion.
    ui->config.site_permissions["b.example"].camera = privacy::PermissionPolicy::Allow;
    ui->config.site_permissions["b.example"].notifications = privacy::PermissionPolicy::Block;
    ui->config.site_permissions["a.example"].microphone = privacy::PermissionPolicy::Block;
    ui->workflows.entries = {{.name = "Fill form", .prompt = "Fill it", .mode = agent::AgentMode::Act}};
    cdp::SiteStorageSnapshot snapshot;
    // Sixty cookies exceed the 40 rows a page draws. c0 is only secure, c1 is secure and HttpOnly,
    // and the others have no flag, which gives the three forms of the value text expected below.
    for (int i = 0; i < 60; ++i)
      snapshot.cookies.push_back({.name = "c" + std::to_string(i), .value = "v", .domain = "s.example",
                                  .secure = i == 0 || i == 1, .http_only = i == 1});
    snapshot.local_storage = {{"theme", std::string(100, 'x')}};
    ui->site_storage = snapshot;
  }
  BOOSTS.emplace();
  // The CSS is one character of two bytes, and the row is expected to say 2 chars: the length is
  // counted in bytes.
  BOOSTS->entries.push_back({.name = "Clean", .domain_pattern = "*.docs.example", .css = "\xc3\xa9"});
  PAGE_MONITORS.emplace();
  PAGE_MONITORS->entries.push_back({.url = "https://m.example/", .title = "Prices"});
  send("openBrowserSettingsAction:");

  struct Case {
    std::int64_t category;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {2, {"Clear All Exceptions (1)", "paused.example", "Shield paused for this domain"}},
      {3, {"Camera: Allow | Notifications: Block", "Microphone: Block", "Reset All Overrides",
           "Default for all websites: Ask"}},
      {5, {"Fill form (Act)", "Fill it", "12 Steps"}},
      {6, {"*.docs.example | CSS: 2 chars | JS: 0 chars", "https://m.example/ - Pending first check",
           "Cmd+Shift+\\", "Toggle Split View"}},
      {7, {"Cookies (60)", "c0  (s.example)", "[Secure] v", "[HttpOnly,Secure] v", "v",
           "localStorage (1)", std::string(56, 'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    send("selectSettingsCategoryAction:", c.category == 7 ? 6 : c.category);
    if (c.category == 7) {
      // Switching would start a read of the new-tab page; the page is drawn from the snapshot.
      window()->settings_category = 7;
      window()->refresh_all();
    }
    // page_shows compares whole texts, so "v" is not satisfied by "[Secure] v", and the 100
    // letters of the theme key must appear cut to exactly 56.
    for (const std::string& text : c.texts)
      EXPECT_TRUE(page_shows(text)) << text;
  }
  // Cookies count from c0, so c39 is the fortieth and last row and c40 is the first one left out.
  EXPECT_FALSE(page_shows("c40  (s.example)")) << "at most 40 cookie rows";
  send("selectSettingsCategoryAction:", 3);
  const auto texts = page_texts();
  // page_texts walks the views depth first, so a lower position means an earlier row. If a.example
  // were missing, find would return the end and the check would fail.
  EXPECT_LT(std::find(texts.begin(), texts.end(), "a.example"),
            std::find(texts.begin(), texts.end(), "b.example"))
      << "hosts in byte order";
  send("selectSettingsCategoryAction:", 2);
  EXPECT_EQ(settings().rules_scroll->frame().y, 448 + 44) << "each exception moves the editor down";
}

TEST_F(SettingsWindowTest, TheGeneralPageLooksAsBefore) {
  // The fonts are set before the window is opened and drawn, because the comparison with the
  // stored image depends on the shapes and widths of the letters.
  testing::use_test_fonts();
  window()->settings_status = "Saved general browser settings.";
  send("openBrowserSettingsAction:");
  EXPECT_TRUE(testing::matches_reference_image(
      appkit::draw::render_window(*settings().window, 1), "settings_general_dark"));
}

}  // namespace
}  // namespace orbitnest::mac
