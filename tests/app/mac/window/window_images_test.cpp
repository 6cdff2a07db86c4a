// Windows built from the chrome's factories, drawn by the toolkit and compared with reference
// images (tests/data/images/): a changed colour, a moved view or missing text fails. Fonts are
// pinned (tests/data/draw/fonts.conf), and every image is drawn at scale 1.

#include <gtest/gtest.h>

#include "app/mac/theme/theme.h"
#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/hover_button.h"
#include "app/mac/window/omnibar_field.h"
#include "app/mac/window/tab_row_view.h"
#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/raster.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/reference_image.h"

namespace orbitnest::mac::window {
namespace {

using namespace appkit;
using theme::Palette;
using theme::ThemeMode;

// Sets just the hover fill and the corner radius and leaves the other HoverStyle members at their
// defaults, so a button with this style asks for no background of its own at rest. The chrome
// window and the strip share it, so a change here shows in both their images.
HoverStyle quiet_button_style(const Palette& p) {
  return {.hover_background = theme::Fill{p.bg_hover, 1.0}, .corner_radius = 6};
}

// The omnibar: a rounded field-coloured box with the security symbol and the address field.
struct Omnibar {
  // The field is a subview of the box as well. It is kept here so that a test can select and read
  // its text without searching the view tree.
  Ref<ObFlippedView> box;
  Ref<ObOmnibarField> field;
};

// The frame is in the parent's coordinates, the symbol and the field in the box's. The field
// starts at 30 and gives up 38 of the width, 8 of it as the right margin: a 240 wide box gets a
// field of 202 that ends at 232. The height is not adapted: 18 at y 8 is centred in the 34 the
// callers pass.
Omnibar make_omnibar(NSRect frame, const Palette& p, std::string_view address) {
  Omnibar omnibar{ObFlippedView::create(frame), ObOmnibarField::create()};
  theme::style_layer(*omnibar.box, theme::Fill{p.bg_field, 1.0}, theme::Border{p.border, 1.0, 1.0}, 8);
  omnibar.box->add_subview(make_symbol_image_view({8, 9, 16, 16}, "lock.fill", p.text_secondary, 12, NSFontWeight::medium));
  omnibar.field->set_frame({30, 8, frame.width - 38, 18});
  omnibar.field->set_string_value(address);
  omnibar.field->font = NSFont::system_font(13);
  omnibar.field->text_color = theme::ns_color(p.text_primary, 1);
  omnibar.box->add_subview(omnibar.field);
  return omnibar;
}

// A browser window's chrome assembled from the factories: the sidebar with its buttons, the
// omnibar, three tab rows (the second active) and the new-tab button, the divider and the
// page's container.
Ref<NSWindow> chrome_window(ThemeMode mode) {
  // The palette and the window must come from the same mode, because the views below take their
  // colours from this palette and not from the window.
  const Palette& p = Palette::for_mode(mode);
  auto window = create_main_window(mode);
  // The columns have to add up to this width: 260 for the sidebar, 1 for the divider and 1119 for
  // the page make 1380. Changing one means moving its neighbours.
  auto root = ObFlippedView::create({0, 0, 1380, 860});
  window->content_view()->add_subview(root);

  auto sidebar = ObFlippedView::create({0, 0, 260, 860});
  theme::style_layer(*sidebar, theme::Fill{p.bg_chrome, 1.0}, std::nullopt, 0);
  root->add_subview(sidebar);
  const char* symbols[] = {"sidebar.left", "arrow.left", "arrow.right", "arrow.clockwise"};
  // A step of 32 with buttons 28 wide leaves gaps of 4: they start at 84, 116, 148 and 180, and
  // the last ends at 208, inside the 260 of the sidebar.
  for (int i = 0; i < 4; ++i) {
    auto button = make_symbol_button({84.0 + i * 32, 10, 28, 28}, symbols[i], "?", nullptr, std::nullopt, i + 1,
                                     14, NSFontWeight::medium, p.text_secondary);
    button->apply_style(quiet_button_style(p));
    sidebar->add_subview(button);
  }
  sidebar->add_subview(make_omnibar({10, 48, 240, 34}, p, "example.com/docs").box);

  const char* titles[] = {"Welcome", "Documentation \u2014 Getting started", "A very long page title that does not fit"};
  // Rows start at y 100, 136 and 172, a step of 36 for a height of 32, the same two numbers that
  // close the argument list. The last row ends at 204, which leaves 8 before the new-tab button at
  // 212.
  for (uint64_t i = 0; i < 3; ++i) {
    auto row = ObTabRowView::create({8, 100.0 + 36 * i, 244, 32}, 10 + i, i, 3, p.accent, nullptr, std::nullopt,
                                    std::nullopt, 32, 36);
    // The style is a plain field, so it is assigned before paint() is called. Rows 0 and 2 get no
    // background at all, which leaves the selected fill to row 1.
    row->style = {.background = i == 1 ? std::optional(theme::Fill{p.bg_selected, 1.0}) : std::nullopt,
                  .hover_background = theme::Fill{p.bg_hover, 1.0},
                  .corner_radius = 8};
    row->paint();
    row->add_subview(make_symbol_image_view({10, 8, 16, 16}, "globe", p.text_secondary, 13, NSFontWeight::regular));
    // The title is shortened twice: by truncate_title with a limit of 28, which the second and
    // third titles exceed, and by the label's own tail truncation for what is still wider than
    // 180. The label ends at 214, just short of the close button at 216.
    auto title = make_label({34, 7, 180, 18}, truncate_title(titles[i], 28), p.text_primary, i == 1, 13);
    title->line_break_mode = NSLineBreakMode::by_truncating_tail;
    row->add_subview(title);
    if (i == 1) {
      row->add_subview(make_symbol_button({216, 6, 20, 20}, "xmark", "x", nullptr, std::nullopt, 0, 10,
                                          NSFontWeight::semibold, p.text_secondary));
    }
    sidebar->add_subview(row);
  }
  auto new_tab = make_hover_button({8, 212, 244, 32}, "+  New Tab", nullptr, std::nullopt, 0, p.text_secondary, 13);
  new_tab->apply_style(quiet_button_style(p));
  sidebar->add_subview(new_tab);

  root->add_subview(make_divider({260, 0, 1, 860}, p.border));
  auto page = make_web_container({261, 0, 1119, 860}, p);
  page->add_subview(make_label({460, 400, 300, 20}, "No page yet", p.text_secondary, false, 13));
  root->add_subview(page);
  window->make_key_and_order_front();
  return window;
}

class WindowImages : public testing::AppKitTest {
 protected:
  // The fonts are pinned after the base set-up and before the test body builds its views, so text
  // is measured and drawn with the same fonts on each machine.
  void SetUp() override {
    AppKitTest::SetUp();
    testing::use_test_fonts();
  }
  // Draws the window as it is at the moment of the call, so a test can take one image before an
  // event and another after it.
  static draw::Bitmap draw(const NSWindow& window) { return draw::render_window(window, 1); }
};

// Each temporary window lives until the end of its full expression, so it outlasts the drawing. A
// mismatch in light does not keep dark from being compared.
TEST_F(WindowImages, MainWindowChromeInBothThemes) {
  EXPECT_TRUE(testing::matches_reference_image(draw(*chrome_window(ThemeMode::Light)), "main_window_light"));
  EXPECT_TRUE(testing::matches_reference_image(draw(*chrome_window(ThemeMode::Dark)), "main_window_dark"));
}

// A small window holding one strip of chrome, in the light theme.
Ref<NSWindow> strip_window(NSSize size) {
  // Palette and appearance are both fixed to light here and must stay in step. The content view is
  // replaced by a flipped one, so y grows downwards and a strip at 54 lies below one at 10.
  const Palette& p = Palette::light();
  auto window = NSWindow::create({0, 0, size.width, size.height}, NSWindowStyleMaskTitled);
  window->title = "Strip";
  theme::apply_window_appearance(*window, ThemeMode::Light);
  window->set_content_view(ObFlippedView::create({}));
  theme::style_layer(*window->content_view(), theme::Fill{p.bg_chrome, 1.0}, std::nullopt, 0);
  window->make_key_and_order_front();
  return window;
}

TEST_F(WindowImages, HoveredButtonAndTabRow) {
  const Palette& p = Palette::light();
  auto window = strip_window({280, 90});
  auto button = make_symbol_button({10, 10, 28, 28}, "arrow.clockwise", "R", nullptr, std::nullopt, 1, 14,
                                   NSFontWeight::medium, p.text_secondary);
  button->apply_style(quiet_button_style(p));
  window->content_view()->add_subview(button);
  auto row = ObTabRowView::create({50, 8, 220, 32}, 1, 0, 1, p.accent, nullptr, std::nullopt, std::nullopt, 32, 36);
  row->style = {.hover_background = theme::Fill{p.bg_hover, 1.0}, .corner_radius = 8};
  row->paint();
  row->add_subview(make_label({10, 7, 200, 18}, "Hovered tab", p.text_primary, false, 13));
  window->content_view()->add_subview(row);
  auto pressed = make_hover_button({10, 50, 120, 28}, "Pressed", nullptr, std::nullopt, 0, p.text_primary, 13);
  // Unlike the button and the row, this one names a resting background and no hover fill.
  pressed->apply_style({.background = theme::Fill{p.bg_field, 1.0}, .corner_radius = 6});
  window->content_view()->add_subview(pressed);

  // Drawn before the first mouse event, so the inequality below proves that the events changed the
  // picture, whatever the reference image holds.
  const draw::Bitmap before = draw(*window);
  testing::move_mouse(*window, testing::window_point(*button));
  EXPECT_TRUE(button->hovered());
  // Going to the row and back puts it through an enter and a leave before the image is taken, and
  // makes the button take its hover a second time.
  testing::move_mouse(*window, testing::window_point(*row));
  testing::move_mouse(*window, testing::window_point(*button));
  testing::mouse_down(*window, testing::window_point(*pressed));
  EXPECT_TRUE(pressed->is_highlighted());
  const draw::Bitmap after = draw(*window);
  EXPECT_NE(before.pixels, after.pixels);
  EXPECT_TRUE(testing::matches_reference_image(after, "hovered_button"));
  // Released only now, because the highlight check and the image both need the button held down.
  testing::mouse_up(*window, testing::window_point(*pressed));
}

TEST_F(WindowImages, OmnibarWhileEditing) {
  const Palette& p = Palette::light();
  auto window = strip_window({280, 100});
  Omnibar omnibar = make_omnibar({10, 10, 240, 34}, p, "example.com/docs/getting-started/installation");
  window->content_view()->add_subview(omnibar.box);
  Omnibar selected = make_omnibar({10, 54, 240, 34}, p, "example.com");
  window->content_view()->add_subview(selected.box);

  // The lower field all selected; then the upper one edited, its caret after the typed text.
  selected.field->select_text();
  EXPECT_TRUE(testing::matches_reference_image(draw(*window), "omnibar_selected"));
  // Selecting the text leaves all of it selected, and typing would replace it. The down arrow
  // first drops the selection and puts the caret at the end, so "/faq" is appended to the address.
  omnibar.field->select_text();
  testing::press_key(NSKeyCode::down_arrow);
  testing::type_text("/faq");
  EXPECT_EQ(omnibar.field->string_value(), "example.com/docs/getting-started/installation/faq");
  EXPECT_TRUE(testing::matches_reference_image(draw(*window), "omnibar_editing"));
}

TEST_F(WindowImages, Alert) {
  auto alert = NSAlert::create();
  alert->message_text = "Delete \u201cReading list\u201d?";
  alert->informative_text = "Its 12 pages are removed from every device. This cannot be undone.";
  alert->add_button_with_title("Delete");
  alert->add_button_with_title("Cancel");
  // The alert is laid out directly instead of being run as a modal, so nothing has to answer it.
  // Text and buttons are set first, since the layout has to make room for them.
  alert->lay_out_window();
  EXPECT_TRUE(testing::matches_reference_image(draw(alert->window()), "alert"));
}

}  // namespace
}  // namespace orbitnest::mac::window
