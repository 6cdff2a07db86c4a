// Split view and the link peek on the toolkit: toggling, swapping and showing tabs in the split
// pane, the divider dragged and reset (saved once per drag), and the peek's life without an
// engine (its browser request, promotion to a tab or the split pane, and closing).

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/split_and_peek.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_id.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/window/split_divider_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

// Hands the divider's reports to the command, as the window's action target does.
class DividerReports : public appkit::NSObject {
 public:
  DividerReports() {
    // The runtime class declares the selector splitRatioChangedAction:, the action this object has
    // to answer to stand as the divider's target.
    set_objc_class(appkit::runtime::ensure_class(
        {"orbitnest::test::DividerReports0.1.0", "NSObject", {}, {"splitRatioChangedAction:"}, 0}));
  }
  // The selector is not looked at, so whatever action arrives is passed on with its sender;
  // split_ratio_changed itself decides whether that sender counts.
  void perform_action(const appkit::Selector&, appkit::NSObject* sender) override {
    split_ratio_changed(sender);
  }
};

// Each test starts with window 1 and three tabs in space 1: a is active, b and c wait behind it.
// With no engine running, a wanted browser shows up only as an id in pending_browser_tabs.
class SplitAndPeek : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, false);
    auto ui = window();
    a = ui->store.tabs.at(0).id;
    b = ui->store.create_tab(1, "https://b.example/", false);
    c = ui->store.create_tab(1, "https://c.example/", false);
  }
  // The lease lasts as long as the returned object. Tests use it within one expression or close
  // its block before calling a command, since the commands need the window's state themselves.
  static BrowserUiCell::Lease window() { return ui_for_id(1)->take(); }
  static std::filesystem::path session_file() { return *persistence::data_dir() / "session.json"; }
  std::uint64_t a = 0, b = 0, c = 0;
};

TEST_F(SplitAndPeek, TogglingShowsTheNextTabAndKeepsItWhenClosed) {
  toggle_split_view();
  EXPECT_EQ(window()->store.active_space()->split_tab_id, b);
  EXPECT_TRUE(window()->pending_browser_tabs.contains(b));
  swap_split_panes();
  EXPECT_EQ(window()->store.active_tab_id(), b);
  EXPECT_EQ(window()->store.active_space()->split_tab_id, a);
  // After the swap b is active and a is the split pane, so closing the split must leave a as an
  // ordinary tab and b active.
  toggle_split_view();
  EXPECT_FALSE(window()->store.active_space()->split_tab_id.has_value());
  EXPECT_NE(window()->store.tab(a), nullptr);
  swap_split_panes();  // no split: nothing
  EXPECT_EQ(window()->store.active_tab_id(), b);

  open_tab_in_split(c);
  EXPECT_EQ(window()->store.active_space()->split_tab_id, c);
  open_tab_in_split(b);  // the active tab: toggles
  EXPECT_FALSE(window()->store.active_space()->split_tab_id.has_value());
}

TEST_F(SplitAndPeek, ASpaceWithOnlyItsActiveTabGetsANewTabAsTheSplitPane) {
  {
    auto ui = window();
    ui->store.close_tab(b);
    ui->store.close_tab(c);
  }
  // Only a is left in the space, so there is no next tab to show and the command has to create
  // one.
  toggle_split_view();
  auto ui = window();
  const auto split = ui->store.active_space()->split_tab_id;
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(ui->store.tab(*split)->url, "ob://newtab");
  EXPECT_TRUE(ui->pending_browser_tabs.contains(*split));
}

