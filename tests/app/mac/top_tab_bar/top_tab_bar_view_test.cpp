/*
 * Checks a horizontal tab strip and the buttons around it: widths and positions, what each tab
 * shows, which clicks reach the action target, and how the strip scrolls. The fixture owns the
 * spaces, tabs and inputs; a test edits them, calls refresh() to hand them to the bar, and then
 * reads the resulting views. layout() sets the bar's width and visibility separately. Actions
 * arrive as text entries in a shared log, so a test can compare both their order and their number.
 * Tabs far outside the visible part have no button, which is why lookups can come back null.
 */
#include "app/mac/top_tab_bar/top_tab_bar_view.h"

#include <gtest/gtest.h>

#include "app/mac/sidebar/close_tab_button.h"
#include "app/mac/top_tab_bar/tab_display.h"
#include "app/mac/window/factories.h"
#include "platform/appkit/appkit.h"
#include "tests/app/mac/sidebar/tab_fixtures.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::top_tab_bar {
namespace {

using namespace appkit;
using mac::testing::ActionLog;
using mac::testing::TabSet;
using mac::testing::views_of;
using orbitnest::testing::window_point;

// The bar starts hidden, so SetUp puts it in a window and lays it out at 1380 pt. Most numbers in
// these tests follow from that width and from the one space named "Personal".
class TopTabBar : public orbitnest::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = mac::testing::window_showing(bar.root);
    bar.layout(true, 1380);
  }

  // Passes the current spaces and tab order on each call. A test that edits either sees no change
  // in the bar until it calls this, and views found earlier may have been replaced by then.
  void refresh() {
    content.spaces = spaces;
    content.tabs = tabs.order;
    bar.refresh(target, palette, content);
  }

  // The button that selects the tab.
  window::ObHoverButton* button_of(std::uint64_t tab_id) {
    // The action is compared as well as the tag because a tab's close button carries the same tag.
    // The result is null for a tab that has no button at the moment.
    for (auto* button : views_of<window::ObHoverButton>(*bar.tab_strip)) {
      if (button->action == "selectTabAction:" && button->tag() == static_cast<int64_t>(tab_id)) {
        return button;
      }
    }
    return nullptr;
  }
  // Where each tab and separator of the strip sits, left to right.
  std::vector<std::string> strip() {
    // The views are not sorted by x; the list relies on the strip adding its children from left to
    // right.
    std::vector<std::string> items;
    for (const auto& child : bar.tab_strip->subviews()) {
      const NSRect f = child->frame();
      // A width of exactly 1 marks a separator, since tabs are never narrower than 34 pt.
      if (f.width == 1) {
        items.push_back("|");
      } else {
        const auto* button = dynamic_cast<window::ObHoverButton*>(child.get());
        // A pinned tab's button is a direct child of the strip, while an unpinned tab has a
        // container with the button first and the close button second. The frame is the child's
        // own in both cases, so all x values are in strip coordinates.
        const int64_t tag = button != nullptr ? button->tag() : child->subviews().at(0)->tag();
        items.push_back(fmt::format("{}:{}+{}", tag, f.x, f.width));
      }
    }
    return items;
  }

  // target and palette come before bar because bar's initializer uses both, and members are
  // initialized in declaration order.
  Ref<ActionLog> target = std::make_shared<ActionLog>();
  theme::Palette palette = theme::Palette::dark();
  TopTabBarView bar{target, palette};
  Ref<NSWindow> window;
  std::vector<state::Space> spaces = {state::Space{.id = 1, .name = "Personal"}};
  TabSet tabs;
  TopTabBarInputs content{.active_space_id = 1};
};

