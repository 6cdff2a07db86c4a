/*
 * Checks how the sidebar's tab list orders, sizes and scrolls its rows, and which actions those
 * rows send. A test fills the tabs and spaces, hands them to the view with refresh(), then reads
 * the row views that were built or sends mouse events through the window. Actions are read back
 * from the target's log; the tabs themselves stay as they were unless the test changes them.
 * Expected positions build on a step of 37 points per tab row and 31 per group header, with 8 more
 * added to the total height.
 */
#include <gtest/gtest.h>

#include "app/mac/sidebar/close_tab_button.h"
#include "app/mac/sidebar/sidebar_view.h"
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
using orbitnest::testing::window_point;

// Holds one view in a window, laid out 240 wide on the left, which makes the list 220 wide and the
// container of an ungrouped row 216. After a change to spaces, tabs or content, call refresh()
// before looking at rows.
class SidebarTabList : public orbitnest::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = mac::testing::window_showing(view.root);
    lay_out(240);
  }

  void lay_out(double width) {
    view.layout(true, SidebarPosition::Left, sidebar_frame(SidebarPosition::Left, width, {1380, 860}));
  }

  // Overwrites content.spaces and content.tabs from the fixture's own members, so a test must edit
  // those members. The other fields of content, such as active_tab_id, are set directly and carry
  // over from one refresh to the next.
  void refresh() {
    content.spaces = spaces;
    content.tabs = tabs.order;
    view.refresh(target, palette, content);
  }

  // Finds a row by its tab's id among the views the list holds now. Null is a normal answer: a tab
  // in a folded group, or one far from the visible part of a long list, has no row view. title_of
  // and icon_of dereference the result unchecked, so use them only for tabs with a row.
  window::ObTabRowView* row_of(std::uint64_t tab_id) {
    for (auto* row : views_of<window::ObTabRowView>(*view.list_view)) {
      if (row->tab_id == tab_id) return row;
    }
    return nullptr;
  }
  // The label showing the tab's title: the first text of the row.
  NSTextField* title_of(std::uint64_t tab_id) { return views_of<NSTextField>(*row_of(tab_id)).at(0); }
  // Returns the icon as a plain view, since its class depends on the tab: a progress indicator
  // while loading, an image view otherwise.
  NSView* icon_of(std::uint64_t tab_id) {
    NSView& inner = *row_of(tab_id)->subviews().at(0);
    // The active row has one more subview in front of its icon, so the icon moves from 0 to 1.
    // This reads content, not the row, so active_tab_id must still be what the last refresh was
    // given.
    const std::size_t at = content.active_tab_id == tab_id ? 1 : 0;
    return inner.subviews().at(at).get();
  }
  // Lists the symbol names in the order the image views are found. An image without a symbol name,
  // such as a decoded favicon, is left out.
  std::vector<std::string> symbols_in(const NSView& root) {
    std::vector<std::string> names;
    for (auto* image : views_of<NSImageView>(root)) {
      if (image->image && image->image->symbol_name) names.push_back(*image->image->symbol_name);
    }
    return names;
  }

  Ref<ActionLog> target = std::make_shared<ActionLog>();
  theme::Palette palette = theme::Palette::dark();
  // Must stay below target and palette: members are initialised in the order they are declared,
  // and this initialiser reads both.
  SidebarView view{target, nullptr, palette};
  Ref<NSWindow> window;
  std::vector<state::Space> spaces = {state::Space{.id = 1, .name = "Personal"}};
  TabSet tabs;
  SidebarRefreshInputs content{.active_space_id = 1};
};

