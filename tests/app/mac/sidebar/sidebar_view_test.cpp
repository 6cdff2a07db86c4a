/*
 * Checks the sidebar around its list: the frames of its parts, the editors that push them down,
 * the rows that change with the section, and the header, footer and colours. layout() places the
 * parts from a position and a frame, which sidebar_frame() derives from the window's size, while
 * refresh() fills in the content. The two are linked by the editors' hidden flags: showing an
 * editor moves what lies below it, and a refresh can hide the bookmark editor again. Tests
 * therefore depend on the order in which they lay out, show editors and refresh.
 */
#include "app/mac/sidebar/sidebar_view.h"

#include <gtest/gtest.h>

#include "app/mac/sidebar/close_tab_button.h"
#include "app/mac/sidebar/tab_list.h"
#include "app/mac/window/factories.h"
#include "platform/appkit/appkit.h"
#include "tests/app/mac/sidebar/tab_fixtures.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::sidebar {
namespace {

using namespace appkit;
using mac::testing::ActionLog;
using mac::testing::TabSet;
using mac::testing::views_of;
using orbitnest::testing::dump_view_tree;
using orbitnest::testing::window_point;

// Puts the view in a window but does not lay it out, so that a test can look at the frames it was
// built with. Tests that need a real width call lay_out() first.
class Sidebar : public orbitnest::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = mac::testing::window_showing(view.root);
  }

  // What the window gives a left sidebar of that width.
  void lay_out(double width, SidebarPosition position = SidebarPosition::Left) {
    view.layout(true, position, sidebar_frame(position, width, {1380, 860}));
  }

  // Sets the section on every call, so a refresh without an argument returns to the tabs, section
  // 0, whatever was shown before.
  void refresh(std::uint8_t section = 0) {
    content.section = section;
    content.spaces = spaces;
    content.tabs = tabs.order;
    view.refresh(target, palette, content);
  }

  window::ObTabRowView* row_of(std::uint64_t tab_id) {
    for (auto* row : views_of<window::ObTabRowView>(*view.list_view)) {
      if (row->tab_id == tab_id) return row;
    }
    return nullptr;
  }

  Ref<ActionLog> target = std::make_shared<ActionLog>();
  theme::Palette palette = theme::Palette::dark();
  // Reads target and palette, so it has to be declared after both.
  SidebarView view{target, nullptr, palette};
  Ref<NSWindow> window;
  std::vector<state::Space> spaces = {state::Space{.id = 1, .name = "Personal"}};
  TabSet tabs;
  SidebarRefreshInputs content{.active_space_id = 1};
};

TEST_F(Sidebar, LayingOutA240By800LeftSidebarKeepsTheBuiltFrames) {
  EXPECT_EQ(view.root->frame(), (NSRect{0, 0, 240, 800}));
  EXPECT_EQ(view.space_name_label->string_value(), "Personal");
  // Six equal buttons share the 216-point bar less 2 points at each end: 212 / 6 is about 35.3,
  // and button 3 starts three of those in.
  EXPECT_EQ(view.section_buttons[3]->frame(), (NSRect{2 + 212.0 / 6 * 3, 2, 212.0 / 6, 26}));
  EXPECT_EQ(view.section_buttons[5]->tag(), 5);
  EXPECT_EQ(view.section_buttons[1]->tool_tip, "Bookmarks (Cmd+Shift+O)");
  EXPECT_TRUE(view.space_editor->is_hidden());
  EXPECT_TRUE(view.filter_row->is_hidden());
  EXPECT_TRUE(view.bookmark_editor->is_hidden());
  // Until the first layout() the position is Top, although the frames built are those of a left
  // sidebar.
  EXPECT_EQ(view.position, SidebarPosition::Top);
  const std::string built = dump_view_tree(*view.root);
  view.layout(true, SidebarPosition::Left, {0, 0, 240, 800});
  // Only the title and the list come out of the layout's formulas a little different.
  EXPECT_EQ(view.title_label->frame(), (NSRect{80, 13, 116, 18}));
  EXPECT_EQ(view.list_scroll->frame(), (NSRect{10, 166, 220, 542}));
  // Puts back the two built sizes, title width 118 for 116 and list height 540 for 542. The dumps
  // can then match only if the layout left every other dumped value alone.
  view.title_label->set_frame({80, 13, 118, 18});
  view.list_scroll->set_frame({10, 166, 220, 540});
  EXPECT_EQ(dump_view_tree(*view.root), built);
}

