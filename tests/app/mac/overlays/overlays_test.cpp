#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mac/overlays/find_bar_view.h"
#include "app/mac/overlays/hover_status_bar_view.h"
#include "app/mac/overlays/peek_overlay_view.h"
#include "app/mac/overlays/status_toast_view.h"
#include "app/mac/overlays/swipe_indicator_view.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::overlays {
namespace {

using namespace appkit;
using theme::ns_color;
using theme::ThemeMode;

const theme::Palette& kPalette = theme::Palette::dark();

class Overlays : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = testing::make_key_window({1380, 860});
    content = window->content_view();
  }
  // Where a panel sits, in the browser window's flipped content coordinates.
  NSRect placed(const NSWindow& panel) const {
    const NSRect in_window = {panel.frame().x - window->frame().x,
                              panel.frame().y - window->frame().y, panel.frame().width,
                              panel.frame().height};
    return content->convert_rect_from_view(in_window, nullptr);
  }
  bool attached(const NSWindow& panel) const {
    return panel.parent_window() == window.get() && panel.is_visible();
  }
  Ref<NSWindow> window;
  NSView* content = nullptr;
};

TEST_F(Overlays, FindBarSizesToThePageAndCounts) {
  auto target = std::make_shared<NSObject>();
  auto delegate = std::make_shared<NSObject>();
  FindBarView bar(target, delegate, kPalette);
  EXPECT_EQ(bar.field->placeholder_string, "Find in page...");
  EXPECT_EQ(bar.field->action, "findNextAction:");
  EXPECT_FALSE(bar.window->is_visible());
  EXPECT_TRUE(bar.window->can_become_key_window());

  bar.attach_and_position(*window, *content, true, ThemeMode::Dark, 100, 90, 300);
  EXPECT_TRUE(attached(*bar.window));
  EXPECT_EQ(bar.root->frame().width, 284);
  EXPECT_EQ(bar.field_box->frame().width, 134);
  EXPECT_EQ(bar.close_button->frame(), (NSRect{252, 7, 26, 26}));
  // Never nearer than 8 pt to the page's left edge.
  EXPECT_EQ(placed(*bar.window), (NSRect{108, 102, 284, 40}));
  EXPECT_FALSE(bar.window->is_key_window());

  bar.attach_and_position(*window, *content, true, ThemeMode::Dark, 240, 50, 1140);
  EXPECT_EQ(placed(*bar.window), (NSRect{240 + 1140 - 324 - 12, 62, 324, 40}));

  bar.refresh(kPalette, 0, 0, false);
  EXPECT_EQ(bar.counter->string_value(), "");
  bar.refresh(kPalette, 2, 5, true);
  EXPECT_EQ(bar.counter->string_value(), "2 / 5");
  EXPECT_EQ(bar.counter->text_color, ns_color(kPalette.text_secondary, 1));
  bar.refresh(kPalette, 0, 0, true);
  EXPECT_EQ(bar.counter->string_value(), "0 / 0");
  EXPECT_EQ(bar.counter->text_color, ns_color(kPalette.danger, 1));

  bar.attach_and_position(*window, *content, false, ThemeMode::Dark, 0, 0, 300);
  EXPECT_FALSE(bar.window->is_visible());
  EXPECT_EQ(bar.window->parent_window(), nullptr);
}

TEST_F(Overlays, ToastSizesToItsTextAndHides) {
  StatusToastView toast(kPalette);
  EXPECT_TRUE(toast.window->ignores_mouse_events);
  const NSRect viewport{240, 50, 1000, 700};
  toast.show(*window, *content, std::string(60, 'x'), ThemeMode::Dark, kPalette, viewport);
  EXPECT_EQ(toast.root->frame().width, 380);
  EXPECT_EQ(placed(*toast.window), (NSRect{240 + 1000 - 380 - 12, 50 + 700 - 38, 380, 28}));
  toast.show(*window, *content, std::string("  Saved  "), ThemeMode::Dark, kPalette, viewport);
  EXPECT_EQ(toast.root->frame().width, 120);
  EXPECT_EQ(toast.label->string_value(), "Saved");
  // Characters, not bytes: five two-byte letters are as wide as five ASCII letters.
  toast.show(*window, *content, std::string("ÄÖÜäöÄÖÜäöÄÖÜäöÄÖÜäö"), ThemeMode::Dark, kPalette,
             viewport);
  EXPECT_DOUBLE_EQ(toast.root->frame().width, 20 * 6.8 + 24);
  EXPECT_TRUE(attached(*toast.window));

  for (auto [text, area] : std::vector<std::pair<std::optional<std::string>, NSRect>>{
           {std::nullopt, viewport},
           {"   ", viewport},
           {"ok", NSRect{0, 0, 179, 400}},
           {"ok", NSRect{0, 0, 400, 59}}}) {
    toast.show(*window, *content, std::string("shown"), ThemeMode::Dark, kPalette, viewport);
    ASSERT_TRUE(toast.window->is_visible());
    toast.show(*window, *content, text, ThemeMode::Dark, kPalette, area);
    EXPECT_FALSE(toast.window->is_visible());
    EXPECT_EQ(toast.window->parent_window(), nullptr);
  }
}

