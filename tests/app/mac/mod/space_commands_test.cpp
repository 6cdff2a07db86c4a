// Space switching, the space menu and space editing on the toolkit: what each command does to
// the window's model, its views, the saved session and the shared privacy settings.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/space_commands.h"
#include "app/mac/mod/space_contexts.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "core/persistence/store_file.h"
#include "core/privacy/runtime_privacy_config.h"
#include "core/state/session_snapshot.h"
#include "platform/appkit/appkit.h"
#include "platform/cef/testing/test_engine.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

using appkit::NSMenu;
using appkit::NSMenuItem;

// Calls the space commands directly and checks their effects on the window's store, its views, the
// saved session and the shared privacy settings. The fixture opens window 1, whose store starts
// with Personal, Work and Research as spaces 1 to 3 and one new-tab page in space 1. Tests often
// arrange the store by hand, run a command with no lease held, then take the window again to look.
// A derived fixture holds back browser creation, so that isolation and deletion can be tested
// while pages are still being made or are refusing to close.
class SpaceCommands : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
  }
  static BrowserUiCell::Lease window(WindowId id = 1) { return ui_for_id(id)->take(); }
  // Flushes pending saves first, so the snapshot matches the store at the time of the call. A
  // failed load is reported and gives an empty snapshot, so callers index it with at(), which
  // throws instead of reading past the end.
  static state::SessionSnapshot saved() {
    mac::flush_session_saves();
    auto snapshot = state::SessionSnapshot::load();
    EXPECT_TRUE(snapshot.has_value());
    return snapshot.value_or(state::SessionSnapshot{});
  }
  static std::uint64_t add_tab(std::uint64_t space_id, std::string url) {
    return window()->store.create_tab(space_id, url, false);
  }
  // The menu the last pop-up showed.
  NSMenu& last_menu() { return *script().shown_menus().back(); }
};

TEST_F(SpaceCommands, SwitchingShowsTheSpaceAndOpensOneNewTabInAnEmptyOne) {
  // Remembered so that the return to space 1 can be shown to restore its own tab instead of
  // opening another.
  const std::uint64_t first_tab = window()->store.tabs.at(0).id;
  switch_space(2);
  {
    auto ui = window();
    EXPECT_EQ(ui->store.active_space_id, 2u);
    ASSERT_EQ(ui->store.space(2)->tab_ids.size(), 1u);
    const std::uint64_t opened = ui->store.space(2)->tab_ids[0];
    EXPECT_EQ(ui->store.tab(opened)->url, "ob://newtab");
    // A tab in this set has had its browser asked for but not yet received it.
    EXPECT_TRUE(ui->pending_browser_tabs.contains(opened));
    // Leftover editing and find state, planted so that the next switch has something to reset even
    // though the space stays the same.
    ui->omnibar_editing = true;
    ui->find_match_count = 4;
  }
  EXPECT_EQ(saved().active_space_id, 2u);
  switch_space(2);  // again: no second tab, and the resets
  {
    auto ui = window();
    EXPECT_EQ(ui->store.space(2)->tab_ids.size(), 1u);
    EXPECT_FALSE(ui->omnibar_editing);
    EXPECT_EQ(ui->find_match_count, 0u);
  }
  // Takes a zero-based position, not an id: 0 is the first space, whose id is 1.
  switch_space_by_index(0);
  EXPECT_EQ(window()->store.active_space_id, 1u);
  EXPECT_EQ(window()->store.active_tab_id(), first_tab);
  switch_space_by_index(3);  // past the last space
  EXPECT_EQ(window()->store.active_space_id, 1u);
  // An unknown id keeps the active space.
  switch_space(77);
  EXPECT_EQ(window()->store.active_space_id, 1u);
}

