/*
 * Checks a browser toolbar's geometry and control states against exact point values. The fixture
 * builds a fresh bar for each test, which drives it mainly through two calls: layout() takes a
 * sidebar flag, a position, an origin and a width, and refresh() takes a ToolbarInputs describing
 * the page. Because refresh() lays out again from what the last layout() left behind, a test that
 * depends on the width calls layout() first. Button frames are relative to the bar and the address
 * field's to its box, while suggestions_anchor() adds the bar's own origin.
 */
#include "app/mac/toolbar/toolbar_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::toolbar {
namespace {

using namespace appkit;
using config::SearchEngine;
using config::SidebarPosition;
using theme::ns_color;

const theme::Palette& kPalette = theme::Palette::light();

// GoogleTest makes a new fixture object for each test, so no pill, address or width carries over
// from one test to the next. Within a test the same bar is refreshed repeatedly, so later checks
// also show that earlier state was replaced.
class ToolbarViewTest : public testing::AppKitTest {
 protected:
  // The inputs keep views of the address, so it is kept here.
  ToolbarInputs page(std::string url) {
    // Each string gets its own heap object because the vector may reallocate as it grows. Moving a
    // short std::string can move its characters too, which would leave the views in earlier inputs
    // dangling; moving a unique_ptr leaves the string where it is.
    urls.push_back(std::make_unique<std::string>(std::move(url)));
    const std::string& kept = *urls.back();
    ToolbarInputs in;
    in.show_full_url = false;
    // Both views point at the same kept string, so the inputs stay valid for the rest of the test,
    // not just until the next page() call.
    in.url = kept;
    in.omnibar_text = kept;
    in.trackable = true;
    return in;
  }
  std::vector<std::unique_ptr<std::string>> urls;
  // Declared before bar because members are constructed in declaration order and bar's initializer
  // reads it.
  Ref<NSObject> target = std::make_shared<NSObject>();
  ToolbarView bar{target, target, kPalette};
};

TEST_F(ToolbarViewTest, LaysOutEachSidebarPosition) {
  bar.layout(true, SidebarPosition::Left, 240, 0, 1140);
  // The root sits at the given origin with a height of 50. The children below are measured from
  // the root, so the sidebar button is at 12 although the bar starts at 240.
  EXPECT_EQ(bar.root->frame(), (NSRect{240, 0, 1140, 50}));
  EXPECT_EQ(bar.sidebar_button->frame(), (NSRect{12, 10, 30, 30}));
  EXPECT_EQ(bar.reload_button->frame(), (NSRect{106, 10, 28, 30}));
  // The right-hand controls are placed from the right edge inwards: 1140 - 12 - 78 = 1050 for the
  // Agent button, then 6 pt gaps give 1050 - 6 - 30 = 1014, 1014 - 6 - 30 = 978 and 978 - 6 - 96 =
  // 876.
  EXPECT_EQ(bar.agent_button->frame(), (NSRect{1050, 10, 78, 30}));
  EXPECT_EQ(bar.new_tab_button->frame(), (NSRect{1014, 10, 30, 30}));
  EXPECT_EQ(bar.split_button->frame(), (NSRect{978, 10, 30, 30}));
  EXPECT_EQ(bar.shield_button->frame(), (NSRect{876, 10, 96, 30}));
  // Box from e + 132 to 10 pt before the Shield pill.
  EXPECT_EQ(bar.omnibar_box->frame(), (NSRect{144, 10, 722, 30}));
  // The field gives up 90 pt of the box: 32 before it and 58 after it, so 722 - 90 = 632. The
  // bookmark button follows the box's right edge instead, at 722 - 28 = 694.
  EXPECT_EQ(bar.omnibar_field->frame(), (NSRect{32, 6, 632, 17}));
  EXPECT_EQ(bar.bookmark_button->frame(), (NSRect{694, 3, 24, 24}));

  // Top: no toolbar "+" and the 12-pt inset; right: room for the traffic lights.
  bar.layout(false, SidebarPosition::Top, 0, 40, 1380);
  EXPECT_TRUE(bar.new_tab_button->is_hidden());
  EXPECT_EQ(bar.sidebar_button->frame().x, 12);
  // With the new-tab button gone its slot closes up: the Agent button is at 1380 - 90 = 1290 and
  // the split button directly beside it at 1290 - 6 - 30 = 1254.
  EXPECT_EQ(bar.split_button->frame(), (NSRect{1254, 10, 30, 30}));
  bar.layout(true, SidebarPosition::Right, 0, 0, 1140);
  EXPECT_EQ(bar.sidebar_button->frame().x, 78);
  EXPECT_FALSE(bar.new_tab_button->is_hidden());
  bar.layout(false, SidebarPosition::Left, 0, 0, 1380);
  // A left sidebar that is not showing leaves the bar at the window's left edge, so the inset is
  // 78 here too, against 12 when the sidebar is visible.
  EXPECT_EQ(bar.sidebar_button->frame().x, 78);
  // A refresh lays out again with the remembered sidebar flag and the current frame.
  ToolbarInputs in;
  in.url = "ob://newtab";
  in.sidebar_position = SidebarPosition::Top;
  bar.refresh(kPalette, in);
  // The refresh changes the position to Top but must not reset the flag given to the last layout()
  // call, which was false.
  EXPECT_FALSE(bar.sidebar_visible);
  EXPECT_EQ(bar.root->frame(), (NSRect{0, 0, 1380, 50}));
  EXPECT_EQ(bar.sidebar_button->frame().x, 12);
}

// Goes through three positions and five widths with all the optional controls on, then checks the
// floors of the address box and the Agent button, and last that the optional controls leave the
// row again.
TEST_F(ToolbarViewTest, NarrowToolbarPacksEveryControlAndTheOmnibarKeepsItsMinimum) {
  // A private window with zoom, downloads in progress, media and an update all showing.
  ToolbarInputs in = page("https://example.com/a");
  in.is_private = true;
  in.zoom_percent = 125;
  in.media_active = true;
  in.download_pill = DownloadPill{"42%", "Downloading a.zip: 42%", true};
  in.update_pill = UpdatePill{"Update 2.4.1 available", "Install", false};
  // Lists the controls from the right edge inwards, so neighbours in the vector are neighbours on
  // screen. The new-tab button is left out because the Top position hides it; the gap check allows
  // for it instead.
  const auto packed_right_to_left = [&] {
    return std::vector<const NSView*>{bar.agent_button.get(), bar.update_button.get(),
                                      bar.split_button.get(), bar.shield_button.get(),
                                      bar.media_button.get(), bar.downloads_button.get(),
                                      bar.zoom_button.get(),  bar.private_badge.get()};
  };
  for (SidebarPosition position :
       {SidebarPosition::Left, SidebarPosition::Top, SidebarPosition::Right}) {
    for (double width : {560.0, 640.0, 880.0, 1140.0, 1380.0}) {
      SCOPED_TRACE(::testing::Message() << "position " << int(position) << " width " << width);
      in.sidebar_position = position;
      bar.layout(true, position, 0, 0, width);
      // layout() sets the width for this round, while the refresh applies the pills and packs
      // again at that width. The frames checked below are the ones the refresh leaves.
      bar.refresh(kPalette, in);
      // Each packed control shows, 6 pt left of the one before it, whatever the width.
      const auto packed = packed_right_to_left();
      for (std::size_t i = 0; i + 1 < packed.size(); ++i) {
        const NSView* right = packed[i];
        const NSView* left = packed[i + 1];
        EXPECT_FALSE(left->is_hidden()) << testing::short_class_name(*left);
        // Index 1 pairs the update pill with the split button, and the new-tab button stands
        // between these two. Outside the Top position the distance is therefore 6 + 30 + 6 = 42
        // instead of 6.
        const bool new_tab_between = position != SidebarPosition::Top && i == 1;
        const double gap = new_tab_between ? 6 + 30 + 6 : 6;
        EXPECT_EQ(left->frame().max_x() + gap, right->frame().x)
            << to_string(left->frame()) << " / " << to_string(right->frame());
      }
      const double e = position == SidebarPosition::Right ? 78 : 12;
      // The private badge is the leftmost packed control, so the box may reach to 10 pt before it.
      // At a width of 560 the room is negative and the 160 pt minimum applies, letting the box
      // overlap the controls.
      const double room = bar.private_badge->frame().x - 10 - (e + 132);
      EXPECT_EQ(bar.omnibar_box->frame(), (NSRect{e + 132, 10, std::max(room, 160.0), 30}));
      // The suggestion list hangs under the box and is as wide as the box.
      EXPECT_EQ(bar.suggestions_anchor().width, bar.omnibar_box->frame().width);
    }
  }
  // The minimum window with the widest sidebar: the Agent button stops at e + 286 and the box
  // keeps 160 pt, running under the packed controls instead of any of them going.
  bar.layout(true, SidebarPosition::Left, 320, 0, 560);
  // 560 - 12 - 78 = 470 is still above the floor of 12 + 286 = 298, so the right edge decides
  // here.
  EXPECT_EQ(bar.agent_button->frame(), (NSRect{470, 10, 78, 30}));
  // The 152 pt update pill is still in the row: 470 - 6 - 152 = 312, new tab 276, split 240, and
  // 240 - 6 - 96 = 138. That is left of the box's start at 144, so the two overlap.
  EXPECT_EQ(bar.shield_button->frame(), (NSRect{138, 10, 96, 30}));
  EXPECT_EQ(bar.omnibar_box->frame(), (NSRect{144, 10, 160, 30}));
  EXPECT_EQ(bar.omnibar_field->frame(), (NSRect{32, 6, 70, 17}));
  EXPECT_EQ(bar.bookmark_button->frame(), (NSRect{132, 3, 24, 24}));
  // The anchor is in the coordinates of the bar's parent: 320 for the bar plus 144 for the box.
  EXPECT_EQ(bar.suggestions_anchor(), (NSRect{464, 10 + 30, 160, 30}));
  // Below that the Agent button keeps its floor.
  bar.layout(true, SidebarPosition::Left, 0, 0, 300);
  // Measured from the right edge the button would land at 300 - 90 = 210, so the floor of 298
  // takes over and the button runs past the bar's width.
  EXPECT_EQ(bar.agent_button->frame().x, 12 + 286);

  // Controls a refresh no longer asks for leave no gap; a narrow layout keeps what is asked for.
  in.zoom_percent = 100;
  in.media_active = false;
  in.download_pill.reset();
  in.update_pill.reset();
  in.is_private = false;
  in.sidebar_position = SidebarPosition::Left;
  bar.layout(true, SidebarPosition::Left, 0, 0, 1140);
  // The layout() call above still ran with the old pills. This refresh takes them away and has to
  // close the gaps by itself, with no further layout() call.
  bar.refresh(kPalette, in);
  // The casts give the braced list a single element type; the loop could not deduce one from
  // pointers to different view classes.
  for (const NSView* view :
       {(const NSView*)bar.zoom_button.get(), (const NSView*)bar.media_button.get(),
        (const NSView*)bar.downloads_button.get(), (const NSView*)bar.update_button.get(),
        (const NSView*)bar.private_badge.get()}) {
    EXPECT_TRUE(view->is_hidden()) << testing::short_class_name(*view);
  }
  EXPECT_EQ(bar.new_tab_button->frame(), (NSRect{1014, 10, 30, 30}));
  // The same box as in the first test at this width, so the hidden controls take up no room at
  // all.
  EXPECT_EQ(bar.omnibar_box->frame(), (NSRect{144, 10, 722, 30}));
}

TEST_F(ToolbarViewTest, OmnibarTextPlaceholderAndEditing) {
  struct Case {
    std::string url;
    bool full;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"https://www.example.com/path?q=1", false, "example.com"},
      {"https://www.example.com/path?q=1", true, "https://www.example.com/path?q=1"},
      // An address without a host still shows in full.
      {"file:///Users/me/notes.html", false, "file:///Users/me/notes.html"},
      {"http://localhost:8080/x", false, "localhost:8080"},
  };
  for (const Case& c : cases) {
    ToolbarInputs in = page(c.url);
    in.show_full_url = c.full;
    bar.refresh(kPalette, in);
    EXPECT_EQ(bar.omnibar_field->string_value(), c.shown) << c.url;
  }
  ToolbarInputs newtab;
  newtab.url = "ob://newtab";
  bar.refresh(kPalette, newtab);
  // The field still held "localhost:8080" from the last case, so an empty string here means the
  // refresh cleared it.
  EXPECT_EQ(bar.omnibar_field->string_value(), "");