TEST_F(SidebarTabList, RowsListPinnedTabsThenGroupsThenTheRest) {
  // Three groups for three cases: one with members to show, one with none, which gets no header at
  // all, and one that is folded.
  spaces[0].tab_groups = {{.id = 50, .name = "Docs", .color = 0x00FF00},
                          {.id = 60, .name = "Empty"},
                          {.id = 70, .name = "Folded", .collapsed = true}};
  // A pinned tab is listed among the pinned ones only, whatever its group.
  auto& pinned = tabs.add(1, "Pinned and grouped");
  pinned.pinned = true;
  pinned.group_id = 50;
  tabs.add(2, "Loose");
  tabs.add(3, "Doc A").group_id = 50;
  // No group has the id 999, so this tab is listed among the ungrouped ones and not lost.
  tabs.add(4, "Stray group").group_id = 999;
  tabs.add(5, "Folded A").group_id = 70;
  tabs.add(6, "Doc B").group_id = 50;
  tabs.add(7, "Folded B").group_id = 70;

  const auto rows = tab_list_rows(tabs.order, &spaces[0]);
  std::vector<std::string> shown;
  for (const TabListRow& row : rows) {
    switch (row.kind) {
      case TabListRow::Kind::Tab: shown.push_back(fmt::format("tab {}@{}", row.tab->id, row.index)); break;
      case TabListRow::Kind::GroupedTab: shown.push_back(fmt::format("  {}@{}", row.tab->id, row.index)); break;
      case TabListRow::Kind::GroupHeader:
        shown.push_back(fmt::format("{} ({})", row.group->name, row.member_count));
        break;
    }
  }
  // The number after @ is the tab's place in tab order, not in the list: tab 3 is drawn third but
  // tab 2, at index 1, comes after it. Docs counts 2 because the pinned member is left out, while
  // Folded counts 2 although neither member gets a row.
  EXPECT_EQ(shown, (std::vector<std::string>{"tab 1@0", "Docs (2)", "  3@2", "  6@5", "Folded (2)",
                                             "tab 2@1", "tab 4@3"}));
  // 8 + 2 headers × 31 + 5 tab rows × 37.
  EXPECT_EQ(tab_list_height(rows), 8 + 2 * 31 + 5 * 37);
  // Without the space, only tab rows.
  EXPECT_EQ(tab_list_rows(tabs.order, nullptr).size(), 7u);

  refresh();
  // The rows need only 255 points, less than the scroll view's height, so the list view is
  // stretched to fill it.
  EXPECT_EQ(view.list_view->frame().height, view.list_scroll->frame().height);
  auto headers = views_of<window::ObHoverButton>(*view.list_view);
  // Close buttons are a kind of ObHoverButton too, so the action is what tells the group headers
  // from them.
  std::erase_if(headers, [](const window::ObHoverButton* button) {
    return button->action != "toggleTabGroupAction:";
  });
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0]->action, "toggleTabGroupAction:");
  EXPECT_EQ(headers[0]->tag(), 50);
  EXPECT_EQ(headers[0]->menu->title, "GroupMenu");
  EXPECT_EQ(headers[0]->menu->items()[0]->title, "Rename Group...");
  EXPECT_EQ(headers[0]->menu->items()[1]->action, "deleteTabGroupAction:");
  EXPECT_EQ(headers[0]->menu->items()[1]->tag(), 50);
  EXPECT_EQ(row_of(1)->superview()->frame(), (NSRect{2, 0, 216, 34}));
  // A grouped row starts 10 points further in and is 10 narrower, so its right edge stays at 218
  // like that of an ungrouped row (2 + 216).
  EXPECT_EQ(row_of(3)->superview()->frame(), (NSRect{12, 37 + 31, 206, 34}));
  EXPECT_EQ(row_of(6)->superview()->frame(), (NSRect{12, 37 + 31 + 37, 206, 34}));
  // Above tab 2 come the pinned row, the Docs header, its two rows and the Folded header: 37 + 31
  // + 74 + 31 = 173.
  EXPECT_EQ(row_of(2)->superview()->frame().y, 37 + 31 + 2 * 37 + 31);
  EXPECT_EQ(row_of(5), nullptr);
  // Index and count refer to the whole tab order, so hidden tabs 5 and 7 are counted as well.
  EXPECT_EQ(row_of(3)->row_index, 2u);
  EXPECT_EQ(row_of(3)->row_count, 7u);
  EXPECT_EQ(symbols_in(*headers[1]), std::vector<std::string>{"chevron.right"});
}