// Uses a bar of its own, since SetUp has already laid out the fixture's bar and made it visible.
TEST_F(TopTabBar, BuiltHiddenAndLaidOutOnlyInTheTopLayout) {
  TopTabBarView fresh(target, palette);
  EXPECT_TRUE(fresh.root->is_hidden());
  EXPECT_EQ(fresh.root->frame(), (NSRect{0, 0, 1380, 40}));
  // Dragging an empty part of the bar or the strip moves the window.
  EXPECT_TRUE(fresh.root->mouse_down_can_move_window());
  EXPECT_TRUE(fresh.tab_strip->mouse_down_can_move_window());
  EXPECT_EQ(fresh.space_button->frame(), (NSRect{78, 6, 104, 28}));
  EXPECT_EQ(fresh.space_button->action, "openSpaceSwitcherMenuAction:");
  EXPECT_EQ(fresh.new_tab_button->action, "newTabAction:");
  EXPECT_EQ(fresh.layout_button->action, "openLayoutMenuAction:");
  EXPECT_EQ(fresh.settings_button->action, "openBrowserSettingsAction:");
  EXPECT_EQ(fresh.settings_button->frame(), (NSRect{1344, 6, 28, 28}));
  EXPECT_FALSE(fresh.tab_scroll->has_horizontal_scroller);
  EXPECT_FALSE(fresh.tab_scroll->automatically_adjusts_content_insets);
  EXPECT_EQ(fresh.space_button_width, 104);
  EXPECT_EQ(fresh.tabs_width, 0);

  fresh.layout(false, 200);
  // In the other layouts the bar keeps a width of at least 320 but has no height, so it takes no
  // vertical room.
  EXPECT_EQ(fresh.root->frame(), (NSRect{0, 0, 320, 0}));
  fresh.layout(true, 300);
  EXPECT_FALSE(fresh.root->is_hidden());
  // A visible bar has a higher floor: 300 is raised to 360. The two buttons on the right stay 32
  // apart, 28 for the button and 4 for the gap.
  EXPECT_EQ(fresh.root->frame(), (NSRect{0, 0, 360, 40}));
  EXPECT_EQ(fresh.settings_button->frame(), (NSRect{322, 6, 28, 28}));
  EXPECT_EQ(fresh.layout_button->frame(), (NSRect{290, 6, 28, 28}));
  // The strip begins 93 pt after the space button's width, 104 + 93 = 197, and its visible part
  // does not shrink below 36.
  EXPECT_EQ(fresh.tab_scroll->frame(), (NSRect{197, 6, 36, 28}));
}

TEST_F(TopTabBar, AnEmptySpaceLeavesAFourPointStrip) {
  refresh();
  EXPECT_TRUE(bar.tab_strip->subviews().empty());
  EXPECT_EQ(bar.tabs_width, 0);
  // Eight letters at 6.8 pt each plus 44 pt of fixed room give 98.4; the 104 above was the width
  // before the first refresh.
  EXPECT_EQ(bar.space_button_width, 8 * 6.8 + 44);
  EXPECT_EQ(bar.tab_strip->frame(), (NSRect{0, 0, 4, 28}));
  const double x0 = bar.space_button_width + 93;
  EXPECT_EQ(bar.tab_scroll->frame(), (NSRect{x0, 6, 36, 28}));
  // The new-tab button follows the width of the tabs, which is 0 here, not the 36 pt scroll view
  // it overlaps.
  EXPECT_EQ(bar.new_tab_button->frame(), (NSRect{x0 + 4, 6, 28, 28}));
}

// Pinned tabs have a fixed width of 34, and the unpinned ones share what is left equally, within
// the two limits.
TEST_F(TopTabBar, TabWidthsSplitTheRoomBetween112And210) {
  tabs.add(1, "P1").pinned = true;
  tabs.add(2, "P2").pinned = true;
  for (std::uint64_t id = 3; id <= 7; ++id) tabs.add(id, fmt::format("Tab {}", id));
  content.active_tab_id = 5;
  refresh();
  // Space button 98.4 wide, strip from 191.4, room 1080.6: (1080.6 - 76 - 16) / 5.
  const double T = (1080.6 - 76 - 16) / 5;
  EXPECT_NEAR(T, 197.72, 1e-9);
  // Each pinned tab takes 34 + 4, which makes 76, and five unpinned tabs have four 4 pt gaps,
  // which makes 16. Separators stand between tabs 3 and 4 and between 6 and 7; the active tab 5
  // has none on either side. The numbers are printed in full, so the strings match only if the
  // positions are equal.
  EXPECT_EQ(strip(), (std::vector<std::string>{
                         "1:0+34", "2:38+34", fmt::format("3:76+{}", T), "|",
                         fmt::format("4:{}+{}", 80 + T, T), fmt::format("5:{}+{}", 84 + 2 * T, T),
                         fmt::format("6:{}+{}", 88 + 3 * T, T), "|",
                         fmt::format("7:{}+{}", 92 + 4 * T, T)}));
  EXPECT_NEAR(bar.tabs_width, 1080.6, 1e-9);
  EXPECT_NEAR(bar.tab_scroll->frame().width, 1080.6, 1e-9);
  // Strip start plus tabs plus gap: 191.4 + 1080.6 + 4 = 1276, which is also 1380 - 104, as far
  // right as the button may go.
  EXPECT_NEAR(bar.new_tab_button->frame().x, 1276, 1e-9);

  // Many tabs keep the floor and scroll; the new-tab button stays clear of the layout button.
  for (std::uint64_t id = 8; id < 48; ++id) tabs.add(id, "More");
  refresh();
  // 45 unpinned tabs cannot share 1080.6 pt at 112 each, so the content outgrows the scroll view
  // instead of the tabs shrinking further.
  EXPECT_EQ(button_of(3)->frame().width, 112);
  EXPECT_GT(bar.tab_strip->frame().width, bar.tab_scroll->frame().width);
  EXPECT_EQ(bar.new_tab_button->frame().x, 1380 - 104);

  // One tab: the ceiling.
  tabs.order.resize(3);
  refresh();
  // The single unpinned tab could have 1080.6 - 76 = 1004.6, so the upper limit decides.
  EXPECT_EQ(button_of(3)->frame().width, 210);
}