  // The placeholder names the configured engine.
  EXPECT_EQ(bar.omnibar_field->placeholder_string, "Search Google or enter URL (Cmd+L)");
  newtab.search_engine = SearchEngine::DuckDuckGo;
  bar.refresh(kPalette, newtab);
  EXPECT_EQ(bar.omnibar_field->placeholder_string, "Search DuckDuckGo or enter URL (Cmd+L)");

  // While the user types, page events leave the text alone.
  bar.omnibar_field->set_string_value("typed text");
  ToolbarInputs editing = page("https://example.com/");
  // This flag alone holds the text back: the inputs carry a different address, which would
  // otherwise replace what was typed.
  editing.omnibar_editing = true;
  bar.refresh(kPalette, editing);
  EXPECT_EQ(bar.omnibar_field->string_value(), "typed text");
}

TEST_F(ToolbarViewTest, SecurityIconNavigationAndBookmarkState) {
  struct Case {
    std::string url;
    std::string symbol;
    std::string tooltip;
  };
  for (const Case& c : std::vector<Case>{
           {"https://a.test/", "lock.fill", "Secure connection (HTTPS) - Click for Site Info"},
           {"http://", "exclamationmark.triangle", "Not secure (HTTP) - Click for Site Info"},
           {"HTTPS://a.test/", "globe", "Internal page"},
           {"ob://newtab", "globe", "Internal page"}}) {
    bar.refresh(kPalette, page(c.url));
    // Fatal on purpose, since the next line dereferences the image.
    ASSERT_TRUE(bar.site_info_button->image) << c.url;
    EXPECT_EQ(bar.site_info_button->image->symbol_name, c.symbol) << c.url;
    EXPECT_EQ(bar.site_info_button->tool_tip, c.tooltip) << c.url;
  }

  ToolbarInputs in = page("https://a.test/");
  in.can_go_back = true;
  in.bookmarked = true;
  in.loading = true;
  bar.refresh(kPalette, in);
  EXPECT_TRUE(bar.back_button->enabled);
  EXPECT_FALSE(bar.forward_button->enabled);
  EXPECT_EQ(bar.forward_button->content_tint_color, ns_color(kPalette.text_secondary, 0.4));
  EXPECT_EQ(bar.bookmark_button->image->symbol_name, "star.fill");
  // While a page loads, the reload button doubles as the stop button, so its icon and tooltip must
  // change together.
  EXPECT_EQ(bar.reload_button->image->symbol_name, "xmark");
  EXPECT_EQ(bar.reload_button->tool_tip, "Stop Loading");

  ToolbarInputs internal;
  // The view can point straight at a literal, which lives as long as the program, so page() is not
  // needed to keep it. Unlike page(), this leaves trackable at its default.
  internal.url = "ob://newtab";
  bar.refresh(kPalette, internal);
  EXPECT_FALSE(bar.reader_button->enabled);
  EXPECT_FALSE(bar.bookmark_button->enabled);
  EXPECT_EQ(bar.reader_button->content_tint_color, ns_color(kPalette.text_secondary, 0.35));
}