TEST_F(Sidebar, LayoutFollowsPositionEditorsAndSize) {
  // One layout to try: the inputs first, then the frames expected of the parts. Coordinates are
  // relative to the sidebar, so the 40 points a Top sidebar starts down the window do not appear
  // in them.
  struct Case {
    const char* name;
    SidebarPosition position;
    NSRect frame;
    bool space_editor;
    bool bookmark_editor;
    NSRect space_button, section_bar, new_tab, list, footer_divider, settings;
  };
  // Without floors, the divider lies 84 points above the bottom and the list ends 8 above the
  // divider: at height 800 that is 716 and 708, so a list starting at 166 is 542 high. At height
  // 160 this would turn negative, so the list keeps 52 points and the footer runs past the frame.
  // At width 100 the parts would be 76 and 80 wide, but are held at 120.
  const Case cases[] = {
      {"Left", SidebarPosition::Left, {0, 0, 300, 860}, false, false, {12, 48, 276, 32},
       {12, 88, 276, 30}, {12, 126, 276, 32}, {10, 166, 280, 602}, {12, 776, 276, 1},
       {260, 820, 28, 30}},
      {"TopHidesTheHeader", SidebarPosition::Top, {0, 40, 240, 820}, false, false,
       {12, 10, 216, 32}, {12, 50, 216, 30}, {12, 88, 216, 32}, {10, 128, 220, 600},
       {12, 736, 216, 1}, {200, 780, 28, 30}},
      {"SpaceEditorMovesDown38", SidebarPosition::Left, {0, 0, 240, 800}, true, false,
       {12, 48, 216, 32}, {12, 126, 216, 30}, {12, 164, 216, 32}, {10, 204, 220, 504},
       {12, 716, 216, 1}, {200, 760, 28, 30}},
      {"BookmarkEditorMovesTheList108", SidebarPosition::Left, {0, 0, 240, 800}, false, true,
       {12, 48, 216, 32}, {12, 88, 216, 30}, {12, 126, 216, 32}, {10, 274, 220, 434},
       {12, 716, 216, 1}, {200, 760, 28, 30}},
      {"ShortHeightKeepsTheFooterFloor", SidebarPosition::Left, {0, 0, 240, 160}, false, true,
       {12, 48, 216, 32}, {12, 88, 216, 30}, {12, 126, 216, 32}, {10, 274, 220, 52},
       {12, 334, 216, 1}, {200, 378, 28, 30}},
      {"NarrowFrameKeepsFloors", SidebarPosition::Right, {0, 0, 100, 800}, false, false,
       {12, 48, 120, 32}, {12, 88, 120, 30}, {12, 126, 120, 32}, {10, 166, 120, 542},
       {12, 716, 120, 1}, {128, 760, 28, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags are set before layout(), which reads them to decide how far to move things down.
    // The view is shared by all the cases, so both flags are set each time.
    view.space_editor->set_hidden(!c.space_editor);
    view.bookmark_editor->set_hidden(!c.bookmark_editor);
    view.layout(true, c.position, c.frame);
    EXPECT_EQ(view.root->frame(), c.frame);
    EXPECT_EQ(view.title_label->is_hidden(), c.position == SidebarPosition::Top);
    EXPECT_EQ(view.layout_button->is_hidden(), c.position == SidebarPosition::Top);
    EXPECT_EQ(view.space_button->frame(), c.space_button);
    EXPECT_EQ(view.section_bar->frame(), c.section_bar);
    EXPECT_EQ(view.new_tab_button->frame(), c.new_tab);
    // The filter row has the same place as the new tab row, as only one of them shows at a time.
    EXPECT_EQ(view.filter_row->frame(), c.new_tab);
    EXPECT_EQ(view.list_scroll->frame(), c.list);
    EXPECT_EQ(view.footer_divider->frame(), c.footer_divider);
    EXPECT_EQ(view.settings_button->frame(), c.settings);
  }
  // The edge line sits on the inner edge; the title leaves a left sidebar's corner free.
  view.layout(true, SidebarPosition::Right, {1080, 0, 300, 860});
  // On the right the page lies to the left, so the line is at x 0; on the left it is the last
  // point of the width, 299.
  EXPECT_EQ(view.edge_divider->frame(), (NSRect{0, 0, 1, 860}));
  // The title ends 44 points before the right edge on either side: 300 - 14 - 44 = 242 here, and
  // 300 - 80 - 44 = 176 on the left.
  EXPECT_EQ(view.title_label->frame(), (NSRect{14, 13, 242, 18}));
  view.layout(true, SidebarPosition::Left, {0, 0, 300, 860});
  EXPECT_EQ(view.edge_divider->frame(), (NSRect{299, 0, 1, 860}));
  EXPECT_EQ(view.title_label->frame(), (NSRect{80, 13, 176, 18}));

  // A closed sidebar only loses its width.
  view.layout(false, SidebarPosition::Left, {0, 0, 300, 860});
  EXPECT_TRUE(view.root->is_hidden());
  EXPECT_EQ(view.root->frame(), (NSRect{0, 0, 0, 860}));
  // The list keeps the width of the last open layout, 300 - 20, and is not squeezed to nothing.
  EXPECT_EQ(view.list_scroll->frame().width, 280);
}

TEST_F(Sidebar, TheWindowAndTheSidebarHoldItsWidthToOneRange) {
  // Widths are held between 190 and 320 before the x of a right sidebar is worked out, as in 1380
  // - 240 = 1140.
  EXPECT_EQ(sidebar_frame(SidebarPosition::Left, 100, {1380, 860}), (NSRect{0, 0, 190, 860}));
  EXPECT_EQ(sidebar_frame(SidebarPosition::Left, 400, {1380, 860}), (NSRect{0, 0, 320, 860}));
  EXPECT_EQ(sidebar_frame(SidebarPosition::Right, 240, {1380, 860}), (NSRect{1140, 0, 240, 860}));
  EXPECT_EQ(sidebar_frame(SidebarPosition::Top, 240, {880, 580}), (NSRect{0, 40, 240, 540}));
  // A window narrower than the sidebar would give x = 200 - 320, so x stops at 0. The height
  // likewise stops at 160 and does not shrink to 100.
  EXPECT_EQ(sidebar_frame(SidebarPosition::Right, 320, {200, 100}), (NSRect{0, 0, 320, 160}));

  // At the compact width the editors and the refresh re-lay the sidebar where the window put
  // it; it never grows over the page.
  tabs.add(11, "One");
  lay_out(190);
  view.set_space_editor_visible(true, "Work");
  EXPECT_EQ(view.root->frame(), (NSRect{0, 0, 190, 860}));
  EXPECT_EQ(view.space_editor_field->string_value(), "Work");
  // The bar's usual 88 plus the 38 points of the space editor.
  EXPECT_EQ(view.section_bar->frame().y, 126);
  refresh();
  EXPECT_EQ(view.root->frame(), (NSRect{0, 0, 190, 860}));
  view.set_bookmark_editor_visible(true, "Title", std::nullopt, "Folder");
  EXPECT_EQ(view.root->frame(), (NSRect{0, 0, 190, 860}));
  EXPECT_EQ(view.bookmark_title_field->string_value(), "Title");
  // A missing value leaves the field empty.
  EXPECT_EQ(view.bookmark_url_field->string_value(), "");
  // Both editors are open, so their shifts add up: the list's usual 166, then 38 and 108, makes
  // 312. This is checked before another refresh, because refreshing the tabs section hides the
  // bookmark editor.
  EXPECT_EQ(view.list_scroll->frame().y, 48 + 118 + 38 + 108);

  // An editor shown while the sidebar is closed changes only its own flag.
  view.layout(false, SidebarPosition::Right, sidebar_frame(SidebarPosition::Right, 190, {1380, 860}));
  // The closed sidebar must take the change without being laid out as open, which would bring back
  // its width.
  view.set_space_editor_visible(false, std::nullopt);
  EXPECT_TRUE(view.root->is_hidden());
  EXPECT_EQ(view.root->frame().width, 0);
  EXPECT_TRUE(view.space_editor->is_hidden());
}

TEST_F(Sidebar, SectionsSwitchTheNewTabRowForTheFilterRow) {
  lay_out(240);
  // Shown first so that the refresh of section 0 has something to hide.
  view.set_bookmark_editor_visible(true, std::nullopt, std::nullopt, std::nullopt);
  refresh(0);
  EXPECT_FALSE(view.new_tab_button->is_hidden());
  EXPECT_TRUE(view.filter_row->is_hidden());
  EXPECT_TRUE(view.add_bookmark_button->is_hidden());
  EXPECT_TRUE(view.bookmark_editor->is_hidden());

  // Has to be shown again, since the refresh above hid it; section 1 is the one that leaves it
  // open.
  view.set_bookmark_editor_visible(true, std::nullopt, std::nullopt, std::nullopt);
  content.bookmarks_bar_open = true;
  refresh(1);
  EXPECT_TRUE(view.new_tab_button->is_hidden());
  EXPECT_FALSE(view.filter_row->is_hidden());
  EXPECT_FALSE(view.add_bookmark_button->is_hidden());
  EXPECT_FALSE(view.bookmark_editor->is_hidden());
  EXPECT_EQ(view.filter_field->placeholder_string, "Filter bookmarks...");
  EXPECT_EQ(view.section_action_button->title, "Bar");
  EXPECT_EQ(view.section_action_button->action, "toggleBookmarksBarAction:");
  // The accent marks the bar as open, following bookmarks_bar_open set above.
  EXPECT_EQ(view.section_action_button->content_tint_color, theme::ns_color(palette.accent, 1));
  // 130 points, 28 fewer than the 158 in the sections below, where the add button is hidden.
  EXPECT_EQ(view.filter_box->frame().width, 216 - 86);

  struct Case {
    std::uint8_t section;
    const char* placeholder;
    const char* title;
    const char* action;
  };
  const Case cases[] = {{2, "Search history...", "Clear", "clearHistoryAction:"},
                        {3, "Filter downloads...", "Folder", "openDownloadsAction:"},
                        {4, "Filter reading list...", "Save", "saveReadingListAction:"},
                        {5, "Filter archived tabs...", "Clear", "clearArchivedTabsAction:"}};
  // The first pass leaves section 1 with its editor open, so it also shows that moving to another
  // section closes the editor.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    refresh(c.section);
    EXPECT_EQ(view.filter_field->placeholder_string, c.placeholder);
    EXPECT_EQ(view.section_action_button->title, c.title);
    EXPECT_EQ(view.section_action_button->action, c.action);
    EXPECT_TRUE(view.bookmark_editor->is_hidden());
    EXPECT_TRUE(view.add_bookmark_button->is_hidden());
    EXPECT_EQ(view.filter_box->frame().width, 216 - 58);
    // Goes through all the buttons, so one left highlighted from the section before would be
    // caught.
    for (std::size_t i = 0; i < kSectionCount; ++i) {
      const bool selected = i == c.section;
      EXPECT_EQ(view.section_buttons[i]->content_tint_color,
                theme::ns_color(selected ? palette.accent : palette.text_secondary, 1));
      EXPECT_EQ(view.section_buttons[i]->style().background.has_value(), selected);
    }
  }
}

TEST_F(Sidebar, HeaderAndFooterShowTheWindowState) {
  // The spaces around "star" are trimmed before the symbol is looked up.
  spaces = {state::Space{.id = 1, .name = "Bank", .icon_symbol = " star ", .accent_color = 0x123456},
            state::Space{.id = 2, .name = "Work"}};
  // The header's count comes from these ids: it reads 3 though no tabs have been added.
  spaces[0].tab_ids = {11, 12, 13};
  lay_out(240);
  content.is_private = true;
  content.shield_enabled = false;
  // With the shield off the label says "Off", and this number is not shown.
  content.total_blocked = 9;
  content.ai_enabled = false;
  content.theme_mode = config::ThemeMode::System;
  refresh();
  EXPECT_EQ(view.title_label->string_value(), "orbitnest [Private]");
  EXPECT_EQ(view.title_label->text_color, theme::ns_color(palette.accent, 1));
  EXPECT_EQ(view.space_name_label->string_value(), "Bank");
  EXPECT_EQ(view.space_count_label->string_value(), "3");
  EXPECT_EQ(view.space_icon->image->symbol_name, "star");
  EXPECT_EQ(view.space_icon->content_tint_color, theme::ns_color(0x123456, 1));
  EXPECT_EQ(view.shield_icon->image->symbol_name, "shield.slash");
  EXPECT_EQ(view.shield_count_label->string_value(), "Off");
  EXPECT_EQ(view.ai_label->string_value(), "AI Off");
  EXPECT_EQ(view.theme_icon->image->symbol_name, "circle.lefthalf.filled");
  EXPECT_EQ(view.theme_label->string_value(), "System");

  // Isolation wins over the space's own look: the lock replaces the star, and the palette's accent
  // replaces 0x123456.
  spaces[0].isolated = true;
  // Replaces the whole struct, so private mode and the switched-off shield and AI go back to their
  // defaults. The spaces and tabs are filled in again by refresh().
  content = {.theme_mode = config::ThemeMode::Light, .active_space_id = 1, .total_blocked = 0};
  refresh();
  EXPECT_EQ(view.title_label->string_value(), "orbitnest");
  EXPECT_EQ(view.space_icon->image->symbol_name, "lock.fill");
  EXPECT_EQ(view.space_icon->content_tint_color, theme::ns_color(palette.accent, 1));
  EXPECT_EQ(view.space_button->tool_tip,
            "Isolated cookie profile active for this Space (click to switch)");
  EXPECT_EQ(view.shield_count_label->string_value(), "0 blocked");
  // The AI and shield fields were not named in the new content, so these labels show that both are
  // on by default.
  EXPECT_EQ(view.ai_label->string_value(), "AI On");
  EXPECT_EQ(view.theme_label->string_value(), "Paper");

  // No space of the active id: the defaults, counting the tabs given.
  tabs.add(11, "One");
  content.active_space_id = 99;
  refresh();
  // The name is the built-in default: the only spaces in the list are Bank and Work.
  EXPECT_EQ(view.space_name_label->string_value(), "Personal");
  EXPECT_EQ(view.space_count_label->string_value(), "1");
  EXPECT_EQ(view.space_icon->image->symbol_name, "square.stack");
}

TEST_F(Sidebar, ThemesRepaintTheChrome) {
  lay_out(240);
  // Dark comes first and matches the palette the view was built with, so the Light pass is the one
  // that proves old colours are replaced.
  for (const auto& [mode, colours] :
       {std::pair{config::ThemeMode::Dark, theme::Palette::dark()},
        std::pair{config::ThemeMode::Light, theme::Palette::light()}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Palette and mode change together, because the mode also decides which palette entry a part
    // uses, not just its shade.
    palette = colours;
    content.theme_mode = mode;
    refresh();
    EXPECT_EQ(view.root->layer()->background_color, theme::ns_color(colours.bg_chrome, 1).cg_color());
    // A light theme paints the bar with bg_hover where a dark one uses bg_window. The button below
    // switches in the same way, from bg_selected to bg_field.
    EXPECT_EQ(view.section_bar->layer()->background_color,
              theme::ns_color(mode == config::ThemeMode::Light ? colours.bg_hover : colours.bg_window, 1)
                  .cg_color());
    // Button 0 is the selected one here, as refresh() without an argument shows section 0; the
    // others would have no background.
    EXPECT_EQ(view.section_buttons[0]->layer()->background_color,
              theme::ns_color(mode == config::ThemeMode::Light ? colours.bg_field : colours.bg_selected, 1)
                  .cg_color());
    EXPECT_EQ(view.new_tab_label->text_color, theme::ns_color(colours.text_primary, 1));
  }
}

}  // namespace
}  // namespace orbitnest::mac::sidebar
