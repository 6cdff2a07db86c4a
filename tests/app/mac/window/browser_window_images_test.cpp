// The real browser window, drawn by the toolkit and compared with reference images
// (tests/data/images/): each tab layout in both themes, a hovered tab row and the omnibar while
// editing. A changed colour, a moved view or missing text fails.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/window/tab_row_view.h"
#include "core/config/app_config.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/raster.h"
#include "tests/app/mac/sidebar/tab_fixtures.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/reference_image.h"

namespace orbitnest::mac {
namespace {

using appkit::NSSize;
using config::SidebarPosition;
using config::ThemeMode;

// A 16 x 16 favicon: an orange disc on clear.
std::vector<std::uint8_t> favicon() {
  appkit::draw::Bitmap icon{16, 16, std::vector<uint32_t>(256, 0)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The centre is 7.5 and the radius 7, so in the middle rows columns 1 to 14 are filled and 0
      // and 15 stay clear. The top byte FF makes the pixel opaque; the zeros the bitmap starts
      // with are transparent.
      if ((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5) <= 49) icon.pixels[y * 16 + x] = 0xFFE8590C;
    }
  }
  return *appkit::draw::encode_png(icon);
}

class BrowserWindowImages : public orbitnest::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    // Text is part of the compared pictures, so the fonts must not depend on the machine.
    orbitnest::testing::use_test_fonts();
    clean();
  }
  void TearDown() override {
    clean();
    AppKitTest::TearDown();
  }
  // Runs both before and after a test, so settings left by an interrupted run cannot change a
  // picture. It deletes the whole data directory, which therefore has to belong to the tests.
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
  // A new first window with these settings and two more tabs, the last one active.
  static BrowserUiHandle open_window(SidebarPosition position, ThemeMode theme) {
    config::AppConfig config;
    config.sidebar_position = position;
    config.theme_mode = theme;
    // The settings reach the window through the saved file, so this must come before the window is
    // created. EXPECT is used because GoogleTest's ASSERT macros cannot return from a function
    // that has a result.
    EXPECT_TRUE(config.save());
    create_browser_window(false, std::nullopt, false);
    BrowserUiHandle handle = ui_rc();
    auto ui = handle->take();
    for (const char* title : {"Example Domain", "Documentation \u2014 Getting started"}) {
      const std::uint64_t id = ui->store.create_tab(std::nullopt, "https://example.org/docs", true);
      // Looked up again for each new tab and not kept past the next create_tab(). Title, loading
      // state and favicon are set by hand so that the picture does not wait on a page load.
      state::TabMeta& tab = *ui->store.tab_mut(id);
      tab.title = title;
      tab.loading = false;
      tab.favicon_png = favicon();
    }
    // The size fixes what the reference images show; the views are then laid out for it and
    // filled. The taken ui is released when this function returns, so draw() can take it again.
    ui->window->set_content_size(NSSize{1380, 860});
    ui->relayout();
    ui->refresh_all();
    return handle;
  }
  static appkit::draw::Bitmap draw(const BrowserUiHandle& handle) {
    auto ui = handle->take();
    return appkit::draw::render_window(*ui->window, 1);
  }
};

TEST_F(BrowserWindowImages, EachTabLayoutInBothThemes) {
  struct Case {
    SidebarPosition position;
    ThemeMode theme;
    const char* name;
  };
  for (const Case& c : {Case{SidebarPosition::Left, ThemeMode::Light, "browser_left_light"},
                        Case{SidebarPosition::Left, ThemeMode::Dark, "browser_left_dark"},
                        Case{SidebarPosition::Top, ThemeMode::Light, "browser_top_light"},
                        Case{SidebarPosition::Top, ThemeMode::Dark, "browser_top_dark"},
                        Case{SidebarPosition::Right, ThemeMode::Light, "browser_right_light"},
                        Case{SidebarPosition::Right, ThemeMode::Dark, "browser_right_dark"}}) {
    SCOPED_TRACE(c.name);
    // SetUp cleans up only once per test, while this loop opens six windows. Each needs fresh
    // stores and no saved settings from the case before.
    clean();
    EXPECT_TRUE(orbitnest::testing::matches_reference_image(draw(open_window(c.position, c.theme)), c.name));
  }
}

TEST_F(BrowserWindowImages, HoveredTabRowAndOmnibarWhileEditing) {
  BrowserUiHandle handle = open_window(SidebarPosition::Left, ThemeMode::Light);
  appkit::NSWindow* window = nullptr;
  window::ObTabRowView* first_row = nullptr;
  appkit::NSTextField* omnibar = nullptr;
  {
    auto ui = handle->take();
    // The raw pointers are fetched inside a block so that the taken ui is released before the
    // events below are sent. The window and its views stay owned by the ui.
    window = ui->window.get();
    auto rows = testing::views_of<window::ObTabRowView>(*ui->sidebar->root);
    ASSERT_FALSE(rows.empty());
    first_row = rows.front();
    omnibar = ui->toolbar->omnibar_field.get();
  }
  orbitnest::testing::move_mouse(*window, orbitnest::testing::window_point(*first_row));
  // Checked apart from the picture, so a missed hover is reported by itself and not just as
  // differing pixels.
  EXPECT_TRUE(first_row->hovered);
  // This selects the whole address, and typing over a selection replaces it. The arrow key is
  // pressed in between, before the text is typed.
  omnibar->select_text();
  orbitnest::testing::press_key(appkit::NSKeyCode::down_arrow);
  orbitnest::testing::type_text("/install");
  EXPECT_TRUE(orbitnest::testing::matches_reference_image(draw(handle), "browser_hover_and_editing"));
}

}  // namespace
}  // namespace orbitnest::mac