TEST_F(SpaceCommands, SwitchingAsksForTheSplitPaneBrowserAndTheActiveOne) {
  std::uint64_t a = 0, b = 0;
  {
    auto ui = window();
    a = ui->store.create_tab(3, "https://a.example/", true);
    b = ui->store.create_tab(3, "https://b.example/", false);
    // Opening a split works on the active space, so space 3 is made active in the store just for
    // this. Setting the field directly, without the switch command, leaves the browsers
    // unrequested until the switch under test.
    ui->store.active_space_id = 3;
    ASSERT_TRUE(ui->store.open_split_view(b));
    ui->store.active_space_id = 1;
  }
  switch_space(3);
  auto ui = window();
  // Both panes are visible after the switch: a is the space's active tab and b its split partner.
  // Asking for the active one alone would leave half the window empty.
  EXPECT_TRUE(ui->pending_browser_tabs.contains(a));
  EXPECT_TRUE(ui->pending_browser_tabs.contains(b));
}

TEST_F(SpaceCommands, TheSpaceMenuListsSpacesAndTheActiveSpacesCommands) {
  {
    auto ui = window();
    ui->store.create_tab(1, "https://one.example/", false);  // Personal: 2 tabs
    // Tab counts appear in the titles below: 2 for Personal, 5 for Research, and no number for
    // Work, which has no tabs.
    for (int i = 0; i < 5; ++i)
      ui->store.create_tab(3, "https://r.example/" + std::to_string(i), false);
    ui->store.space_mut(3)->isolated = true;
    ui->store.space_mut(1)->icon_symbol = "globe";
    ui->store.space_mut(1)->user_agent_override = "   ";
    ui->store.space_mut(1)->shield_enabled = false;
  }
  // Dismisses the menu without a choice, so the store stays as arranged while the items are
  // examined.
  testing::answer_menu(std::nullopt);
  open_space_switcher_menu(nullptr);
  NSMenu& menu = last_menu();
  EXPECT_EQ(menu.title, "Spaces");
  EXPECT_FALSE(menu.autoenables_items);
  const auto& items = menu.items();
  // Three spaces, one separator and eight commands make 12 items: spaces at 0 to 2, the separator
  // at 3, commands at 4 to 11.
  ASSERT_EQ(items.size(), 3u + 1 + 8);
  EXPECT_EQ(items[0]->title, "Personal (2)");
  EXPECT_EQ(items[0]->state, appkit::NSControlStateValueOn);
  EXPECT_EQ(items[0]->key_equivalent, "1");
  EXPECT_EQ(items[0]->key_equivalent_modifier_mask, appkit::NSEventModifierFlagControl);
  // Here the tag is the space's id, unlike the main menu's space items, whose tags are zero-based
  // positions.
  EXPECT_EQ(items[0]->tag(), 1);
  EXPECT_EQ(items[1]->title, "Work");
  EXPECT_EQ(items[1]->key_equivalent, "2");
  EXPECT_EQ(items[2]->title, "Research (5) [Isolated]");
  EXPECT_TRUE(items[3]->is_separator());
  EXPECT_EQ(items[4]->title, "New Space...");
  EXPECT_TRUE(items[4]->enabled);
  EXPECT_EQ(items[5]->title, "Rename \"Personal\"...");
  EXPECT_EQ(items[6]->title, "Isolate Cookies for \"Personal\"");
  EXPECT_EQ(items[6]->state, appkit::NSControlStateValueOff);
  EXPECT_EQ(items[7]->submenu->title, "Accent");
  EXPECT_EQ(items[7]->submenu->items()[0]->state, appkit::NSControlStateValueOn);  // Copper
  NSMenu& icons = *items[8]->submenu;
  // Eight icons mean valid icon indexes run from 0 to 7.
  ASSERT_EQ(icons.items().size(), 8u);
  EXPECT_EQ(icons.item_with_title("Globe")->state, appkit::NSControlStateValueOn);
  EXPECT_EQ(icons.item_with_title("Folder")->state, appkit::NSControlStateValueOff);
  // The shield setting has three states: on, off, or unset to inherit. A stored false therefore
  // ticks the forced-off row, not an inherit row.
  EXPECT_EQ(items[9]->submenu->item_with_title("Force Shield Off")->state,
            appkit::NSControlStateValueOn);
  EXPECT_EQ(items[10]->title, "Space User-Agent Override...");
  EXPECT_EQ(items[11]->title, "Delete \"Personal\"");
  // Deletion is offered because other spaces would remain.
  EXPECT_TRUE(items[11]->enabled);
  // The default layout is the top tab bar without the sidebar: the menu opens at its button.
  EXPECT_EQ(menu.popup_view, window()->top_tab_bar->space_button.get());
  EXPECT_GE(menu.minimum_width, 216);
}