TEST_F(SidebarTabList, ATabRowShowsTitleIconMarkersAndItsMenu) {
  auto& page = tabs.add(11, "  Example Domain  ");
  page.favicon_png = mac::testing::png_header(16, 16);
  tabs.add(12, "New Tab | orbitnest", "ob://newtab");
  tabs.add(13, "New Tab | orbitnest", "https://example.org/");
  // A title of nothing but spaces is empty once trimmed, and the row then shows "New Tab".
  tabs.add(14, "   ").loading = true;
  auto& busy = tabs.add(15, "Busy");
  busy.favicon_png = std::vector<std::uint8_t>{1, 2, 3};
  busy.pinned = true;
  // Muted and audible together show one speaker symbol, the slashed one.
  busy.muted = true;
  busy.audible = true;
  busy.sleeping = true;
  busy.auto_reload_secs = 300;
  auto& audible = tabs.add(16, "Audible");
  audible.audible = true;
  audible.has_video = true;
  std::set<std::uint64_t> agents{16};
  // content keeps a pointer to this local set, so refresh() may be called only while the set is
  // alive.
  content.agent_tabs = &agents;
  content.active_tab_id = 11;
  content.split_partner = 15;
  refresh();

  EXPECT_EQ(title_of(11)->string_value(), "Example Domain");
  EXPECT_EQ(title_of(11)->font, NSFont::system_font(12.5, NSFontWeight::medium));
  EXPECT_EQ(title_of(11)->text_color, theme::ns_color(palette.text_primary, 1));
  auto* favicon = dynamic_cast<NSImageView*>(icon_of(11));
  ASSERT_NE(favicon, nullptr);
  ASSERT_NE(favicon->image, nullptr);
  EXPECT_EQ(favicon->image->size, (NSSize{16, 16}));
  EXPECT_EQ(favicon->image_scaling, NSImageScaling::proportionally_up_or_down);
  EXPECT_EQ(favicon->content_tint_color, std::nullopt);
  EXPECT_EQ(favicon->frame(), (NSRect{11, 10, 14, 14}));

  EXPECT_EQ(title_of(12)->string_value(), "New Tab");
  EXPECT_EQ(dynamic_cast<NSImageView*>(icon_of(12))->image->symbol_name, "doc");
  EXPECT_EQ(title_of(13)->string_value(), "New Tab | orbitnest");
  EXPECT_EQ(title_of(13)->font, NSFont::system_font(12.5, NSFontWeight::regular));
  EXPECT_EQ(title_of(13)->text_color, theme::ns_color(palette.text_secondary, 1));
  EXPECT_EQ(dynamic_cast<NSImageView*>(icon_of(13))->image->symbol_name, "globe");
  EXPECT_EQ(dynamic_cast<NSImageView*>(icon_of(13))->content_tint_color,
            theme::ns_color(palette.text_secondary, 0.85));
  EXPECT_EQ(title_of(14)->string_value(), "New Tab");
  EXPECT_NE(dynamic_cast<NSProgressIndicator*>(icon_of(14)), nullptr);

  // Bad favicon bytes fall back to the symbol; every marker reserves its room.
  EXPECT_EQ(dynamic_cast<NSImageView*>(icon_of(15))->image->symbol_name, "globe");
  EXPECT_EQ(symbols_in(*row_of(15)), (std::vector<std::string>{"globe", "rectangle.split.2x1",
                                                               "moon.zzz", "pin.fill",
                                                               "speaker.slash.fill"}));
  // This leaves 63 points for the title, against 127 for tab 16 below, which carries fewer
  // markers.
  EXPECT_EQ(title_of(15)->frame().width, 216 - 122 - 31);
  // A sleeping tab's title is drawn at 0.6 opacity; tab 13 above shows the full strength of the
  // same colour.
  EXPECT_EQ(title_of(15)->text_color, theme::ns_color(palette.text_secondary, 0.6));
  EXPECT_EQ(views_of<NSTextField>(*row_of(15)).at(1)->string_value(), "5m");
  EXPECT_EQ(symbols_in(*row_of(16)), (std::vector<std::string>{"globe", "speaker.wave.2.fill"}));
  EXPECT_EQ(title_of(16)->frame().width, 216 - 30 - 16 - 12 - 31);

  // Row styles, the close button and the tab menu.
  EXPECT_EQ(row_of(11)->style.background, (theme::Fill{palette.bg_selected, 1}));
  EXPECT_EQ(row_of(15)->style.border, (theme::Border{palette.accent_border, 0.7, 1}));
  EXPECT_EQ(row_of(13)->style.background, std::nullopt);
  EXPECT_EQ(row_of(11)->click_action, "selectTabAction:");
  EXPECT_EQ(row_of(11)->reorder_action, "reorderTabAction:");
  EXPECT_EQ(row_of(11)->target, target);
  // The container holds the row first and the close button second. They are siblings, so the
  // button is not found among the row's own subviews.
  auto* close = dynamic_cast<ObCloseTabButton*>(row_of(11)->superview()->subviews().at(1).get());
  ASSERT_NE(close, nullptr);
  // Centred in the 34-point row, (34 - 22) / 2 = 6, with 5 points left free at the right edge.
  EXPECT_EQ(close->frame(), (NSRect{216 - 27, 6, 22, 22}));
  EXPECT_EQ(close->action, "closeTabByTagAction:");
  EXPECT_EQ(close->tag(), 11);
  EXPECT_EQ(close->tool_tip, "Close Tab (Cmd+W)");
  EXPECT_EQ(close->class_name(), "orbitnest::mac::sidebar::ObCloseTabButton0.1.0");
  EXPECT_TRUE(close->is_kind_of_class("orbitnest::mac::window::ObHoverButton0.1.0"));
  EXPECT_TRUE(close->responds_to_selector("mouseDown:"));
  EXPECT_EQ(close->style().hover_background, (theme::Fill{palette.bg_window, 1}));

  // The choice is set before the right click, because that click opens the menu it answers.
  orbitnest::testing::answer_menu("Pin Tab");
  orbitnest::testing::right_click(*window, window_point(*row_of(13)));
  orbitnest::testing::click_view(*row_of(12));
  // For a plain click, drop is the tab's own index: tab 12 is second in tab order, hence 1.
  EXPECT_EQ(target->entries, (std::vector<std::string>{"togglePinTabByTagAction: tag=13",
                                                       "selectTabAction: tag=12 drop=1"}));
}

