// The three tab layouts of a real browser window (sidebar left, tabs on top, sidebar right) at
// the default and the minimum window size in both themes, and the sidebar's section commands,
// checked on the view tree the window builds.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/mac/mod/app_stores.h"
#include "app/mac/mod/browser_ui.h"
#include "app/mac/mod/session_writer.h"
#include "app/mac/mod/ui_statics.h"
#include "app/mac/mod/window_lifecycle.h"
#include "app/mac/mod/window_registry.h"
#include "app/mac/sidebar/section_commands.h"
#include "app/mac/sidebar/sidebar_view.h"
#include "app/mac/toolbar/toolbar_view.h"
#include "app/mac/top_tab_bar/top_tab_bar_view.h"
#include "app/mac/window/tab_row_view.h"
#include "core/config/app_config.h"
#include "core/persistence/store_file.h"
#include "platform/appkit/appkit.h"
#include "tests/app/mac/sidebar/tab_fixtures.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac {
namespace {

using appkit::NSImageView;
using appkit::NSRect;
using appkit::NSSize;
using appkit::NSTextField;
using appkit::NSView;
using config::SidebarPosition;
using config::ThemeMode;
using mac::testing::views_of;

// Opens real browser windows backed by stores and files in the data directory, so each test starts
// and ends with clean().
class WindowLayouts : public orbitnest::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    clean();
  }
  void TearDown() override {
    // Reverses the order of SetUp: the windows and stores are dropped while the base fixture is
    // still set up.
    clean();
    AppKitTest::TearDown();
  }
  // Clears what is held in memory as well as what is on disk. If either stayed, the settings or
  // tabs of one window could show up in the next. A data directory that doesn't exist yet is no
  // error for remove_all.
  static void clean() {
    reset_ui_statics_for_testing();
    reset_app_stores_for_testing();
    std::filesystem::remove_all(*persistence::data_dir());
  }
  // A new first window with these settings and a second tab titled with its favicon.
  static BrowserUiHandle open_window(SidebarPosition position, ThemeMode theme, NSSize size) {
    config::AppConfig config;
    config.sidebar_position = position;
    config.theme_mode = theme;
    // Saving must come before the window is created: the creation call takes no settings, so the
    // file is how the position and theme reach it.
    EXPECT_TRUE(config.save());
    create_browser_window(false, std::nullopt, false);
    BrowserUiHandle handle = ui_rc();
    // Holds the window's UI until this function returns. The handle is what goes back to the
    // caller, who can then take the UI again.
    auto ui = handle->take();
    const std::uint64_t id = ui->store.create_tab(std::nullopt, "https://example.org/", true);
    state::TabMeta& tab = *ui->store.tab_mut(id);
    tab.title = "Example Domain";
    tab.loading = false;
    // The bytes hold just a PNG header, which is enough for the image views to report a size of 16
    // x 16.
    tab.favicon_png = mac::testing::png_header(16, 16);
    ui->window->set_content_size(size);
    // The tab's fields and the window's size were set directly, so the frames are computed for the
    // new size and the views refilled before a test reads them.
    ui->relayout();
    ui->refresh_all();
    return handle;
  }
};

// Labels a combination for failure messages, such as "left dark 1380x860". The names are indexed
// by the enum's value, so their order must follow that of SidebarPosition.
std::string describe(SidebarPosition position, ThemeMode theme, NSSize size) {
  static constexpr const char* kPositions[] = {"left", "top", "right"};
  return fmt::format("{} {} {}x{}", kPositions[static_cast<int>(position)],
                     theme == ThemeMode::Dark ? "dark" : "light", size.width, size.height);
}