TEST_F(SpaceCommands, TheMenuLimitsItsShortcutsNewSpacesAndDeletion) {
  state::BrowserStore store;
  while (store.spaces.size() < state::kMaxSpaces)
    store.create_space("");
  // The menu is built from a model of a separate store, so the limits can be tested without
  // filling the open window with spaces.
  auto full = build_space_menu(space_menu_model(store), nullptr, 100);
  // Shortcuts end with the digits: the ninth space gets "9", while the tenth gets neither a key
  // nor a modifier.
  EXPECT_EQ(full->items()[8]->key_equivalent, "9");
  EXPECT_EQ(full->items()[9]->key_equivalent, "");
  EXPECT_EQ(full->items()[9]->key_equivalent_modifier_mask, 0u);
  EXPECT_FALSE(full->item_with_title("New Space...")->enabled);

  state::BrowserStore single;
  // A new store holds three spaces, so removing two leaves the single space that must not be
  // deletable.
  single.delete_space(2);
  single.delete_space(3);
  auto one = build_space_menu(space_menu_model(single), nullptr, 300);
  EXPECT_FALSE(one->items().back()->enabled);
  // A requested width of 300 is above the menu's own minimum, so it is used as given.
  EXPECT_EQ(one->minimum_width, 300);
}

TEST_F(SpaceCommands, TheEditorCreatesAndRenamesSpaces) {
  start_add_space();
  {
    auto ui = window();
    // The name field lives in the sidebar, which the default layout keeps closed, so adding a
    // space has to open it.
    EXPECT_TRUE(ui->store.sidebar_open);
    ASSERT_TRUE(ui->space_editor.has_value());
    EXPECT_FALSE(ui->sidebar->space_editor->is_hidden());
    // The spaces around the name are there to be trimmed on commit.
    ui->sidebar->space_editor_field->set_string_value("  Reading  ");
  }
  commit_space_editor();
  {
    auto ui = window();
    EXPECT_FALSE(ui->space_editor.has_value());
    EXPECT_TRUE(ui->sidebar->space_editor->is_hidden());
    const state::Space* reading = ui->store.active_space();
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->name, "Reading");
    EXPECT_EQ(reading->icon_symbol, "folder.fill");
    EXPECT_EQ(reading->accent_color, 0xF2A477u);
    // The new space becomes active at once and, being empty, receives a new-tab page just as an
    // empty space does on a switch.
    ASSERT_EQ(reading->tab_ids.size(), 1u);
    EXPECT_EQ(ui->store.tab(reading->tab_ids[0])->url, "ob://newtab");
  }
  EXPECT_EQ(saved().spaces.size(), 4u);

  start_add_space();
  commit_space_editor();  // empty name
  // Starting the editor must have cleared the field, or the earlier "Reading" would be used again.
  // With no name typed, the fifth space is called "Space 5".
  EXPECT_EQ(window()->store.active_space()->name, "Space 5");

  start_rename_space(2);
  EXPECT_EQ(window()->sidebar->space_editor_field->string_value(), "Work");
  window()->sidebar->space_editor_field->set_string_value("   ");
  commit_space_editor();
  // A blank name means different things by mode: a new space gets a numbered name, a renamed one
  // keeps the name it had.
  EXPECT_EQ(window()->store.space(2)->name, "Work");
  commit_space_editor();  // nothing open: nothing happens

  start_rename_space(2);
  window()->sidebar->space_editor_field->set_string_value("Jobs");
  cancel_space_editor();
  EXPECT_FALSE(window()->space_editor.has_value());
  // Cancelling drops the editor's state and leaves the typed text in the field. That does no harm,
  // since starting the editor fills the field anew.
  EXPECT_EQ(window()->sidebar->space_editor_field->string_value(), "Jobs");
  EXPECT_EQ(window()->store.space(2)->name, "Work");
}