TEST_F(SplitAndPeek, TheDividerMovesTheRatioWithinItsBoundsAndSavesOncePerDrag) {
  toggle_split_view();
  auto reports = std::make_shared<DividerReports>();
  appkit::Ref<window::ObSplitDividerView> divider;
  appkit::Ref<appkit::NSWindow> browser_window;
  double width = 0;
  {
    auto ui = window();
    divider = ui->split_divider;
    browser_window = ui->window;
    width = ui->web_container->bounds().width;
    divider->target = reports;
  }
  // The drag distances below rely on this width: 69 points are 0.05 of it and 138 points are 0.1.
  ASSERT_EQ(width, 1380);
  ASSERT_FALSE(divider->is_hidden());
  ASSERT_NE(divider->superview(), nullptr);
  mac::flush_session_saves();
  // Saves already queued are written out first and the file is then removed, so if it exists
  // later, the drag wrote it.
  std::filesystem::remove(session_file());
  const auto start = testing::window_point(*divider);
  testing::mouse_down(*browser_window, start);
  testing::mouse_drag(*browser_window, {start.x + 69, start.y});
  // The ratio follows the distance from where the drag began: 0.5 + 138 / 1380 = 0.6. Adding up
  // both moves would give 207 points and 0.65.
  testing::mouse_drag(*browser_window, {start.x + 138, start.y});
  EXPECT_NEAR(window()->store.active_space()->split_ratio, 0.6, 1e-9);
  // Flushing forces out any queued save, so a file still absent shows that the moves queued none.
  mac::flush_session_saves();
  EXPECT_FALSE(std::filesystem::exists(session_file()));  // not on every move
  // 1000 / 1380 would take the ratio past 1.2, so it stops at the upper bound, 0.75.
  testing::mouse_drag(*browser_window, {start.x + 1000, start.y});
  EXPECT_EQ(window()->store.active_space()->split_ratio, 0.75);
  testing::mouse_up(*browser_window, {start.x + 1000, start.y});
  mac::flush_session_saves();
  EXPECT_TRUE(std::filesystem::exists(session_file()));  // once when it ends

  update_split_ratio(-10000, SplitRatioReport::Move);
  EXPECT_EQ(window()->store.active_space()->split_ratio, 0.25);
  // The point is worked out again because the ratio has changed since start was taken. A double
  // click resets the ratio to one half.
  testing::double_click(*browser_window, testing::window_point(*divider));
  EXPECT_EQ(window()->store.active_space()->split_ratio, 0.5);
  split_ratio_changed(browser_window.get());  // not the divider: ignored
  EXPECT_EQ(window()->store.active_space()->split_ratio, 0.5);
}

TEST_F(SplitAndPeek, ANarrowWebAreaCountsAsFourHundredPoints) {
  window()->web_container->set_frame({0, 0, 300, 500});
  // The area is 300 points wide but 400 is the least divisor: 0.5 + 40 / 400 = 0.6, where 300
  // would give about 0.633. The ratio changes even though no split is open.
  update_split_ratio(40, SplitRatioReport::Move);
  EXPECT_NEAR(window()->store.active_space()->split_ratio, 0.6, 1e-9);
}

TEST_F(SplitAndPeek, ThePeekTakesWebAddressesAndPromotesThemToATabOrTheSplitPane) {
  open_link_in_peek("mailto:someone@example.com");
  open_link_in_peek("file:///etc/hosts");
  EXPECT_FALSE(window()->peek_open);
  // The surrounding spaces are trimmed before the address is kept, as the check of peek_url shows.
  open_link_in_peek("  https://peek.example/a  ");
  {
    auto ui = window();
    EXPECT_TRUE(ui->peek_open);
    EXPECT_EQ(ui->peek_url, "https://peek.example/a");
    EXPECT_TRUE(ui->pending_browser_tabs.contains(kPeekTabId));
  }
  peek_open_in_new_tab();
  {
    auto ui = window();
    EXPECT_FALSE(ui->peek_open);
    // The peek's browser was still only requested, so promotion has to withdraw that request along
    // with closing the peek.
    EXPECT_FALSE(ui->pending_browser_tabs.contains(kPeekTabId));
    EXPECT_EQ(ui->store.active_tab()->url, "https://peek.example/a");
  }
  // This is the tab just promoted from the peek; opening the next peek in the split must leave it
  // active.
  const std::uint64_t primary = *window()->store.active_tab_id();
  open_link_in_peek("https://peek.example/b");
  peek_open_in_split();
  {
    auto ui = window();
    EXPECT_FALSE(ui->peek_open);
    EXPECT_EQ(ui->store.active_tab_id(), primary);
    const auto split = ui->store.active_space()->split_tab_id;
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(ui->store.tab(*split)->url, "https://peek.example/b");
  }
  peek_open_in_new_tab();  // nothing open: nothing
  EXPECT_EQ(window()->store.active_tab_id(), primary);
}

}  // namespace
}  // namespace orbitnest::mac