TEST_F(TopTabBar, TheSpaceButtonFollowsTheActiveSpace) {
  struct Case {
    std::string name;
    double width;
  };
  // The empty name would give 44 and is raised to 76; twenty letters would give 20 * 6.8 + 44 =
  // 180 and are cut to 134.
  for (const Case& c : {Case{"", 76}, Case{"Personal", 98.4}, Case{std::string(20, 'x'), 134}}) {
    SCOPED_TRACE(c.name);
    spaces[0].name = c.name;
    refresh();
    EXPECT_NEAR(bar.space_button_width, c.width, 1e-9);
    EXPECT_NEAR(bar.space_button->frame().width, c.width, 1e-9);
    EXPECT_EQ(bar.space_name_label->string_value(), c.name);
  }
  spaces[0].icon_symbol = "briefcase.fill";
  spaces[0].accent_color = 0x336699;
  refresh();
  EXPECT_EQ(bar.space_icon->image->symbol_name, "briefcase.fill");
  EXPECT_EQ(bar.space_icon->image->symbol_configuration->scale, NSImageSymbolScale::small);
  EXPECT_EQ(bar.space_icon->content_tint_color, theme::ns_color(0x336699, 1));
  content.active_space_id = 42;
  refresh();
  // No space has the id 42. The first space is still called by twenty x's from the loop above, so
  // "Personal" is a built-in fallback and not that space's name; the icon and colour fall back as
  // well.
  EXPECT_EQ(bar.space_name_label->string_value(), "Personal");
  EXPECT_EQ(bar.space_icon->image->symbol_name, "folder.fill");
  EXPECT_EQ(bar.space_icon->content_tint_color, theme::ns_color(palette.accent, 1));
}