TEST_F(SpaceCommands, CustomisingReachesTheModelTheSessionAndTheRequestPath) {
  const std::uint64_t tab = window()->store.tabs.at(0).id;
  set_space_accent(0x60A5FA);
  // Index 5 in the icon table is the globe.
  set_space_icon(5);
  // The shield choice is a number: 2 forces the shield off, and 0, used further down, returns to
  // inheriting.
  set_space_shield(2);
  set_space_icon(8);      // out of the table
  set_space_accent(0);    // no colour
  {
    auto ui = window();
    const state::Space* space = ui->store.active_space();
    // The earlier valid choices must survive the two rejected calls above.
    EXPECT_EQ(space->accent_color, 0x60A5FAu);
    EXPECT_EQ(space->icon_symbol, "globe");
    EXPECT_EQ(space->shield_enabled, std::optional<bool>(false));
  }
  shared_privacy_cfg()->with_read([&](const privacy::RuntimePrivacyConfig& config) {
    // Overrides are stored by tab id, so a space's setting has to be copied to its tabs. at()
    // throws if the entry is missing, so presence is tested along with the value.
    EXPECT_EQ(config.tab_shield_overrides.at(tab), false);
  });
  const auto session = saved();
  EXPECT_EQ(session.spaces.at(0).accent_hex, 0x60A5FAu);
  EXPECT_EQ(session.spaces.at(0).icon_symbol, "globe");

  testing::answer_alert("Save", {"Agent/1.0"});
  ask_space_user_agent();
  EXPECT_EQ(window()->store.active_space()->user_agent_override, "Agent/1.0");
  // A blank answer clears the override. It is stored as an empty string, not as the spaces that
  // were typed.
  testing::answer_alert("Save", {"   "});
  ask_space_user_agent();
  EXPECT_EQ(window()->store.active_space()->user_agent_override, "");
  set_space_shield(0);
  shared_privacy_cfg()->with_read([&](const privacy::RuntimePrivacyConfig& config) {
    // Inheriting is the absence of an entry. A leftover false here would keep the shield off for
    // the tab.
    EXPECT_FALSE(config.tab_shield_overrides.contains(tab));
    EXPECT_FALSE(config.tab_user_agents.contains(tab));
  });
}

TEST_F(SpaceCommands, IsolationGivesTheSpacesTabsBrowsersInTheirNewContext) {
  std::uint64_t shown = 0, hidden = 0;
  {
    auto ui = window();
    shown = ui->store.tabs.at(0).id;
    hidden = ui->store.create_tab(1, "https://b.example/", false);
    // Marks the hidden tab as waiting for a browser, so the test can see that request being
    // dropped when the space changes profile.
    ui->pending_browser_tabs.insert(hidden);
  }
  toggle_space_isolated(1);
  {
    auto ui = window();
    EXPECT_TRUE(ui->store.space(1)->isolated);
    // The shown tab is asked for again; the hidden one sleeps until it is shown.
    EXPECT_TRUE(ui->pending_browser_tabs.contains(shown));
    EXPECT_FALSE(ui->pending_browser_tabs.contains(hidden));
    // A browser cannot change its profile after it is made, so the hidden tab goes to sleep and
    // gets one in the new context when it is next shown.
    EXPECT_TRUE(ui->store.tab(hidden)->sleeping);
  }
  EXPECT_TRUE(saved().spaces.at(0).isolated);

  // Turning it off removes what the space kept.
  const std::string key = window()->store.space(1)->storage_key;
  ASSERT_FALSE(key.empty()) << "the shown tab's browser asked for the space's own profile";
  const auto folder = space_profile_folder(key);
  // Makes sure there is a folder on disk, so that its absence later proves a removal.
  std::filesystem::create_directories(folder);
  toggle_space_isolated(1);
  EXPECT_FALSE(window()->store.space(1)->isolated);
  EXPECT_FALSE(std::filesystem::exists(folder));
  // The key goes together with the folder. Keeping it would tie the space to the old profile's
  // name if it were isolated again.
  EXPECT_EQ(window()->store.space(1)->storage_key, "");
  toggle_space_isolated(99);  // unknown: nothing
}