TEST_F(ToolbarViewTest, PillsZoomAndAgent) {
  ToolbarInputs in = page("https://a.test/");
  bar.refresh(kPalette, in);
  EXPECT_TRUE(bar.zoom_button->is_hidden());
  EXPECT_EQ(bar.shield_label->string_value(), "0 blocked");

  in.zoom_percent = 110;
  in.blocked_count = 7;
  in.update_pill = UpdatePill{"Update ready 2.0.0 x", "Restart", true};  // 20 bytes
  in.agent_drawer_open = true;
  bar.layout(true, SidebarPosition::Left, 240, 0, 1140);
  bar.refresh(kPalette, in);
  EXPECT_FALSE(bar.zoom_button->is_hidden());
  EXPECT_EQ(bar.zoom_button->title, "110%");
  EXPECT_EQ(bar.shield_label->string_value(), "7 blocked");
  // The pill has a width limit: this 20-byte label gives 152, and so does the 22-byte one in the
  // narrow-window test. The short "Check" below gives 104.
  EXPECT_EQ(bar.update_pill_width, 152);
  EXPECT_EQ(bar.update_button->frame().width, 152);
  EXPECT_EQ(bar.update_icon->image->symbol_name, "arrow.triangle.2.circlepath");
  EXPECT_EQ(bar.update_label->text_color, ns_color(kPalette.text_on_accent, 1));
  EXPECT_EQ(bar.agent_button->content_tint_color, ns_color(kPalette.accent, 1));

  in.update_pill = UpdatePill{"Check", "", false};
  in.site_whitelisted = true;
  in.ai_enabled = false;
  bar.refresh(kPalette, in);
  EXPECT_EQ(bar.update_pill_width, 104);
  EXPECT_EQ(bar.shield_label->string_value(), "Site Off");
  EXPECT_EQ(bar.shield_label->text_color, ns_color(kPalette.accent, 1));
  EXPECT_EQ(bar.shield_button->layer()->border_color,
            ns_color(kPalette.accent_border, 0.9).cg_color());
  // The drawer flag is still set from the step above, so switched-off AI decides the title even
  // with the drawer open.
  EXPECT_EQ(bar.agent_button->title, "AI Off");

  in.shield_enabled = false;
  bar.refresh(kPalette, in);
  // The site is still whitelisted, so this also fixes the precedence: a shield that is off
  // altogether hides the per-site "Site Off" text.
  EXPECT_EQ(bar.shield_label->string_value(), "Shield off");
  EXPECT_EQ(bar.shield_icon->content_tint_color, ns_color(kPalette.text_secondary, 0.6));
}

