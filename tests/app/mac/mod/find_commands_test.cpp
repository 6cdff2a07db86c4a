// The find bar's state on a window of the toolkit: opening, typing, results for the active and a
// background tab, Escape and closing. The engine side is tested on Chromium.

#include "app/mac/mod/find_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/tab_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/find_bar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/app/window_test.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

// Drives one window's find bar from the outside: commands open and close it, simulated keys fill
// its field, and match results come from direct calls to on_tab_find_result, so the test picks the
// counts. The fixture holds the state handle of window 1 and the id of its first tab, the one
// whose results should show. Most checks take the state in a temporary lease that ends with the
// statement, so the next command finds it free.
class FindInPage : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    create_browser_window(false, std::nullopt, true);
    handle = ui_for_id(1);
    tab_id = handle->take()->store.tabs.at(0).id;
  }
  void TearDown() override {
    handle.reset();
    WindowTest::TearDown();
  }
  std::string counter() { return handle->take()->find_bar->counter->string_value(); }
  bool bar_shown() { return handle->take()->find_bar->window->is_visible(); }

  BrowserUiHandle handle;
  std::uint64_t tab_id = 0;
};

TEST_F(FindInPage, TypingCountsAndEscapeCloses) {
  open_find_bar();
  ASSERT_TRUE(bar_shown());
  EXPECT_TRUE(handle->take()->find_bar_open);
  Ref<NSWindow> bar_window = handle->take()->find_bar->window;
  EXPECT_TRUE(bar_window->is_key_window()) << "the field takes the keyboard";

  testing::type_text("needle");
  EXPECT_EQ(handle->take()->find_query, "needle");
  // The arguments after the tab are the match count and then the highlighted ordinal, while the
  // counter shows them the other way round: (4, 1) reads "1 / 4".
  on_tab_find_result(tab_id, 4, 1);
  EXPECT_EQ(counter(), "1 / 4");
  on_tab_find_result(tab_id, 4, -1);
  EXPECT_EQ(counter(), "0 / 4") << "a negative ordinal counts as none";
  on_tab_find_result(tab_id, 0, 0);
  EXPECT_EQ(counter(), "0 / 0");

  // Deleting the query empties the counter.
  for (int i = 0; i < 6; ++i) testing::press_key(NSKeyCode::delete_key);
  // Six deletes match the six letters of "needle". An empty query shows no counter, unlike "0 /
  // 0", which stands for a search that found nothing.
  EXPECT_EQ(handle->take()->find_query, "");
  EXPECT_EQ(counter(), "");

  testing::type_text("again");
  testing::press_key(NSKeyCode::escape);
  EXPECT_FALSE(bar_shown());
  auto ui = handle->take();
  EXPECT_FALSE(ui->find_bar_open);
  EXPECT_EQ(ui->find_match_count, 0u);
  EXPECT_EQ(ui->find_query, "again") << "kept for the next opening";
}

TEST_F(FindInPage, ResultsOfOtherTabsAndFindNextWithAClosedBar) {
  open_find_bar();
  testing::type_text("x");
  // This is the state the stray results further down must leave alone.
  on_tab_find_result(tab_id, 3, 2);
  open_url_in_new_tab("https://other.test/", true);  // a background tab
  std::uint64_t background = 0;
  for (const auto& tab : handle->take()->store.tabs) {
    if (tab.id != tab_id) background = tab.id;
  }
  ASSERT_NE(background, 0u);
  on_tab_find_result(background, 9, 9);
  // Neither this id nor the next belongs to a tab of the window, so their results must be dropped
  // just like the background tab's.
  on_tab_find_result(kFirstPopupTabId + 1, 9, 9);
  on_tab_find_result(123456789, 9, 9);
  EXPECT_EQ(counter(), "2 / 3");

  close_find_bar();
  EXPECT_FALSE(bar_shown());
  run_find_in_page(true, true);  // Find Next with the remembered query
  EXPECT_TRUE(bar_shown());

  close_find_bar();
  // With "x" still remembered, the call below would open the bar again as it did above.
  handle->take()->find_query.clear();
  run_find_in_page(true, true);
  EXPECT_FALSE(bar_shown()) << "nothing to find: the bar stays closed";
}

}  // namespace
}  // namespace orbitnest::mac