// Browsers are asked for and not made until the test says so, as while the engine is busy.
class SpaceCommandsWithSlowEngine : public SpaceCommands {
 protected:
  // As a member it is constructed before SetUp runs, so the browser of the window's very first tab
  // is held back too.
  cef::testing::TestEngine engine{{.hold_creations = true}};
};

TEST_F(SpaceCommandsWithSlowEngine, ABrowserMadeBeforeIsolationChangedIsReplaced) {
  const std::uint64_t tab = window()->store.tabs.at(0).id;
  ASSERT_TRUE(window()->pending_browser_tabs.contains(tab));
  // Isolation changes while the tab's first browser, in the default profile, is being made.
  toggle_space_isolated(1);
  // Two rounds are needed. The first finishes the browser asked for before the change, and
  // handling it leads to a request in the new context, which is again held until the second round.
  engine.complete_pending_creations();
  engine.run_until_idle();
  engine.complete_pending_creations();
  engine.run_until_idle();

  // Asking again for the same space returns the context already made for its key, so it can be
  // compared with the one the browser uses. The space is passed as mutable because this call may
  // give it a key.
  const auto isolated = request_context_for_space(*window()->store.space_mut(1));
  std::shared_ptr<cef::Browser> shown;
  {
    auto ui = window();
    ASSERT_TRUE(ui->tab_browsers.contains(tab));
    shown = ui->tab_browsers.at(tab);
    EXPECT_FALSE(ui->pending_browser_tabs.contains(tab));
  }
  EXPECT_EQ(engine.context_of(shown), isolated);
  // Every other browser made for the tab is closed; only the isolated one is open.
  const auto open = engine.open_browsers();
  ASSERT_EQ(open.size(), 1u);
  // Compares identifiers, so a leftover browser from the default profile could not pass as the one
  // that is shown.
  EXPECT_EQ(open.front()->get_identifier(), shown->get_identifier());
}

TEST_F(SpaceCommands, APrivateWindowKeepsTheSpaceContexts) {
  create_browser_window(true, std::nullopt, false);
  // A null context is enough, because the test looks only at whether the key is still in the
  // shared map.
  SPACE_CONTEXTS["kept"] = nullptr;
  // Isolation goes on and then off again. Turning it off is the step that discards storage, and it
  // must leave other entries in the shared map alone.
  toggle_space_isolated(1);
  toggle_space_isolated(1);
  EXPECT_TRUE(SPACE_CONTEXTS.contains("kept"));
}