TEST_F(Overlays, HoverBoxSplitsHostAndPath) {
  HoverStatusBarView hover(kPalette);
  const NSRect viewport{240, 50, 1140, 810};
  hover.show_url(*window, *content, "https://example.com/docs/page?x=1", ThemeMode::Dark, kPalette,
                 viewport);
  EXPECT_TRUE(attached(*hover.window));
  EXPECT_EQ(hover.host_label->string_value(), "https://example.com");
  EXPECT_EQ(hover.path_label->string_value(), "/docs/page?x=1");
  EXPECT_FALSE(hover.path_label->is_hidden());
  EXPECT_EQ(placed(*hover.window).x, 248);
  EXPECT_EQ(placed(*hover.window).y, 50 + 810 - 32);

  // A bare host: no path label, and the head takes the whole inner width.
  hover.show_url(*window, *content, "https://example.com", ThemeMode::Dark, kPalette, viewport);
  EXPECT_TRUE(hover.path_label->is_hidden());
  EXPECT_EQ(hover.host_label->frame().width, hover.root->frame().width - 16);

  // A punycode host is framed and written in the danger colour.
  hover.show_url(*window, *content, "https://xn--pple-43d.com/login", ThemeMode::Dark, kPalette,
                 viewport);
  EXPECT_EQ(hover.root->layer()->border_color, ns_color(kPalette.danger, 1).cg_color());
  EXPECT_EQ(hover.host_label->text_color, ns_color(kPalette.danger, 1));

  for (std::string url : {"", "ob://newtab", "ABOUT:blank", "data:text/html,x"}) {
    hover.show_url(*window, *content, "https://example.com", ThemeMode::Dark, kPalette, viewport);
    hover.show_url(*window, *content, url, ThemeMode::Dark, kPalette, viewport);
    EXPECT_FALSE(hover.window->is_visible()) << url;
  }
  hover.show_url(*window, *content, "https://example.com", ThemeMode::Dark, kPalette,
                 NSRect{0, 0, 159, 400});
  EXPECT_FALSE(hover.window->is_visible());
}

TEST_F(Overlays, PeekPanelCentresOverThePage) {
  auto target = std::make_shared<NSObject>();
  PeekOverlayView peek(target, kPalette);
  EXPECT_EQ(peek.title_label->string_value(), "Link Peek");
  peek.attach_and_position(*window, *content, true, "https://example.com/a", ThemeMode::Dark,
                           kPalette, NSRect{100, 60, 400, 300});
  // The 440 × 320 minimum does not fit: the viewport less 24 pt, 12-pt margins.
  EXPECT_EQ(peek.root->frame(), (NSRect{0, 0, 376, 276}));
  EXPECT_EQ(placed(*peek.window), (NSRect{112, 72, 376, 276}));
  EXPECT_EQ(peek.title_label->string_value(), "https://example.com/a");
  EXPECT_EQ(peek.page_area->frame(), (NSRect{0, 43, 376, 233}));
  EXPECT_EQ(peek.close_button->frame().x, 376 - 36);

  peek.attach_and_position(*window, *content, true, "u", ThemeMode::Dark, kPalette,
                           NSRect{240, 50, 1140, 810});
  EXPECT_DOUBLE_EQ(peek.root->frame().width, 1140 * 0.84);
  EXPECT_DOUBLE_EQ(peek.root->frame().height, 810 * 0.86);
  peek.attach_and_position(*window, *content, false, "u", ThemeMode::Dark, kPalette,
                           NSRect{240, 50, 1140, 810});
  EXPECT_FALSE(peek.window->is_visible());
}

TEST_F(Overlays, SwipeIndicatorFollowsProgress) {
  SwipeIndicatorView swipe(kPalette);
  const NSRect viewport{240, 50, 1140, 810};
  swipe.show(*window, *content, true, kPalette, ThemeMode::Dark, viewport, 1.0);
  EXPECT_EQ(placed(*swipe.window), (NSRect{240 + 28, 50 + (810 - 44) / 2.0, 44, 44}));
  EXPECT_EQ(swipe.root->layer()->border_color, ns_color(kPalette.accent_border, 1).cg_color());
  EXPECT_EQ(swipe.icon->content_tint_color, ns_color(kPalette.accent, 1));
  swipe.show(*window, *content, false, kPalette, ThemeMode::Dark, viewport, -3);
  EXPECT_EQ(placed(*swipe.window).x, 240 + 1140 - 44 - 12);
  EXPECT_EQ(swipe.icon->image->symbol_name, "chevron.right");
  EXPECT_EQ(swipe.icon->content_tint_color, ns_color(kPalette.text_primary, 0.5));
  swipe.hide(*window);
  EXPECT_FALSE(swipe.window->is_visible());
}

}  // namespace
}  // namespace orbitnest::mac::overlays
