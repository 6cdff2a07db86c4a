/*
 * Builds each view, button and window the factories offer and reads its properties back, along
 * with two small composites: a badge that centres its label, and the header, address line and web
 * area of a popup window. Most tests are one-shot, since a factory result is complete when it
 * returns. The popup chrome keeps state: create lays it out for the given frame, relayout works
 * the frames out again from the window's current content size, and update_url changes text, symbol
 * and tints together. Badge and popup frames are in flipped coordinates, so y counts down from the
 * top.
 */
#include "app/mac/window/factories.h"

#include <gtest/gtest.h>

#include "app/mac/window/centered_badge.h"
#include "app/mac/window/popup_window_chrome.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::window {
namespace {

using namespace appkit;
using theme::ns_color;
using theme::ThemeMode;

class Factories : public testing::AppKitTest {};

TEST_F(Factories, LabelsDividersScrollViewsAndContainers) {
  auto label = make_label({1, 2, 3, 4}, "Text", 0x1A1B1D, true, 12);
  EXPECT_EQ(label->frame(), (NSRect{1, 2, 3, 4}));
  EXPECT_EQ(label->string_value(), "Text");
  // The boolean picks the weight: true gives semibold here, false gives regular in the 11 pt label
  // below.
  EXPECT_EQ(label->font, NSFont::system_font(12, NSFontWeight::semibold));
  EXPECT_EQ(label->text_color, ns_color(0x1A1B1D, 1));
  // NSTextField is an editable input by default, so a label has to turn all four of these off.
  EXPECT_FALSE(label->editable || label->selectable || label->bezeled || label->draws_background);
  EXPECT_EQ(make_label({}, "", 0, false, 11)->font, NSFont::system_font(11, NSFontWeight::regular));

  auto divider = make_divider({0, 33, 100, 1}, 0xD4D1C8);
  EXPECT_EQ(divider->layer()->background_color, ns_color(0xD4D1C8, 1).cg_color());
  EXPECT_EQ(divider->layer()->corner_radius, 0.0);

  auto scroll = make_scroll_view({0, 0, 100, 100});
  // Without a background of its own, the scroll view lets the colour of the view behind it show
  // through.
  EXPECT_FALSE(scroll->draws_background);
  EXPECT_TRUE(scroll->has_vertical_scroller);
  EXPECT_FALSE(scroll->has_horizontal_scroller);
  EXPECT_TRUE(scroll->autohides_scrollers);

  auto container = make_web_container({0, 34, 100, 100}, theme::Palette::dark());
  // 18 is width-sizable (2) plus height-sizable (16): the container grows with its superview in
  // both directions.
  EXPECT_EQ(container->autoresizing_mask, 18u);
  EXPECT_EQ(container->layer()->background_color, ns_color(0x121314, 1).cg_color());

  auto spinner = make_loading_spinner({0, 0, 16, 16});
  EXPECT_EQ(spinner->style, NSProgressIndicatorStyle::spinning);
  EXPECT_EQ(spinner->control_size, NSControlSize::mini);
  EXPECT_TRUE(spinner->indeterminate);
  EXPECT_TRUE(spinner->is_animating());
  spinner->stop_animation();
  EXPECT_FALSE(spinner->is_showing());  // hidden when stopped
}

TEST_F(Factories, ButtonsWithTitlesAndSymbols) {
  auto target = std::make_shared<NSObject>();
  auto button = make_hover_button({0, 0, 60, 24}, "Open", target, "openAction:", 5, 0x9C4218, 12);
  EXPECT_EQ(button->title, "Open");
  EXPECT_EQ(button->font, NSFont::system_font(12, NSFontWeight::medium));
  EXPECT_EQ(button->content_tint_color, ns_color(0x9C4218, 1));
  EXPECT_EQ(button->alignment, NSTextAlignment::center);
  EXPECT_EQ(button->tag(), 5);
  EXPECT_EQ(button->target(), target);
  EXPECT_EQ(button->action, "openAction:");

  auto symbol = make_symbol_button({0, 0, 28, 28}, "sidebar.left", "Side", target, "toggleAction:",
                                   0, 13, NSFontWeight::semibold, 0x50545C);
  EXPECT_EQ(symbol->title, "");
  ASSERT_NE(symbol->image, nullptr);
  EXPECT_EQ(symbol->image->symbol_name, "sidebar.left");
  EXPECT_EQ(symbol->image->symbol_configuration,
            (NSImageSymbolConfiguration{13, NSFontWeight::semibold, NSImageSymbolScale::medium}));
  // A template image is drawn in the tint colour; without this the content_tint_color checked
  // below would not reach the symbol.
  EXPECT_TRUE(symbol->image->is_template);
  EXPECT_EQ(symbol->image_position, NSCellImagePosition::image_only);
  EXPECT_EQ(symbol->content_tint_color, ns_color(0x50545C, 1));

  // An unknown symbol name must not leave an empty button: the label text, unused while the image
  // exists, becomes the title, in medium weight at the symbol's point size. The tint is the same
  // either way.
  auto missing = make_symbol_button({0, 0, 28, 28}, "no.such.symbol", "Side", target,
                                    "toggleAction:", 0, 13, NSFontWeight::semibold, 0x50545C);
  EXPECT_EQ(missing->title, "Side");
  EXPECT_EQ(missing->image, nullptr);
  EXPECT_EQ(missing->image_position, NSCellImagePosition::no_image);
  EXPECT_EQ(missing->font, NSFont::system_font(13, NSFontWeight::medium));
  EXPECT_EQ(missing->content_tint_color, ns_color(0x50545C, 1));

  // An image view has no text to fall back on, so an unknown symbol still yields a view, only with
  // a null image.
  EXPECT_EQ(make_symbol_image_view({}, "no.such.symbol", 0, 11, NSFontWeight::regular)->image, nullptr);
  auto image_view = make_symbol_image_view({}, "globe", 0xA8ADB5, 11, NSFontWeight::regular);
  EXPECT_EQ(image_view->image->symbol_name, "globe");
  EXPECT_EQ(image_view->image_alignment, NSImageAlignment::center);
  EXPECT_EQ(sf_symbol("globe", NSImageSymbolScale::small, 9, NSFontWeight::regular)->symbol_configuration->scale,
            NSImageSymbolScale::small);
}

TEST_F(Factories, TruncateTitle) {
  // `max` counts characters, not bytes: "été" takes five bytes in UTF-8 and still fits a limit of
  // 3. A longer text keeps max - 1 characters plus the ellipsis, so "abcdef" at 4 becomes "abc…".
  // Blanks are trimmed before measuring, and a title with nothing left becomes "New Tab" whatever
  // the limit, even 0. A limit of 0 on real text leaves the ellipsis alone.
  struct Case {
    const char* text;
    std::size_t max;
    const char* want;
  };
  const Case cases[] = {
      {"   ", 10, "New Tab"},   {"", 0, "New Tab"},        {"abcdef", 4, "abc\u2026"},
      {"abcd", 4, "abcd"},     {"  abcd  ", 4, "abcd"},   {"\u00e9t\u00e9s", 3, "\u00e9t\u2026"},
      {"\u00e9t\u00e9", 3, "\u00e9t\u00e9"}, {"abc", 0, "\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(truncate_title(c.text, c.max), c.want);
  }
}

TEST_F(Factories, MainWindow) {
  auto window = create_main_window(ThemeMode::Dark);
  // 0x800F is titled, closable, miniaturizable and resizable (the low four bits) plus full-size
  // content view (0x8000), which lets the content reach under the transparent title bar.
  EXPECT_EQ(window->style_mask, 0x800Fu);
  EXPECT_EQ(window->content_view()->frame().size(), (NSSize{1380, 860}));
  EXPECT_EQ(window->min_size, (NSSize{880, 580}));
  EXPECT_TRUE(window->titlebar_appears_transparent);
  EXPECT_EQ(window->title_visibility, NSWindowTitleHidden);
  EXPECT_EQ(window->title, "orbitnest");
  // The window is held by a shared reference, so AppKit must not release it a second time on
  // close.
  EXPECT_FALSE(window->released_when_closed);
  EXPECT_EQ(window->backing, NSBackingStoreBuffered);
  const NSRect screen = NSScreen::main_screen().visible_frame;
  // Only the horizontal centring is checked: the middle of the frame has to fall on the middle of
  // the visible screen width.
  EXPECT_EQ(window->frame().x + window->frame().width / 2, screen.width / 2);
  EXPECT_EQ(window->appearance, NSAppearance::named(NSAppearanceNameDarkAqua));
  EXPECT_EQ(window->background_color, theme::window_background_color(ThemeMode::Dark));
  EXPECT_FALSE(window->is_visible());  // the caller places and shows it
  // The System mode sets no appearance at all, so the window inherits the system's instead of
  // being pinned to light or dark.
  EXPECT_EQ(create_main_window(ThemeMode::System)->appearance, std::nullopt);
}

TEST_F(Factories, CenteredBadgeCentresItsLabel) {
  auto badge = CenteredBadge::create({0, 0, 60, 20}, "42", true, 0xA8ADB5, 11);
  EXPECT_TRUE(badge.view->is_flipped());
  ASSERT_EQ(badge.view->subviews().size(), 1u);
  // The label is inset by 6 on both sides, hence 60 - 12 = 48 wide.
  EXPECT_EQ(badge.label->frame(), (NSRect{6, 2, 48, 15}));  // h = ceil(14.5), y = floor(5 / 2)
  EXPECT_EQ(badge.label->font, NSFont::monospaced_system_font(11, NSFontWeight::regular));
  EXPECT_EQ(badge.label->alignment, NSTextAlignment::center);
  // Width-sizable only: the label stretches with the badge, while its height stays fixed.
  EXPECT_EQ(badge.label->autoresizing_mask, 2u);
  EXPECT_TRUE(badge.label->uses_single_line_mode);
  EXPECT_EQ(badge.label->line_break_mode, NSLineBreakMode::by_truncating_tail);
  EXPECT_EQ(badge.label->maximum_number_of_lines, 1);

  auto narrow = CenteredBadge::create({0, 0, 30, 10}, "x", false, 0, 11);
  // Both floors apply in this small badge: 30 - 12 = 18 is raised to a width of 20, and the
  // negative y from (10 - 15) / 2 is raised to 0, so the label overhangs the bottom rather than
  // the top.
  EXPECT_EQ(narrow.label->frame(), (NSRect{6, 0, 20, 15}));
  EXPECT_EQ(narrow.label->font, NSFont::system_font(11, NSFontWeight::medium));
}

TEST_F(Factories, PopupChromeLayout) {
  auto chrome = PopupWindowChrome::create({100, 100, 500, 400}, ThemeMode::Light, "https://example.com/");
  EXPECT_EQ(chrome.window->style_mask, 15u);
  EXPECT_EQ(chrome.window->min_size, (NSSize{360, 380}));
  EXPECT_EQ(chrome.window->title, "orbitnest");
  EXPECT_EQ(chrome.window->content_view(), chrome.root.get());
  // The address starts at 32, right of the symbol, and ends 12 before the edge: 500 - 32 - 12 =
  // 456. The divider takes the last point of the 34 pt header, and the web area gets the remaining
  // 400 - 34 = 366.
  EXPECT_EQ(testing::dump_view_tree(*chrome.root),
            "ObFlippedView (0, 0, 500, 400)\n"
            "  ObFlippedView (0, 0, 500, 34) fill=#ECEAE4\n"
            "    NSImageView (12, 10, 14, 14) symbol=lock.fill\n"
            "    NSTextField (32, 9, 456, 15) \"https://example.com/\"\n"
            "    NSView (0, 33, 500, 1) fill=#D4D1C8\n"
            "  NSView (0, 34, 500, 366) fill=#F6F5F2\n");
  EXPECT_EQ(chrome.url_label->font, NSFont::monospaced_system_font(11.5, NSFontWeight::regular));

  // Resizing the window does not count as a layout here; relayout is called after it. With 50 pt
  // of content the web area would get 16, so it is held at 40 and the root becomes 34 + 40 = 74,
  // taller than the content.
  chrome.window->set_content_size({700, 50});
  chrome.relayout();
  EXPECT_EQ(chrome.root->frame(), (NSRect{0, 0, 700, 74}));
  EXPECT_EQ(chrome.url_label->frame(), (NSRect{32, 9, 656, 15}));
  EXPECT_EQ(chrome.web_container->frame(), (NSRect{0, 34, 700, 40}));
  chrome.window->set_content_size({700, 20});
  chrome.relayout();
  EXPECT_EQ(chrome.web_container->frame().height, 40.0);  // 74 - 34: the size floor holds
}

TEST_F(Factories, PopupChromeBuiltSmallKeepsAWebAreaOf200) {
  auto chrome = PopupWindowChrome::create({0, 0, 100, 50}, ThemeMode::Dark, "");
  // Building has larger floors than relayout: a width of 100 becomes 320, and the web area is 200
  // high instead of 40.
  EXPECT_EQ(chrome.header->frame(), (NSRect{0, 0, 320, 34}));
  EXPECT_EQ(chrome.web_container->frame(), (NSRect{0, 34, 320, 200}));
}

TEST_F(Factories, PopupChromeAddressAndSecuritySymbol) {
  struct Case {
    const char* url;
    const char* label;
    const char* symbol;
    uint32_t tint;
    uint32_t text;
  };
  const theme::Palette& p = theme::Palette::dark();
  // The address is trimmed first; an empty one and about:blank both count as not loaded yet and
  // show the placeholder in the secondary colour. The scheme then picks symbol and tint as a pair,
  // and a scheme with no symbol of its own, such as data:, gets the neutral globe.
  const Case cases[] = {
      {"", "Loading...", "globe", p.text_secondary, p.text_secondary},
      {"  about:blank ", "Loading...", "globe", p.text_secondary, p.text_secondary},
      {" https://a.test/x ", "https://a.test/x", "lock.fill", p.accent, p.text_primary},
      {"http://a.test", "http://a.test", "exclamationmark.triangle", p.danger, p.text_primary},
      {"HTTPS://a.test", "HTTPS://a.test", "globe", p.text_secondary, p.text_secondary},
      {"data:text/html,hi", "data:text/html,hi", "globe", p.text_secondary, p.text_secondary},
  };
  // One chrome serves all cases, so each update must replace everything the previous address set;
  // the first case has to clear a loaded https address.
  auto chrome = PopupWindowChrome::create({0, 0, 500, 400}, ThemeMode::Dark, "https://first.test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    chrome.update_url(c.url, ThemeMode::Dark);
    EXPECT_EQ(chrome.url_label->string_value(), c.label);
    EXPECT_EQ(chrome.icon->image->symbol_name, c.symbol);
    EXPECT_EQ(chrome.icon->image->symbol_configuration->point_size, 11.5);
    EXPECT_EQ(chrome.icon->content_tint_color, ns_color(c.tint, 1));
    EXPECT_EQ(chrome.url_label->text_color, ns_color(c.text, 1));
  }
  // A theme change recolours with the new palette.
  chrome.update_url("https://a.test", ThemeMode::Light);
  // The accent comes from the mode passed to update_url, not from the one the chrome was created
  // with.
  EXPECT_EQ(chrome.icon->content_tint_color, ns_color(theme::Palette::light().accent, 1));
}

}  // namespace
}  // namespace orbitnest::mac::window