TEST_F(ToolbarViewTest, LoadingBarAndOmnibarHitArea) {
  // The hit test takes window coordinates, so the bar has to be in a window for window_point() to
  // give a meaningful position.
  auto window = testing::make_key_window({1380, 860});
  window->content_view()->add_subview(bar.root);
  bar.layout(true, SidebarPosition::Left, 240, 0, 1140);

  bar.update_loading_progress(kPalette, true, 0);
  EXPECT_FALSE(bar.loading_bar->is_hidden());
  // Progress 0 still draws 12% of the width, 136.8 of 1140 pt, so a load that has just begun is
  // visible. The 250 below is held to the full width.
  EXPECT_NEAR(bar.loading_bar->frame().width, 1140 * 0.12, 1e-9);
  bar.update_loading_progress(kPalette, true, 250);
  EXPECT_EQ(bar.loading_bar->frame().width, 1140);
  bar.update_loading_progress(kPalette, false, 50);
  EXPECT_TRUE(bar.loading_bar->is_hidden());

  EXPECT_TRUE(bar.hit_test_omnibar_text_area(testing::window_point(*bar.omnibar_field)));
  EXPECT_FALSE(bar.hit_test_omnibar_text_area(testing::window_point(*bar.bookmark_button)));
  EXPECT_FALSE(bar.hit_test_omnibar_text_area(testing::window_point(*bar.back_button)));
  bar.omnibar_box->set_hidden(true);
  // The same point counted as a hit before the box was hidden, so the box's visibility is part of
  // the test. The anchor below is still worked out while the box is hidden.
  EXPECT_FALSE(bar.hit_test_omnibar_text_area(testing::window_point(*bar.omnibar_field)));

  EXPECT_EQ(bar.suggestions_anchor(), (NSRect{240 + 144, 40, 722, 30}));
}

TEST_F(ToolbarViewTest, LayoutMenuFollowsThePosition) {
  ToolbarInputs in;
  in.url = "ob://newtab";
  in.sidebar_position = SidebarPosition::Right;
  bar.refresh(kPalette, in);
  // The sidebar button carries the bar's own menu object, so the item states checked through
  // layout_menu are those a right click shows.
  ASSERT_EQ(bar.sidebar_button->menu, bar.layout_menu);
  ASSERT_EQ(bar.layout_menu->items().size(), 3u);
  // The tick sits on the item whose tag stands for the current position, here 2 for Right, and tag
  // 0 must not keep one.
  EXPECT_EQ(bar.layout_menu->item_with_tag(2)->state, NSControlStateValueOn);
  EXPECT_EQ(bar.layout_menu->item_with_tag(0)->state, NSControlStateValueOff);
  EXPECT_FALSE(bar.layout_menu->autoenables_items);
  EXPECT_EQ(bar.sidebar_button->image->symbol_name, "sidebar.right");
  EXPECT_EQ(bar.sidebar_button->tool_tip,
            "Toggle Right Sidebar (Cmd+\\) - Right-click to switch layout");
}

}  // namespace
}  // namespace orbitnest::mac::toolbar