TEST_F(SidebarTabList, AtTheCompactWidthRowsAndTheirCloseButtonsFitTheList) {
  spaces[0].tab_groups = {{.id = 50, .name = "Docs"}};
  tabs.add(1, "Plain");
  tabs.add(2, "Grouped").group_id = 50;
  // The two ends of the allowed width range and the width the other tests use.
  for (double width : {190.0, 240.0, 320.0}) {
    SCOPED_TRACE(width);
    lay_out(width);
    refresh();
    const double list_width = view.list_scroll->frame().width;
    EXPECT_EQ(list_width, width - 20);
    EXPECT_EQ(view.list_view->frame().width, list_width);
    for (std::uint64_t id : {1, 2}) {
      NSView& container = *row_of(id)->superview();
      EXPECT_LE(container.frame().max_x(), list_width - 2);
      // Children are measured in the container's own coordinates, so they are held to its width
      // and not to the list's.
      for (const auto& child : container.subviews()) {
        EXPECT_LE(child->frame().max_x(), container.frame().width) << id;
      }
    }
  }
}

TEST_F(SidebarTabList, ADoubleClickOnACloseButtonClosesOneTab) {
  for (std::uint64_t id : {1, 2, 3}) tabs.add(id, fmt::format("Tab {}", id));
  refresh();
  // Closing rebuilds the list at once, as the window's close command does.
  target->on_action = [&](const Selector& selector, NSObject* sender) {
    // Other actions are ignored here, so selecting a tab would not rebuild the list.
    if (selector != "closeTabByTagAction:") return;
    tabs.remove(static_cast<std::uint64_t>(*tag_of(sender)));
    refresh();
  };
  NSView& first_close = *row_of(1)->superview()->subviews().at(1);
  // The point is taken before the click, since the first press rebuilds the rows and first_close
  // must not be used after that.
  const NSPoint point = window_point(first_close);
  orbitnest::testing::double_click(*window, point);
  // After the first press, tab 2's button lies under the same point. The second press of the
  // double click lands there and must not close that tab too.
  EXPECT_EQ(target->entries, std::vector<std::string>{"closeTabByTagAction: tag=1"});
  ASSERT_EQ(tabs.order.size(), 2u);
  // The next tab's button, now under the pointer, still closes with a click of its own.
  orbitnest::testing::click(*window, point);
  EXPECT_EQ(target->entries.back(), "closeTabByTagAction: tag=2");
}