TEST_F(TopTabBar, TabsShowTitlesIconsMarkersAndTheirMenu) {
  spaces[0].tab_groups = {{.id = 50, .name = "Docs", .color = 0x00AA00}};
  auto& active = tabs.add(1, "Active");
  active.sleeping = true;
  auto& loud = tabs.add(2, "Loud");
  loud.muted = true;
  loud.audible = true;
  loud.group_id = 50;
  tabs.add(3, "New Tab | orbitnest", "ob://newtab");
  auto& broken = tabs.add(4, "  ");
  // Two bytes are not a usable image, so tab 4 must show the globe instead.
  broken.favicon_png = std::vector<std::uint8_t>{0x89, 'P'};
  auto& pinned = tabs.add(5, "Pinned");
  pinned.pinned = true;
  pinned.favicon_png = mac::testing::png_header(32, 32);
  // content holds a pointer to this local set, so the set has to outlive each refresh made with
  // it.
  std::set<std::uint64_t> busy{3};
  content.busy_tabs = &busy;
  content.active_tab_id = 1;
  content.split_partner = 3;
  // Puts the pinned tab, added last, at the front, giving the order 5, 1, 2, 3, 4. The addresses
  // are taken after the last add.
  tabs.order = {&tabs.tabs[4], &tabs.tabs[0], &tabs.tabs[1], &tabs.tabs[2], &tabs.tabs[3]};
  refresh();

  const auto title = [&](std::uint64_t id) { return views_of<NSTextField>(*button_of(id)).at(0); };
  // Tab 1 is both asleep and active: sleep dims the title, while being active still gives it the
  // medium weight.
  EXPECT_EQ(title(1)->text_color, theme::ns_color(palette.text_secondary, 0.6));
  EXPECT_EQ(title(1)->font, NSFont::system_font(12, NSFontWeight::medium));
  EXPECT_EQ(title(3)->string_value(), "New Tab");
  EXPECT_EQ(title(3)->text_color, theme::ns_color(palette.text_primary, 1));
  EXPECT_EQ(title(4)->string_value(), "New Tab");
  EXPECT_EQ(button_of(4)->tool_tip, "New Tab");

  const auto symbols = [&](std::uint64_t id) {
    std::vector<std::string> names;
    for (auto* image : views_of<NSImageView>(*button_of(id))) {
      // A favicon image has no symbol name and is listed as "png", which sets it apart from the
      // built-in icons.
      names.push_back(image->image && image->image->symbol_name ? *image->image->symbol_name : "png");
    }
    return names;
  };
  // Tab 2 is audible and muted at once, and muted wins: a single crossed-out speaker follows the
  // icon.
  EXPECT_EQ(symbols(2), (std::vector<std::string>{"globe", "speaker.slash.fill"}));
  EXPECT_EQ(symbols(3), (std::vector<std::string>{"doc", "rectangle.split.2x1"}));
  EXPECT_EQ(symbols(4), std::vector<std::string>{"globe"});
  EXPECT_EQ(symbols(5), std::vector<std::string>{"png"});
  EXPECT_EQ(button_of(5)->frame(), (NSRect{0, 0, 34, 28}));
  const double T = button_of(2)->frame().width;
  // Markers take their room from the title: tab 2 gives up 40 pt and tab 3 gives up 50, beyond the
  // 28 that both lose.
  EXPECT_EQ(title(2)->frame().width, T - 28 - 40);
  EXPECT_EQ(title(3)->frame().width, T - 28 - 50);

  // The group's bar on a grouped tab, the accent bar on the active tab, none on the others.
  const auto bar_fill = [&](std::uint64_t id) -> std::optional<CGColor> {
    // The coloured bar, if there is one, is the first view inside the button's content and is
    // recognised by its height of 2. Without it another view comes first, and the result is empty.
    NSView& inner = *button_of(id)->subviews().at(0);
    NSView& first = *inner.subviews().at(0);
    if (first.frame().height != 2) return std::nullopt;
    return first.layer()->background_color;
  };
  EXPECT_EQ(bar_fill(2), theme::ns_color(0x00AA00, 1).cg_color());
  EXPECT_EQ(bar_fill(1), theme::ns_color(palette.accent_border, 1).cg_color());
  EXPECT_EQ(bar_fill(4), std::nullopt);
  EXPECT_EQ(button_of(1)->style().background, (theme::Fill{palette.bg_field, 1}));
  EXPECT_EQ(button_of(3)->style().background, (theme::Fill{palette.bg_field, 0.7}));
  EXPECT_EQ(button_of(4)->style().hover_background, (theme::Fill{palette.bg_hover, 0.85}));

  // No separator beside the active tab (the first unpinned one).
  const std::vector<std::string> order = strip();
  // Of the gaps between unpinned tabs, the one after active tab 1 has no separator, which leaves
  // those between 2 and 3 and between 3 and 4.
  EXPECT_EQ(std::count(order.begin(), order.end(), "|"), 2);
  EXPECT_TRUE(order.at(1).starts_with("1:"));
  EXPECT_TRUE(order.at(2).starts_with("2:"));

  // The close button is a sibling of the tab's button, second in their container, not a child of
  // it. A click on it therefore does not also select the tab.
  auto* close = dynamic_cast<sidebar::ObCloseTabButton*>(button_of(2)->superview()->subviews().at(1).get());
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->frame(), (NSRect{T - 23, 4, 20, 20}));
  EXPECT_EQ(close->tag(), 2);

  // The answer has to be set up first, because the right click opens the menu and needs the choice
  // ready.
  orbitnest::testing::answer_menu("Close Tab");
  orbitnest::testing::right_click(*window, window_point(*button_of(4)));
  orbitnest::testing::click_view(*button_of(5));
  EXPECT_EQ(target->entries, (std::vector<std::string>{"closeTabByTagAction: tag=4",
                                                       "selectTabAction: tag=5"}));
  EXPECT_EQ(button_of(5)->menu->item_with_title("Unpin Tab")->tag(), 5);
}