// Runs twelve combinations: two themes, two sizes and three positions. Each opens its own window
// after a clean().
TEST_F(WindowLayouts, EachLayoutAtFullAndMinimumSizeInBothThemes) {
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    for (NSSize size : {NSSize{1380, 860}, NSSize{880, 580}}) {
      for (SidebarPosition position :
           {SidebarPosition::Left, SidebarPosition::Top, SidebarPosition::Right}) {
        SCOPED_TRACE(describe(position, theme, size));
        clean();
        auto ui = open_window(position, theme, size)->take();
        const theme::Palette& palette =
            theme == ThemeMode::Dark ? theme::Palette::dark() : theme::Palette::light();
        const double W = size.width;
        const double H = size.height;
        ASSERT_EQ(ui->window->content_view()->frame(), (NSRect{0, 0, W, H}));
        sidebar::SidebarView& side = *ui->sidebar;
        top_tab_bar::TopTabBarView& bar = *ui->top_tab_bar;
        // The second tab from open_window is the active one, so this id leads to the item with the
        // known title and favicon, and in the sidebar to the selected row.
        const uint64_t tab_id = *ui->store.active_tab_id();

        if (position == SidebarPosition::Top) {
          // The bar across the top, the toolbar and the page below it, no sidebar.
          EXPECT_FALSE(bar.root->is_hidden());
          EXPECT_TRUE(side.root->is_hidden());
          // The y values grow downwards: the bar takes 0 to 40, the toolbar 40 to 90 and the page
          // the rest, which is 490 at the minimum height of 580.
          EXPECT_EQ(bar.root->frame(), (NSRect{0, 0, W, 40}));
          EXPECT_EQ(bar.bottom_divider->frame(), (NSRect{0, 39, W, 1}));
          // Both buttons are placed from the right edge. In a 1380-wide window this one starts at
          // 1342 and ends 10 short of the edge, and the layout button starts at 1310, leaving a
          // gap of 4 between them.
          EXPECT_EQ(bar.settings_button->frame(), (NSRect{W - 38, 6, 28, 28}));
          EXPECT_EQ(bar.layout_button->frame(), (NSRect{W - 70, 6, 28, 28}));
          // Comes to 191.4, which binary floating point can't hold exactly; positions derived from
          // it are therefore compared with a tolerance.
          const double x0 = 8 * 6.8 + 44 + 93;
          EXPECT_NEAR(bar.tab_scroll->frame().x, x0, 1e-9);
          // Two tabs of 210 with a gap of 4 make 424, so the new-tab button starts at 619.4.
          EXPECT_EQ(bar.tabs_width, 2 * 210 + 4);
          EXPECT_NEAR(bar.new_tab_button->frame().x, x0 + bar.tabs_width + 4, 1e-9);
          // Matters most at the minimum width: at 880 the layout button starts at 810, so the
          // new-tab button has to end by 804.
          EXPECT_LE(bar.new_tab_button->frame().max_x(), bar.layout_button->frame().x - 6);
          EXPECT_EQ(ui->toolbar->root->frame(), (NSRect{0, 40, W, 50}));
          EXPECT_EQ(ui->web_container->frame(), (NSRect{0, 90, W, H - 90}));
          // The tab shows its title and favicon.
          window::ObHoverButton* item = nullptr;
          // Both the action and the tag are matched, so another hover button in the strip can't be
          // mistaken for the tab.
          for (auto* button : views_of<window::ObHoverButton>(*bar.tab_strip)) {
            if (button->action == "selectTabAction:" && button->tag() == static_cast<int64_t>(tab_id)) item = button;
          }
          ASSERT_NE(item, nullptr);
          // Using at() turns a missing label into an exception, which the test framework reports
          // as a failure, where plain indexing would be undefined.
          EXPECT_EQ(views_of<NSTextField>(*item).at(0)->string_value(), "Example Domain");
          EXPECT_EQ(views_of<NSImageView>(*item).at(0)->image->size, (NSSize{16, 16}));
          EXPECT_EQ(bar.root->layer()->background_color,
                    theme::ns_color(palette.bg_window, 1).cg_color());
          // The remaining checks describe a visible sidebar, which this layout hides.
          continue;
        }

        // A 240-pt sidebar on its side, full height; the toolbar and page beside it.
        const double sidebar_x = position == SidebarPosition::Left ? 0 : W - 240;
        // The page takes the side the sidebar leaves free. At 1380 wide, a right sidebar starts at
        // 1140 and the page at 0; a left one starts at 0 and the page at 240.
        const double page_x = position == SidebarPosition::Left ? 240 : 0;
        EXPECT_TRUE(bar.root->is_hidden());
        EXPECT_FALSE(side.root->is_hidden());
        EXPECT_EQ(side.root->frame(), (NSRect{sidebar_x, 0, 240, H}));
        EXPECT_EQ(ui->toolbar->root->frame(), (NSRect{page_x, 0, W - 240, 50}));
        EXPECT_EQ(ui->web_container->frame(), (NSRect{page_x, 50, W - 240, H - 50}));
        // The divider lies on the edge that faces the page: the last point of a left sidebar, the
        // first of a right one.
        EXPECT_EQ(side.edge_divider->frame().x, position == SidebarPosition::Left ? 239 : 0);
        EXPECT_EQ(side.title_label->frame().x, position == SidebarPosition::Left ? 80 : 14);
        // An inset of 12 on both sides leaves 216 of the 240 points. The three controls are
        // stacked with gaps of 8, ending at 80, 118 and 158, which puts the list at 166.
        EXPECT_EQ(side.space_button->frame(), (NSRect{12, 48, 216, 32}));
        EXPECT_EQ(side.section_bar->frame(), (NSRect{12, 88, 216, 30}));
        EXPECT_EQ(side.new_tab_button->frame(), (NSRect{12, 126, 216, 32}));
        // The top of the footer, measured from the bottom so that the list alone absorbs a change
        // of height. At 580 it is 496, and the list is 322 high.
        const double F = H - 84;
        EXPECT_EQ(side.list_scroll->frame(), (NSRect{10, 166, 220, F - 166 - 8}));
        EXPECT_EQ(side.footer_divider->frame(), (NSRect{12, F, 216, 1}));
        EXPECT_EQ(side.shield_button->frame(), (NSRect{12, F + 10, 216, 30}));
        // The three buttons share one line with gaps of 6, spanning 12 to 100, 106 to 194 and 200
        // to 228.
        EXPECT_EQ(side.theme_button->frame(), (NSRect{12, F + 44, 88, 30}));
        EXPECT_EQ(side.ai_button->frame(), (NSRect{106, F + 44, 88, 30}));
        EXPECT_EQ(side.settings_button->frame(), (NSRect{200, F + 44, 28, 30}));
        EXPECT_LE(side.settings_button->frame().max_y(), H);
        // Both tabs are listed; the new one shows its title and favicon.
        const auto rows = views_of<window::ObTabRowView>(*side.list_view);
        // The window opens with a tab of its own, so the added one comes second. Stopping here on
        // a wrong count protects the indexing below.
        ASSERT_EQ(rows.size(), 2u);
        window::ObTabRowView& row = *rows[1];
        EXPECT_EQ(row.tab_id, tab_id);
        // The row sits inside a container view, so its place in the list is read from the
        // superview's frame.
        EXPECT_EQ(row.superview()->frame(), (NSRect{2, 37, 216, 34}));
        EXPECT_EQ(views_of<NSTextField>(row).at(0)->string_value(), "Example Domain");
        EXPECT_EQ(views_of<NSImageView>(row).at(0)->image->size, (NSSize{16, 16}));
        EXPECT_EQ(views_of<NSTextField>(*rows[0]).at(0)->string_value(), "New Tab");
        EXPECT_EQ(side.root->layer()->background_color,
                  theme::ns_color(palette.bg_chrome, 1).cg_color());
        EXPECT_EQ(row.layer()->background_color,
                  theme::ns_color(palette.bg_selected, 1).cg_color());
      }
    }
  }
}