TEST_F(SpaceCommands, DeletingASpaceWithTabsAsksFirstAndRecordsItsTabsAsClosed) {
  std::uint64_t moved_to = 0;
  {
    auto ui = window();
    ui->store.create_tab(1, "https://a.example/", false);
    ui->store.create_tab(1, "https://b.example/", false);
    // Created as the active tab of space 2, so it is the page expected on screen once space 1 is
    // gone.
    moved_to = ui->store.create_tab(2, "https://work.example/", true);
  }
  // Cancelling has to leave the space in place. The same call is then repeated with the other
  // answer.
  testing::answer_alert("Cancel");
  delete_space(1);
  EXPECT_NE(window()->store.space(1), nullptr);
  const auto& alert = *script().shown_alerts().back();
  EXPECT_EQ(alert.message_text, "Delete Space \"Personal\"?");
  // The count includes the new-tab page: that one plus a and b makes 3, although just two of them
  // are recorded as closed later.
  EXPECT_EQ(alert.informative_text,
            "Its 3 tabs will be closed. You can reopen them from Reopen Closed Tab.");

  testing::answer_alert("Delete");
  delete_space(1);
  {
    auto ui = window();
    EXPECT_EQ(ui->store.space(1), nullptr);
    EXPECT_EQ(ui->store.active_space_id, 2u);
    EXPECT_EQ(ui->store.active_tab_id(), moved_to);
    ASSERT_EQ(ui->store.closed_tabs.size(), 2u);  // the new-tab page is not recorded
    EXPECT_EQ(ui->store.closed_tabs[0].url, "https://a.example/");
    EXPECT_EQ(ui->store.closed_tabs[1].url, "https://b.example/");
    // Of four tabs, the three in space 1 are gone and the one in Work remains.
    EXPECT_EQ(ui->store.tabs.size(), 1u);
  }
  EXPECT_EQ(saved().spaces.size(), 2u);

  // An empty space goes without a question; the last space never goes.
  delete_space(3);
  EXPECT_EQ(window()->store.spaces.size(), 1u);
  // No answer is queued for this call: the refusal comes from being the last space, even though it
  // holds a tab.
  delete_space(2);
  EXPECT_EQ(window()->store.spaces.size(), 1u);
}

TEST_F(SpaceCommands, DeletingTheActiveSpaceThatLeavesAnEmptyOneOpensANewTabThere) {
  // Removed straight from the store, so that the empty Work is the one space left to fall back on.
  window()->store.delete_space(3);
  testing::answer_alert("Delete");
  delete_space(1);
  auto ui = window();
  ASSERT_EQ(ui->store.spaces.size(), 1u);
  EXPECT_EQ(ui->store.active_space_id, 2u);
  // Without a new page the window would be left showing an active space with no tab.
  ASSERT_EQ(ui->store.space(2)->tab_ids.size(), 1u);
  const std::uint64_t opened = ui->store.space(2)->tab_ids[0];
  EXPECT_EQ(ui->store.tab(opened)->url, "ob://newtab");
  EXPECT_TRUE(ui->pending_browser_tabs.contains(opened));
}

