#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/agent_drawer/agent_drawer_view.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/toolbar/bookmarks_bar_view.h"
#include "core/config/app_config.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

using appkit::NSRect;

class BrowserWindow : public testing::WindowTest {
 protected:
  static void write_config(const config::AppConfig& config) { ASSERT_TRUE(config.save()); }
};

TEST_F(BrowserWindow, FirstWindowIsBuiltRegisteredAndShownWithItsViews) {
  create_browser_window(false, std::nullopt, true);
  ASSERT_EQ(all_window_ids(), std::vector<WindowId>{1});
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
  auto ui = ui_for_id(1)->take();
  ASSERT_TRUE(ui->window);
  EXPECT_TRUE(ui->window->is_visible());
  EXPECT_EQ(ui->window->content_view()->frame(), (NSRect{0, 0, 1380, 860}));
  const auto& children = ui->root_view->subviews();
  ASSERT_EQ(children.size(), 6u);
  EXPECT_EQ(children[0], ui->top_tab_bar->root);
  EXPECT_EQ(children[1], ui->sidebar->root);
  EXPECT_EQ(children[2], ui->toolbar->root);
  EXPECT_EQ(children[3], ui->bookmarks_bar->root);
  EXPECT_EQ(children[4], ui->web_container);
  EXPECT_EQ(children[5], ui->agent_drawer->root);
  // The default layout puts the tabs on top: no sidebar, a 40-pt tab bar, then the toolbar.
  EXPECT_FALSE(ui->top_tab_bar->root->is_hidden());
  EXPECT_TRUE(ui->sidebar->root->is_hidden());
  EXPECT_EQ(ui->toolbar->root->frame(), (NSRect{0, 40, 1380, 50}));
  EXPECT_EQ(ui->web_container->frame(), (NSRect{0, 90, 1380, 770}));
  EXPECT_EQ(ui->web_viewport_rect(), (NSRect{0, 90, 1380, 770}));
  // The first tab shows the new-tab page and waits for its engine browser.
  ASSERT_EQ(ui->store.tabs.size(), 1u);
  EXPECT_EQ(ui->store.tabs[0].url, "ob://newtab");
  EXPECT_TRUE(ui->pending_browser_tabs.contains(ui->store.tabs[0].id));
  EXPECT_EQ(ui->window->title, "New Tab | orbitnest");
}

TEST_F(BrowserWindow, ClosingAWindowWithoutBrowsersRemovesItAtOnce) {
  create_browser_window(false, std::nullopt, true);
  create_browser_window(true, std::nullopt, false);
  ASSERT_EQ(all_window_ids().size(), 2u);
  EXPECT_EQ(ACTIVE_WINDOW_ID, 2u);
  close_window_by_id(2);
  EXPECT_EQ(all_window_ids(), std::vector<WindowId>{1});
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
  close_window_by_id(2);  // a second close does nothing
  close_window_by_id(1);
  EXPECT_TRUE(no_windows_open());
  EXPECT_EQ(ACTIVE_WINDOW_ID, 0u);
}

}  // namespace
}  // namespace orbitnest::mac