TEST_F(WindowLayouts, SectionCommandsOpenTheSidebarAndToggleBackToTabs) {
  select_sidebar_section(2);  // no window: nothing
  auto handle = open_window(SidebarPosition::Top, ThemeMode::Dark, {1380, 860});
  ASSERT_TRUE(handle->take()->sidebar->root->is_hidden());
  // Writes any pending save before the file is deleted. Otherwise a late save from opening the
  // window could recreate the file, and the check for it below would prove nothing.
  mac::flush_session_saves();
  std::filesystem::remove(*persistence::data_file_path("session.json"));

  // Leaves an old filter text behind so that the command has something to clear. The UI is held
  // only for this statement, which lets the command take it next.
  handle->take()->library_filter = "abc";
  select_sidebar_section(2);
  {
    // The inner block ends this hold on the UI before the steps below issue more commands.
    auto ui = handle->take();
    EXPECT_TRUE(ui->store.sidebar_open);
    EXPECT_EQ(ui->sidebar_section, 2);
    EXPECT_EQ(ui->library_filter, "");
    // Opened under the tab bar, showing the history filter; the session keeps the open sidebar.
    EXPECT_FALSE(ui->sidebar->root->is_hidden());
    EXPECT_EQ(ui->sidebar->root->frame(), (NSRect{0, 40, 240, 820}));
    EXPECT_FALSE(ui->sidebar->filter_row->is_hidden());
    EXPECT_EQ(ui->sidebar->filter_field->placeholder_string, "Search history...");
    mac::flush_session_saves();
    EXPECT_TRUE(std::filesystem::exists(*persistence::data_file_path("session.json")));
  }

  struct Step {
    std::uint8_t asked;
    bool toggle;
    std::uint8_t shown;
  };
  // Starting from section 2: selecting it again keeps it, toggling it returns to 0, toggling 0
  // stays there, toggling 3 opens it, and the unknown 9 falls back to 0. The last step leaves 5
  // showing, which the end of the test relies on.
  const Step steps[] = {{2, false, 2}, {2, true, 0}, {0, true, 0}, {3, true, 3},
                        {9, false, 0}, {5, false, 5}};
  for (const Step& step : steps) {
    SCOPED_TRACE(fmt::format("{} {}", step.asked, step.toggle));
    (step.toggle ? toggle_or_open_sidebar_section : select_sidebar_section)(step.asked);
    // Taken after the command and released at the end of each pass, so the next command finds the
    // UI free.
    auto ui = handle->take();
    EXPECT_EQ(ui->sidebar_section, step.shown);
    EXPECT_TRUE(ui->store.sidebar_open);
    // The new-tab button belongs to section 0 and is hidden in the others, though the sidebar
    // stays open throughout.
    EXPECT_EQ(ui->sidebar->new_tab_button->is_hidden(), step.shown != 0);
  }

  // A window in the middle of another change is left alone.
  auto busy = handle->take();
  // `busy` still holds the UI, so the command has to return without waiting or failing, and
  // section 5 stays.
  select_sidebar_section(1);
  EXPECT_EQ(busy->sidebar_section, 5);
}

}  // namespace
}  // namespace orbitnest::mac