// Deleting a space asks its live pages to close, and only a space whose pages have all closed
// goes: a page that stays keeps its tab, in its space and in the profile it was made in.
TEST_F(SpaceCommandsWithSlowEngine, ASpaceGoesOnlyOnceItsPagesHaveClosedAndStaysWithAPageThatStays) {
  std::uint64_t first = 0, staying = 0, leaving = 0, asleep = 0;
  {
    auto ui = window();
    first = ui->store.tabs.at(0).id;  // its page is still being made
    // Set before the next two pages are requested, so that they are made in the space's own
    // profile.
    ui->store.space_mut(1)->isolated = true;
    staying = ui->store.create_tab(1, "https://stay.example/", false);
    leaving = ui->store.create_tab(1, "https://leave.example/", false);
    asleep = ui->store.create_tab(1, "https://asleep.example/", false);
    // A sleeping tab has no live page that could object to closing, but it still belongs to the
    // space and shares its fate.
    ui->store.mark_tab_sleeping(asleep);
  }
  ensure_tab_browser_spawned(staying);
  ensure_tab_browser_spawned(leaving);
  engine.complete_pending_creations();
  engine.run_until_idle();
  std::shared_ptr<cef::Browser> stay_page, leave_page;
  {
    auto ui = window();
    stay_page = ui->tab_browsers.at(staying);
    leave_page = ui->tab_browsers.at(leaving);
  }
  // Recorded before the deletion, to show afterwards that the staying page was neither moved to
  // another profile nor made again.
  const auto context = engine.context_of(stay_page);
  const auto folder = space_profile_folder(window()->store.space(1)->storage_key);
  std::filesystem::create_directories(folder);
  auto question = engine.arm_before_unload(stay_page, "Unsaved draft");

  // Answers are used in order: "Delete" goes to the question about the space, "Stay" to the page's
  // own question about leaving.
  testing::answer_alert("Delete");
  testing::answer_alert("Stay");
  delete_space(1);
  // While its pages are asked, the space is still there, and the last other space cannot go.
  EXPECT_NE(window()->store.space(1), nullptr);
  // Space 3 is empty and goes at once. Space 2 is refused, since space 1 is already on its way out
  // and no other would remain: 3 - 1 = 2.
  delete_space(3);
  delete_space(2);
  EXPECT_EQ(window()->store.spaces.size(), 2u);
  engine.run_until_idle();
  EXPECT_TRUE(question->answered);
  {
    auto ui = window();
    ASSERT_NE(ui->store.space(1), nullptr) << "the space stays with the page that stayed";
    // Only the tab whose page agreed to close has left the list. The others keep their order.
    EXPECT_EQ(ui->store.space(1)->tab_ids, (std::vector<std::uint64_t>{first, staying, asleep}));
    EXPECT_EQ(ui->store.active_space_id, 1u);
    EXPECT_EQ(ui->store.active_tab_id(), staying) << "the page kept is shown";
    ASSERT_TRUE(ui->tab_browsers.contains(staying));
    EXPECT_TRUE(ui->tab_browsers.at(staying)->is_same(stay_page));
    EXPECT_EQ(ui->store.tab(leaving), nullptr);
    EXPECT_EQ(ui->store.closed_tabs.back().url, "https://leave.example/");
    // The abandoned deletion must leave no marks behind, neither on the space nor on the tab that
    // stayed, so that both can be closed later.
    EXPECT_TRUE(ui->deleting_spaces.empty());
    EXPECT_FALSE(ui->user_closing_tabs.contains(staying));
  }
  // Comparing the whole list also checks the count: a single entry means the page was asked to
  // close once.
  EXPECT_EQ(engine.calls_named(stay_page, "close_browser"), std::vector<std::string>{""});
  EXPECT_EQ(engine.context_of(stay_page), context);
  EXPECT_TRUE(std::filesystem::exists(folder)) << "the profile of a page still open stays";
  EXPECT_EQ(saved().spaces.size(), 2u);

  // Deleted again and left this time: the space, its tabs and its profile go.
  engine.arm_before_unload(stay_page, "Unsaved draft");
  testing::answer_alert("Delete");
  testing::answer_alert("Leave");
  delete_space(1);
  engine.run_until_idle();
  {
    auto ui = window();
    EXPECT_EQ(ui->store.space(1), nullptr);
    EXPECT_EQ(ui->store.active_space_id, 2u);
    EXPECT_TRUE(ui->store.tab(asleep) == nullptr && ui->store.tab(staying) == nullptr);
    std::vector<std::string> reopened;
    for (const auto& record : ui->store.closed_tabs)
      reopened.push_back(record.url);
    // The first entry dates from the abandoned deletion and the other two from this one. The
    // new-tab page leaves no record.
    EXPECT_EQ(reopened, (std::vector<std::string>{"https://leave.example/",
                                                  "https://stay.example/",
                                                  "https://asleep.example/"}));
    ASSERT_EQ(ui->store.space(2)->tab_ids.size(), 1u) << "the emptied active space gets a page";
    EXPECT_TRUE(ui->deleting_spaces.empty());
  }
  // The profile can go now that no page from it is open. While the staying page lived, the folder
  // had to be kept.
  EXPECT_FALSE(std::filesystem::exists(folder));
  for (const auto& open : engine.open_browsers())
    EXPECT_FALSE(open->is_same(stay_page) || open->is_same(leave_page));
}

}  // namespace
}  // namespace orbitnest::mac
