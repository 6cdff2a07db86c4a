// The window's delegates as AppKit drives them: leaving the window while typing in the omnibar
// hides its suggestions, the sidebar filter follows its field and Escape clears it, the settings
// window's close button only hides it, and the browser window's close button goes through the
// close routine.

#include "app/mac/window/delegates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/omnibar_commands.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/overlays/omnibar_suggestions_view.h"
#include "app/mac/settings_panel/browser_settings_view.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac {
namespace {

using namespace appkit;

class WindowDelegates : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
    create_browser_window(false, std::nullopt, true);
    handle = ui_for_id(1);
  }
  void TearDown() override {
    handle.reset();
    clean();
    AppKitTest::TearDown();
  }
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
  BrowserUiHandle handle;
};

TEST_F(WindowDelegates, LeavingTheWindowWhileTypingHidesTheSuggestions) {
  focus_omnibar();
  testing::type_text("news");
  ASSERT_TRUE(handle->take()->suggestions_view->window->is_visible());
  auto other = testing::make_key_window();
  EXPECT_FALSE(handle->take()->suggestions_view->window->is_visible());
  EXPECT_FALSE(handle->take()->omnibar_editing);
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
  // Coming back makes the window the one commands act on.
  ACTIVE_WINDOW_ID = 0;
  handle->take()->window->make_key_window();
  EXPECT_EQ(ACTIVE_WINDOW_ID, 1u);
}

TEST_F(WindowDelegates, SidebarFilterFollowsItsFieldAndEscapeClearsIt) {
  Ref<NSWindow> window;
  Ref<NSTextField> field;
  {
    auto ui = handle->take();
    ui->store.sidebar_open = true;
    ui->config.sidebar_position = config::SidebarPosition::Left;
    ui->relayout();
    ui->refresh_all();
    window = ui->window;
    field = ui->sidebar->filter_field;
  }
  window->make_first_responder(field.get());
  testing::type_text("doc");
  EXPECT_EQ(handle->take()->library_filter, "doc");
  testing::press_key(NSKeyCode::escape);
  EXPECT_EQ(handle->take()->library_filter, "");
  EXPECT_EQ(field->string_value(), "");
}

TEST_F(WindowDelegates, SettingsWindowCloseOnlyHidesIt) {
  Ref<NSWindow> settings;
  {
    auto ui = handle->take();
    settings = ui->settings_view->window;
    ui->settings_status = "Saved.";
  }
  settings->make_key_and_order_front();
  settings->perform_close();
  EXPECT_FALSE(settings->is_visible());
  EXPECT_EQ(handle->take()->settings_status, std::nullopt);
  EXPECT_FALSE(all_window_ids().empty()) << "the browser window stays";

  // The browser window's own close button closes it through the close routine.
  Ref<NSWindow> window = handle->take()->window;
  handle.reset();
  window->perform_close();
  EXPECT_TRUE(no_windows_open());
}

}  // namespace
}  // namespace orbitnest::mac