// A tab whose page waits with a question until it is shown carries the mark in place of its
// icon, even while its page was loading.
TEST_F(TopTabBar, ATabWhoseQuestionWaitsIsMarked) {
  auto& waiting = tabs.add(1, "Nagging");
  waiting.waiting_question = true;
  waiting.loading = true;
  waiting.favicon_png = mac::testing::png_header(32, 32);
  tabs.add(2, "Quiet");
  content.active_tab_id = 2;
  // The question mark outranks both the loading state and the favicon, which are set here on
  // purpose to compete with it.
  refresh();
  const auto icon = [&](std::uint64_t id) { return views_of<NSImageView>(*button_of(id)).at(0); };
  ASSERT_TRUE(icon(1)->image && icon(1)->image->symbol_name);
  EXPECT_EQ(*icon(1)->image->symbol_name, kWaitingQuestionSymbol);
  EXPECT_EQ(icon(1)->content_tint_color, theme::ns_color(palette.accent, 1));
  EXPECT_EQ(icon(2)->image->symbol_name, "globe");
}

TEST_F(TopTabBar, ClosingTabsInAScrolledStripKeepsTheRestInView) {
  for (std::uint64_t id = 1; id <= 30; ++id) tabs.add(id, fmt::format("Tab {}", id));
  refresh();
  NSClipView& clip = bar.tab_scroll->content_view();
  // Thirty tabs sit at the 112 pt floor: 30 * 116 - 4 = 3476 pt of content, so the furthest offset
  // is 3476 - 1080.6 = 2395.4.
  const double furthest = bar.tab_strip->frame().width - bar.tab_scroll->frame().width;
  ASSERT_GT(furthest, 0);
  clip.scroll_to_point({furthest, 0});
  refresh();
  EXPECT_EQ(clip.bounds().x, furthest);

  // A double click on a close button closes one tab; the closes rebuild the strip at once.
  target->on_action = [&](const Selector& selector, NSObject* sender) {
    // Rebuilds the strip from inside the click, so the button being clicked may be replaced before
    // its own action has returned.
    if (selector != "closeTabByTagAction:") return;
    tabs.remove(static_cast<std::uint64_t>(*tag_of(sender)));
    refresh();
  };
  NSView& last_close = *button_of(30)->superview()->subviews().at(1);
  // Closing tab 30 shortens the content and the offset by 116 each, which brings tab 29's close
  // button under the same point. The second click of the pair must not close that tab too.
  orbitnest::testing::double_click(*window, window_point(last_close));
  EXPECT_EQ(target->entries, std::vector<std::string>{"closeTabByTagAction: tag=30"});

  // Fewer tabs: the offset shrinks with the content, to none once all of them fit.
  tabs.order.resize(12);
  refresh();
  // Twelve tabs need 12 * 116 - 4 = 1388 pt, so an offset of 307.4 remains. Nine fit, because
  // (1080.6 - 32) / 9 is about 116.5 and above the floor.
  EXPECT_EQ(clip.bounds().x, bar.tabs_width - bar.tab_scroll->frame().width);
  EXPECT_GT(clip.bounds().x, 0);
  tabs.order.resize(9);
  refresh();
  EXPECT_EQ(clip.bounds().x, 0);
}

TEST_F(TopTabBar, ThemesRepaintTheBar) {
  tabs.add(1, "One");
  for (const theme::Palette& colours : {theme::Palette::dark(), theme::Palette::light()}) {
    // The bar was built with the dark palette, so the second round shows that a refresh alone
    // replaces the colours.
    palette = colours;
    refresh();
    EXPECT_EQ(bar.root->layer()->background_color, theme::ns_color(colours.bg_window, 1).cg_color());
    EXPECT_EQ(bar.bottom_divider->layer()->background_color,
              theme::ns_color(colours.border, 1).cg_color());
    EXPECT_EQ(bar.settings_button->content_tint_color, theme::ns_color(colours.text_secondary, 1));
    EXPECT_EQ(bar.space_button->style().background, (theme::Fill{colours.bg_field, 1}));
  }
}