TEST_F(SidebarTabList, DraggingATabAimsAtTheRowsTheListShows) {
  spaces[0].tab_groups = {{.id = 50, .name = "Docs"}};
  tabs.add(10, "Zero");
  tabs.add(11, "One").group_id = 50;
  tabs.add(12, "Two");
  tabs.add(13, "Three").group_id = 50;
  tabs.add(14, "Four");
  refresh();
  // Shown: header (0), 11 (31), 13 (68), 10 (105), 12 (142), 14 (179).
  const auto drag_by = [&](std::uint64_t id, double rows_up_in_points) {
    const NSPoint from = window_point(*row_of(id));
    orbitnest::testing::drag(*window, from, {from.x, from.y + rows_up_in_points});
  };
  // Window y grows upwards and list y downwards, so 148 up from 179 is 31, the row of tab 11. The
  // drop value is that tab's index, 1, not its place in the list.
  drag_by(14, 148);  // onto the row of tab 11, the second tab in tab order
  drag_by(10, -37);  // onto tab 12, one row down
  // Aiming at its own row sends nothing, which is why the log below has two entries for three
  // drags.
  drag_by(11, 37 * 3);  // a move above the first shown row stays on it
  EXPECT_EQ(target->entries, (std::vector<std::string>{"reorderTabAction: tag=14 drop=1",
                                                       "reorderTabAction: tag=10 drop=2"}));

  // The drop line marks the aimed row while the drag lasts.
  window::ObTabRowView& row = *row_of(14);
  const NSPoint from = window_point(row);
  orbitnest::testing::mouse_down(*window, from);
  orbitnest::testing::mouse_drag(*window, {from.x, from.y + 148});
  ASSERT_NE(row.drop_indicator, nullptr);
  // The line lies 1.5 points above the aimed row's top at 31 and is inset 4 points on both sides
  // of the 220-point list. It belongs to the list view, so it can be drawn outside the dragged
  // row.
  EXPECT_EQ(row.drop_indicator->frame(), (NSRect{4, 31 - 1.5, 220 - 8, 2}));
  EXPECT_EQ(row.drop_indicator->superview(), view.list_view.get());
  // Far below the list the aim falls on the last row, which is the dragged tab itself, so there is
  // no line to show.
  orbitnest::testing::mouse_drag(*window, {from.x, from.y - 300});
  EXPECT_EQ(row.drop_indicator, nullptr);
  // Ends the drag before refresh() below rebuilds the rows; row is not used after this.
  orbitnest::testing::mouse_up(*window, {from.x, from.y - 300});

  // With the group folded, one row up from the last tab is tab 12, not the hidden tab 13.
  spaces[0].tab_groups[0].collapsed = true;
  refresh();
  target->entries.clear();
  // Folded, the rows are the header at 0, tab 10 at 31, tab 12 at 68 and tab 14 at 105. One step
  // up reaches 68, and tab 12 has index 2.
  drag_by(14, 37);
  EXPECT_EQ(target->entries, std::vector<std::string>{"reorderTabAction: tag=14 drop=2"});
}

