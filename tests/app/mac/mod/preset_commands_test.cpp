// Session presets on the toolkit: saving a space's web tabs under a name asked for in a dialog,
// listing, reopening into a space of their own (only the shown tabs get browsers) and deleting.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/preset_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "core/persistence/session_preset_store.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

class PresetCommands : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
  }
  static BrowserUiCell::Lease window() { return ui_for_id(1)->take(); }
};

TEST_F(PresetCommands, ASpaceIsSavedReopenedAndDeleted) {
  std::uint64_t a = 0, b = 0;
  {
    auto ui = window();  // the new-tab page, then A and B
    a = ui->store.create_tab(1, "https://a.example/", false);
    b = ui->store.create_tab(1, "https://b.example/", true);
    ASSERT_TRUE(ui->store.open_split_view(a));
  }
  testing::answer_alert("Save Preset", {"  Work  "});
  save_current_session_preset();
  EXPECT_EQ(script().shown_alerts().back()->message_text, "Save Session Preset");
  EXPECT_EQ(window()->status_toast, "Saved preset \"Work\"");
  EXPECT_EQ(window()->settings_status, "Saved session preset \"Work\".");
  {
    const auto stored = persistence::SessionPresetStore::load();
    ASSERT_EQ(stored.entries.size(), 1u);
    const auto& preset = stored.entries[0];
    EXPECT_EQ(preset.name, "Work");
    ASSERT_EQ(preset.tabs.size(), 2u);
    EXPECT_EQ(preset.tabs[0].url, "https://a.example/");
    EXPECT_EQ(preset.active_tab_index, 1u);
    EXPECT_EQ(preset.split_tab_index, 0u);
  }
  // The same name in other letters replaces it.
  testing::answer_alert("Save Preset", {"work"});
  save_current_session_preset();
  EXPECT_EQ(session_preset_names(), std::vector<std::string>{"work"});

  const std::size_t tabs_before = window()->store.tabs.size();
  open_session_preset_by_name("WORK");
  {
    auto ui = window();
    const state::Space* space = ui->store.active_space();
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->name, "work");
    EXPECT_EQ(ui->store.spaces.size(), 4u);
    ASSERT_EQ(space->tab_ids.size(), 2u);
    const std::uint64_t new_a = space->tab_ids[0], new_b = space->tab_ids[1];
    EXPECT_EQ(space->active_tab_id, new_b);
    EXPECT_EQ(space->split_tab_id, new_a);
    EXPECT_TRUE(ui->pending_browser_tabs.contains(new_a));
    EXPECT_TRUE(ui->pending_browser_tabs.contains(new_b));
    EXPECT_EQ(ui->store.tabs.size(), tabs_before + 2);
    EXPECT_EQ(ui->status_toast, "Opened preset \"work\"");
  }
  open_session_preset_by_name("missing");  // nothing
  EXPECT_EQ(window()->store.spaces.size(), 4u);

  delete_session_preset_at(3);  // past the end: nothing
  delete_session_preset_at(0);
  EXPECT_TRUE(session_preset_names().empty());
  EXPECT_TRUE(persistence::SessionPresetStore::load().entries.empty());
  (void)a;
  (void)b;
}

TEST_F(PresetCommands, NothingToSaveSaysSoAndACancelledOrBlankNameSavesNothing) {
  save_current_session_preset();  // only the new-tab page
  EXPECT_EQ(window()->status_toast, "Open a web page before saving a preset");
  window()->store.create_tab(1, "https://a.example/", false);
  testing::answer_alert("Cancel");
  save_current_session_preset();
  testing::answer_alert("Save Preset", {"   "});
  save_current_session_preset();
  EXPECT_TRUE(session_preset_names().empty());
}

TEST_F(PresetCommands, OnlyTheShownTabsGetBrowsersAndAFullWindowUsesTheActiveSpace) {
  with_session_presets([](persistence::SessionPresetStore& store) {
    persistence::SessionPreset preset;
    preset.name = "Three";
    preset.tabs = {{"https://1.example/", "1", false},
                   {"about:blank", "x", false},
                   {"https://2.example/", "2", true},
                   {"https://3.example/", "3", false}};
    preset.active_tab_index = 7;  // past the end: the first tab
    preset.split_tab_index = 0;   // the active one: no split
    ASSERT_TRUE(store.upsert(preset));
  });
  {
    auto ui = window();
    while (ui->store.spaces.size() < state::kMaxSpaces)
      ui->store.create_space("");
  }
  const std::uint64_t active_space = window()->store.active_space_id;
  open_session_preset_by_name("three");
  auto ui = window();
  EXPECT_EQ(ui->store.spaces.size(), state::kMaxSpaces);
  EXPECT_EQ(ui->store.active_space_id, active_space);
  const state::Space* space = ui->store.active_space();
  EXPECT_FALSE(space->split_tab_id.has_value());
  // The pinned tab goes first; the first kept tab is active.
  const state::TabMeta* active = ui->store.active_tab();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->url, "https://1.example/");
  std::size_t reopened_with_browser = 0;
  for (std::uint64_t id : space->tab_ids)
    if (ui->store.tab(id)->url.find(".example/") != std::string::npos &&
        ui->pending_browser_tabs.contains(id))
      ++reopened_with_browser;
  EXPECT_EQ(reopened_with_browser, 1u);
}

}  // namespace
}  // namespace orbitnest::mac