TEST_F(TopTabBar, AStripOfThousandsOfTabsHoldsButtonsOnlyNearWhatShows) {
  for (std::uint64_t id = 1; id <= 2000; ++id)
    tabs.add(id, fmt::format("Tab {}", id));
  content.active_tab_id = 1;
  refresh();
  // Each tab takes 112 + 4 and the last has no gap after it. The full width is reported even
  // though few of the tabs have buttons, so the scroll range stays right.
  EXPECT_NEAR(bar.tabs_width, 2000 * 116 - 4, 1e-9);
  ASSERT_NE(button_of(1), nullptr);
  EXPECT_LT(views_of<window::ObHoverButton>(*bar.tab_strip).size(), 100u);
  EXPECT_EQ(button_of(2000), nullptr);

  // Scrolled to the end: the last tabs are there, the first ones gone.
  NSClipView& clip = bar.tab_scroll->content_view();
  clip.scroll_to_point({bar.tab_strip->frame().width, 0});
  // No refresh comes between the scroll and this check: scrolling itself has to create the buttons
  // that come into view and drop the others. The target lies beyond the end and is held to the
  // last valid offset.
  ASSERT_NE(button_of(2000), nullptr);
  EXPECT_EQ(button_of(1), nullptr);
  EXPECT_EQ(button_of(2000)->superview()->frame().x, 1999 * 116);
  EXPECT_EQ(button_of(2000)->tool_tip, "Tab 2000");
  orbitnest::testing::click_view(*button_of(1999));
  EXPECT_EQ(target->entries, std::vector<std::string>{"selectTabAction: tag=1999"});

  // A refresh keeps the strip where it was scrolled.
  content.active_tab_id = 1999;
  refresh();
  // Tab 1999 was already in view at the end of the strip, so making it active needs no scrolling.
  EXPECT_NE(button_of(1999), nullptr);
  EXPECT_EQ(button_of(1), nullptr);
}

// A tab is chosen as the button goes down, as desktop browsers' strips do: its page is on its way
// while the button is still held, and letting go chooses it no second time.
TEST_F(TopTabBar, ATabIsChosenAsTheButtonGoesDown) {
  tabs.add(1, "One");
  tabs.add(2, "Two");
  content.active_tab_id = 1;
  refresh();
  ASSERT_NE(button_of(2), nullptr);
  // The point is worked out once, before the press, so both events land on the same spot even if
  // the press makes the strip rebuild.
  const NSPoint on_two = window_point(*button_of(2));
  orbitnest::testing::mouse_down(*window, on_two);
  EXPECT_EQ(target->entries, std::vector<std::string>{"selectTabAction: tag=2"});
  orbitnest::testing::mouse_up(*window, on_two);
  EXPECT_EQ(target->entries, std::vector<std::string>{"selectTabAction: tag=2"});
}

TEST_F(TopTabBar, TheStripScrollsToEachTabThatBecomesActive) {
  auto& pinned = tabs.add(100, "Pinned");
  pinned.pinned = true;
  for (std::uint64_t id = 1; id <= 60; ++id)
    tabs.add(id, fmt::format("Tab {}", id));
  NSClipView& clip = bar.tab_scroll->content_view();
  const auto in_view = [&](std::uint64_t id) {
    const double shown = bar.tab_scroll->frame().width;
    // A tab without a button is too far from the visible part to be in view.
    if (button_of(id) == nullptr) return false;
    NSView& button = *button_of(id);
    // Tab 100 is the pinned one, whose button lies directly in the strip. For the others the
    // button's frame is relative to its container, so the container's frame is compared with the
    // offset.
    const NSRect place = id == 100 ? button.frame() : button.superview()->frame();
    return place.x >= clip.bounds().x && place.max_x() <= clip.bounds().x + shown;
  };

  // The active tab at the end, as after a new tab: the least scroll that shows it whole.
  content.active_tab_id = 60;
  refresh();
  ASSERT_TRUE(in_view(60));
  EXPECT_EQ(clip.bounds().x, bar.tabs_width - bar.tab_scroll->frame().width);

  // Scrolled away by hand, the strip stays put through refreshes of the same active tab.
  clip.scroll_to_point({0, 0});
  refresh();
  // The active tab 60 is now out of sight. A refresh scrolls to a tab when it becomes active, not
  // each time it is still active; otherwise the user could not look elsewhere in the strip.
  EXPECT_EQ(clip.bounds().x, 0);

  // Each tab made active comes into view: one in the middle, the pinned one, the last again.
  for (const std::uint64_t id : {30, 100, 60}) {
    content.active_tab_id = id;
    refresh();
    EXPECT_TRUE(in_view(id)) << id;
  }

  // A tab chosen while the bar is hidden shows once the bar does.
  bar.layout(false, 1380);
  content.active_tab_id = 1;
  refresh();
  bar.layout(true, 1380);
  EXPECT_TRUE(in_view(1));
  // Coming from the far right, the least scroll stops when tab 1 touches the left edge. That is at
  // 38, so the pinned tab before it stays out of view.
  EXPECT_EQ(clip.bounds().x, button_of(1)->superview()->frame().x);
}