TEST_F(SidebarTabList, ALongListHoldsRowsOnlyNearWhatShowsAndBuildsThemAsItScrolls) {
  for (std::uint64_t id = 1; id <= 3000; ++id)
    tabs.add(id, fmt::format("Tab {}", id));
  content.active_tab_id = 1;
  refresh();
  // As tall as every row, with views only for the rows within a screen of the top.
  EXPECT_EQ(view.list_view->frame().height, 8 + 3000 * 37);
  EXPECT_NE(row_of(1), nullptr);
  // The list shows 602 points, so the rows within two such heights number about 33. Further down,
  // with a screen on either side, it is about 49, well under the 100 allowed below.
  EXPECT_LT(views_of<window::ObTabRowView>(*view.list_view).size(), 60u);
  EXPECT_EQ(row_of(2900), nullptr);

  // The wheel brings a row far down into view; the rows at the top go.
  const NSPoint inside = window_point(*view.list_scroll);
  // The goal, 106963, can be reached, as the list is 111008 high and scrolls to 110406. The loop
  // has no other exit, so it depends on the wheel moving the list.
  while (view.list_scroll->content_view().bounds().y < 2899 * 37 - 300) {
    orbitnest::testing::scroll_wheel(*window, inside, 0, -300);
  }
  ASSERT_NE(row_of(2900), nullptr);
  EXPECT_EQ(row_of(1), nullptr);
  EXPECT_LT(views_of<window::ObTabRowView>(*view.list_view).size(), 100u);
  EXPECT_EQ(row_of(2900)->superview()->frame().y, 2899 * 37);
  EXPECT_EQ(title_of(2900)->string_value(), "Tab 2900");
  EXPECT_EQ(row_of(2900)->row_count, 3000u);
  // A drag needs the places of all the rows, so each row view carries 3000 slots even though few
  // rows have views.
  EXPECT_EQ(row_of(2900)->drop_slots->size(), 3000u);
  ASSERT_TRUE(row_of(2901)->menu);

  // A click on a row built late selects its tab; a refresh keeps the place.
  orbitnest::testing::click_view(*row_of(2901));
  // Stops here on an empty log, because back() on an empty vector is undefined.
  ASSERT_FALSE(target->entries.empty());
  EXPECT_EQ(target->entries.back(), "selectTabAction: tag=2901 drop=2900");
  content.active_tab_id = 2901;
  refresh();
  // Had the refresh jumped to the top, this row would have no view at all.
  ASSERT_NE(row_of(2901), nullptr);
  EXPECT_EQ(row_of(2901)->superview()->frame().y, 2900 * 37);
}

TEST_F(SidebarTabList, TheListScrollsToEachTabThatBecomesActive) {
  spaces[0].tab_groups = {{.id = 50, .name = "Docs"}};
  for (std::uint64_t id = 1; id <= 60; ++id)
    tabs.add(id, fmt::format("Tab {}", id));
  tabs.tabs[57].group_id = 50;  // tab 58 is listed right after its header, at the top
  NSClipView& clip = view.list_scroll->content_view();
  const double shown = view.list_scroll->frame().height;
  // True only if the whole row shows; a row without a view counts as out of sight. It reads clip
  // afresh on each call, so the same clip view has to survive every refresh.
  const auto in_view = [&](std::uint64_t id) {
    if (row_of(id) == nullptr) return false;
    const NSRect row = row_of(id)->superview()->frame();
    return row.y >= clip.bounds().y && row.max_y() <= clip.bounds().y + shown;
  };

  // A new tab at the end: the list scrolls the least that shows its row whole.
  content.active_tab_id = 60;
  refresh();
  ASSERT_TRUE(in_view(60));
  // Tab 60 ends at 31 + 59 * 37 + 34 = 2248, so with 602 points showing the offset is 1646, a
  // little short of the list's very end at 1657.
  EXPECT_EQ(clip.bounds().y, row_of(60)->superview()->frame().max_y() - shown);

  // Scrolled away by hand, the list stays put through refreshes of the same active tab.
  clip.scroll_to_point({0, 0});
  refresh();
  EXPECT_EQ(clip.bounds().y, 0);
  EXPECT_FALSE(in_view(60));

  // Another active tab: back up the list to a grouped one, then down to one in the middle.
  content.active_tab_id = 40;
  refresh();
  EXPECT_TRUE(in_view(40));
  content.active_tab_id = 58;
  refresh();
  EXPECT_TRUE(in_view(58));
  // Scrolling up, the least move puts the row's top at the top of the view. That is offset 31,
  // with the group's header just out of sight above.
  EXPECT_EQ(clip.bounds().y, row_of(58)->superview()->frame().y);

  // After a library section, the tabs come back at the active one.
  clip.scroll_to_point({0, 99999});
  // The active tab is the same before and after the visit, so this return must scroll to it even
  // though a plain refresh would not.
  content.section = 2;
  refresh();
  content.section = 0;
  refresh();
  EXPECT_TRUE(in_view(58));
}

}  // namespace
}  // namespace orbitnest::mac::sidebar