// A window made narrower takes room from the strip: the active tab stays in sight whichever way
// the window is resized, with or without a refresh of the tabs after it.
TEST_F(TopTabBar, TheActiveTabStaysInViewAsTheWindowIsResized) {
  for (std::uint64_t id = 1; id <= 8; ++id)
    tabs.add(id, fmt::format("Tab {}", id));
  NSClipView& clip = bar.tab_scroll->content_view();
  const auto in_view = [&](std::uint64_t id) {
    if (button_of(id) == nullptr) return false;
    const NSRect place = button_of(id)->superview()->frame();
    return place.x >= clip.bounds().x &&
           place.max_x() <= clip.bounds().x + bar.tab_scroll->frame().width;
  };
  for (const std::uint64_t active : {8, 5, 1}) {
    content.active_tab_id = active;
    bar.layout(true, 1380);
    refresh();
    ASSERT_TRUE(in_view(active)) << active;
    // At 1380 all eight tabs fit. At 420 the strip has 420 - 108 - 191.4 = 120.6 pt, just enough
    // for one 112 pt tab, so an offset that is slightly off already fails. The later widths grow
    // again.
    for (const double width : {900.0, 640.0, 420.0, 760.0, 1380.0}) {
      bar.layout(true, width);
      // Checked before the refresh as well, because a resize calls layout() alone and must keep
      // the tab in view without new inputs.
      EXPECT_TRUE(in_view(active)) << "tab " << active << " after a resize to " << width;
      refresh();
      EXPECT_TRUE(in_view(active)) << "tab " << active << " after a refresh at " << width;
    }
  }
}

TEST_F(TopTabBar, TheWheelScrollsTheStripSideways) {
  for (std::uint64_t id = 1; id <= 60; ++id)
    tabs.add(id, fmt::format("Tab {}", id));
  content.active_tab_id = 1;
  refresh();
  NSClipView& clip = bar.tab_scroll->content_view();
  const NSPoint over = window_point(*bar.tab_scroll);
  // A notch down moves on along the strip, a notch up back, with Shift or without.
  orbitnest::testing::scroll_wheel(*window, over, 0, -3, NSEventPhase::none, /*precise=*/false);
  // One line of a coarse wheel is 10 pt, and a negative delta moves forward: -3 gives 30, then -1
  // gives 40, and +1 returns to 30.
  EXPECT_EQ(clip.bounds().x, 30);
  orbitnest::testing::scroll_wheel(*window, over, 0, -1, NSEventPhase::none, /*precise=*/false,
                                   NSEventModifierFlagShift);
  EXPECT_EQ(clip.bounds().x, 40);
  orbitnest::testing::scroll_wheel(*window, over, 0, 1, NSEventPhase::none, /*precise=*/false);
  EXPECT_EQ(clip.bounds().x, 30);
  // A sideways turn keeps its own way.
  orbitnest::testing::scroll_wheel(*window, over, -2, 0, NSEventPhase::none, /*precise=*/false);
  // The horizontal delta uses the same scale and sign: 30 + 2 * 10 = 50.
  EXPECT_EQ(clip.bounds().x, 50);
}

}  // namespace
}  // namespace orbitnest::mac::top_tab_bar
