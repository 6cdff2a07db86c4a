// How the toolkit's views draw themselves, checked as text (the display list) with a fixed-pitch
// measurer, and the display pass that decides which windows are drawn again.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/embedded_windows.h"
#include "platform/appkit/draw/paint.h"
#include "platform/appkit/draw/symbols.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

using draw::DisplayList;
using draw::FixedPitchMeasurer;

class Drawing : public testing::AppKitTest {
 protected:
  std::string record(const NSWindow& w) { return draw::record_window(w, measurer).to_text(); }
  // The lines of the recording that contain `needle`.
  std::string lines_with(const NSWindow& w, std::string_view needle) {
    std::string out;
    std::istringstream in(record(w));
    for (std::string line; std::getline(in, line);) {
      if (line.find(needle) != std::string::npos) out += line.substr(line.find_first_not_of(' ')) + "\n";
    }
    return out;
  }
  FixedPitchMeasurer measurer;
};

TEST_F(Drawing, ViewTreeDrawsTopDownWithLayersClipsAndScrollOffsets) {
  auto window = testing::make_key_window({200, 100});
  window->background_color = NSColor::srgb(1, 1, 1, 1);
  auto& root = *window->content_view();

  auto card = testing::make_flipped_view({10, 10, 80, 40});
  card->set_wants_layer(true);
  card->layer()->background_color = CGColor{1, 0, 0, 1};
  card->layer()->corner_radius = 6;
  card->layer()->masks_to_bounds = true;
  card->layer()->border_color = CGColor{0, 0, 1, 1};
  card->layer()->border_width = 1;
  root.add_subview(card);
  auto label = NSTextField::label_with_string("Hi");
  label->set_frame({4, 4, 40, 16});
  label->text_color = NSColor::srgb(0, 0, 0, 1);
  card->add_subview(label);
  auto hidden = testing::make_flipped_view({0, 0, 5, 5});
  hidden->set_wants_layer(true);
  hidden->layer()->background_color = CGColor{0, 1, 0, 1};
  hidden->set_hidden(true);
  card->add_subview(hidden);

  auto faded = testing::make_flipped_view({100, 10, 20, 20});
  faded->set_wants_layer(true);
  faded->layer()->background_color = CGColor{0, 0, 0, 1};
  faded->layer()->opacity = 0.5;
  root.add_subview(faded);

  // A scroll view whose document is scrolled 30 points down shows its top 30 points cut off.
  auto scroll = NSScrollView::create({130, 10, 60, 50});
  scroll->draws_background = false;
  auto document = testing::make_flipped_view({0, 0, 60, 200});
  auto row = testing::make_flipped_view({0, 40, 60, 10});
  row->set_wants_layer(true);
  row->layer()->background_color = CGColor{0, 1, 0, 1};
  document->add_subview(row);
  scroll->set_document_view(document);
  root.add_subview(scroll);
  scroll->content_view().scroll_to_point({0, 30});

  EXPECT_EQ(record(*window),
            "fill (0, 0, 200, 128) #FFFFFF\n"
            "fill (0, 0, 200, 28) #E3E3E3\n"
            "line (0, 27.5) (200, 27.5) w=1 #000000/0.20\n"
            "save\n"
            "  clip (0, 0, 200, 128)\n"
            "  fill (10, 38, 80, 40) r=6 #FF0000\n"
            "  save\n"
            "    clip (10, 38, 80, 40) r=6\n"
            "    text (16, 42, 36, 16) \"Hi\" 13 regular #000000 left\n"
            "  restore\n"
            "  stroke (10, 38, 80, 40) r=6 w=1 #0000FF\n"
            "  save\n"
            "    group opacity=0.5\n"
            "      fill (100, 38, 20, 20) #000000\n"
            "    end group\n"
            "  restore\n"
            "  save\n"
            "    clip (130, 38, 60, 50)\n"
            "    fill (130, 48, 60, 10) #00FF00\n"
            "  restore\n"
            "restore\n");
}

TEST_F(Drawing, EditedFieldShowsSelectionThenCaretAndScrollsToKeepTheCaretInView) {
  auto window = testing::make_key_window({300, 100});
  auto field = NSTextField::text_field_with_string("abcdefghij");
  field->set_frame({10, 10, 48, 22});  // room for 40 points of text: five 7.8-point characters
  window->content_view()->add_subview(field);
  field->select_text();
  // The whole text selected, drawn from its start.
  EXPECT_EQ(lines_with(*window, "(14, 41"),
            "clip (14, 41, 40, 16)\n"
            "fill (14, 41, 78, 15.6) #B3D7FF\n"
            "text (14, 41, 79, 15.6) \"abcdefghij\" 13 regular #000000/0.85 left\n");

  testing::press_key(NSKeyCode::right_arrow);  // caret at the end: scrolled left by 78 - 39
  EXPECT_EQ(lines_with(*window, "(-25"), "text (-25, 41, 79, 15.6) \"abcdefghij\" 13 regular #000000/0.85 left\n");
  EXPECT_EQ(lines_with(*window, "line"), "line (0, 27.5) (300, 27.5) w=1 #000000/0.20\nline (53.5, 41) (53.5, 56.6) w=1 #000000/0.85\n");

  // Moving left stays scrolled while the caret is in view; the start of the line scrolls back.
  testing::press_key(NSKeyCode::left_arrow);
  EXPECT_EQ(field->current_editor()->horizontal_scroll, 39);
  testing::press_key(NSKeyCode::up_arrow);
  record(*window);
  EXPECT_EQ(field->current_editor()->horizontal_scroll, 0);

  // Another window taking the keyboard hides the caret and greys the selection.
  field->current_editor()->select_all();
  auto other = testing::make_key_window();
  EXPECT_NE(lines_with(*window, "#DCDCDC"), "");
}

TEST_F(Drawing, PlaceholderSecureTextAndDarkAppearanceDefaults) {
  auto window = testing::make_key_window({300, 100});
  window->appearance = NSAppearance::named(NSAppearanceNameDarkAqua);
  auto empty = NSTextField::text_field_with_string("");
  empty->placeholder_string = "Search";
  empty->set_frame({0, 0, 100, 22});
  auto secret = NSSecureTextField::create({0, 30, 100, 22});
  secret->set_string_value("pw\u00e9");
  window->content_view()->add_subview(empty);
  window->content_view()->add_subview(secret);
  EXPECT_EQ(lines_with(*window, "text ("),
            "text (4, 31, 92, 16) \"Search\" 13 regular #FFFFFF/0.25 left\n"
            "text (4, 61, 92, 16) \"\u2022\u2022\u2022\" 13 regular #FFFFFF/0.85 left\n");
  EXPECT_EQ(lines_with(*window, "fill (0, 28"), "fill (0, 28, 100, 22) #1E1E1E\n");
}

TEST_F(Drawing, ButtonsDrawTheirStateImageAndTitle) {
  auto window = testing::make_key_window({300, 100});
  auto push = NSButton::create({10, 10, 80, 24});
  push->title = "OK";
  push->key_equivalent = "\r";
  auto symbol = NSButton::create({100, 10, 28, 28});
  symbol->bordered = false;
  symbol->title = "";
  symbol->image = NSImage::image_with_system_symbol_name("xmark", "")->with_symbol_configuration({12, NSFontWeight::semibold});
  symbol->image_position = NSCellImagePosition::image_only;
  symbol->content_tint_color = NSColor::srgb(1, 0, 0, 1);
  window->content_view()->add_subview(push);
  window->content_view()->add_subview(symbol);

  EXPECT_EQ(lines_with(*window, "(11, 39"), "fill (11, 39, 78, 22) r=5 #007AFF\n");
  EXPECT_EQ(lines_with(*window, "symbol"), "symbol (106.5, 44.5, 15, 15) xmark 12 semibold #FF0000\n");

  // Pressed while the pointer stays over it; a drag out of the button lifts it.
  testing::mouse_down(*window, testing::window_point(*push));
  EXPECT_TRUE(push->is_highlighted());
  EXPECT_EQ(lines_with(*window, "(11, 39"), "fill (11, 39, 78, 22) r=5 #0060CC\n");
  testing::mouse_drag(*window, {250, 50});
  EXPECT_FALSE(push->is_highlighted());
  testing::mouse_up(*window, {250, 50});
  EXPECT_EQ(lines_with(*window, "(11, 39"), "fill (11, 39, 78, 22) r=5 #007AFF\n");
}

TEST_F(Drawing, TheFocusRingShowsRoundTheViewWithTheKeyboardInTheKeyWindowOnly) {
  auto window = testing::make_key_window({300, 100});
  auto button = NSButton::create({10, 10, 80, 24});
  button->title = "OK";
  auto field = NSTextField::text_field_with_string("a");
  field->set_frame({100, 10, 80, 22});
  auto quiet = NSTextField::text_field_with_string("b");
  quiet->set_frame({190, 10, 80, 22});
  quiet->focus_ring_type = NSFocusRingTypeNone;
  for (const auto& v : std::initializer_list<Ref<NSView>>{button, field, quiet}) window->content_view()->add_subview(v);
  EXPECT_EQ(lines_with(*window, "w=3"), "");

  testing::press_key(NSKeyCode::tab, 0, "\t");
  EXPECT_EQ(lines_with(*window, "w=3"), "stroke (9, 37, 82, 26) r=6 w=3 #007AFF/0.60\n");
  testing::press_key(NSKeyCode::tab, 0, "\t");
  EXPECT_EQ(lines_with(*window, "w=3"), "stroke (99, 37, 82, 24) r=3 w=3 #007AFF/0.60\n");
  testing::press_key(NSKeyCode::tab, 0, "\t");
  EXPECT_EQ(lines_with(*window, "w=3"), "");  // a field that asks for none

  testing::press_key(NSKeyCode::tab, 0, "\t");
  EXPECT_NE(lines_with(*window, "w=3"), "");
  auto other = testing::make_key_window();
  EXPECT_EQ(lines_with(*window, "w=3"), "");
}

TEST_F(Drawing, ImagesKeepTheirBytesAndPlaceByScaling) {
  // A 1x1 PNG.
  static constexpr std::array<uint8_t, 67> kPng = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
      0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
      0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  auto image = NSImage::image_with_data(kPng);
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->data);
  EXPECT_EQ(image->data->size(), kPng.size());

  auto window = testing::make_key_window({300, 100});
  auto view = NSImageView::create({0, 0, 20, 10});
  view->image = image;
  view->image_scaling = NSImageScaling::proportionally_up_or_down;
  window->content_view()->add_subview(view);
  EXPECT_EQ(lines_with(*window, "image"), "image (5, 28, 10, 10) png 67 bytes\n");
  view->image_scaling = NSImageScaling::proportionally_down;
  view->image_alignment = NSImageAlignment::top_left;
  EXPECT_EQ(lines_with(*window, "image"), "image (0, 28, 1, 1) png 67 bytes\n");
}

TEST_F(Drawing, EverySystemSymbolHasAGlyph) {
  for (std::string_view name : system_symbol_names()) {
    EXPECT_TRUE(draw::symbol_code_point(name)) << name;
  }
  EXPECT_FALSE(draw::symbol_code_point("no.such.symbol"));
}

// A scroll view with a vertical scroller shows a knob over its right edge while its document is
// taller than it: as long as the share that shows, as far down as the document is scrolled.
// Dragging the knob scrolls the document along; the document still gets clicks beside it.
TEST_F(Drawing, ScrollersShowAndDragWhatOverflows) {
  auto window = testing::make_key_window({200, 100});
  auto scroll = NSScrollView::create({140, 0, 60, 100});
  scroll->has_vertical_scroller = true;
  auto document = testing::make_flipped_view({0, 0, 60, 400});
  scroll->set_document_view(document);
  window->content_view()->add_subview(scroll);
  // The knob: 96 points of track, a quarter of the document shows.
  ASSERT_TRUE(scroll->vertical_knob());
  EXPECT_EQ(*scroll->vertical_knob(), (NSRect{51, 2, 7, 24}));
  EXPECT_EQ(lines_with(*window, "r=3.5"), "fill (191, 30, 7, 24) r=3.5 #000000/0.34\n");

  scroll->content_view().scroll_to_point({0, 150});  // half way down
  EXPECT_EQ(scroll->vertical_knob()->y, 2 + 72 * 0.5);

  // Pressed in the knob's middle and dragged 18 points down: a quarter of the way further.
  const auto mouse = [&](NSEventType type, double y_down) {
    app().send_event({.type = type, .window = window.get(), .location_in_window = {195, 100 - y_down},
                      .click_count = 1});
  };
  mouse(NSEventType::left_mouse_down, 50);
  mouse(NSEventType::left_mouse_dragged, 68);
  mouse(NSEventType::left_mouse_up, 68);
  EXPECT_EQ(scroll->content_view().bounds().y, 225);
  // Pressed beside the knob, at the track's top: the knob's middle goes there, as far as it can.
  mouse(NSEventType::left_mouse_down, 3);
  mouse(NSEventType::left_mouse_up, 3);
  EXPECT_EQ(scroll->content_view().bounds().y, 0);
  EXPECT_EQ(window->content_view()->hit_test({160, 50}), document.get());

  // No knob when everything shows, or without a vertical scroller.
  document->set_frame({0, 0, 60, 90});
  EXPECT_FALSE(scroll->vertical_knob());
  EXPECT_EQ(window->content_view()->hit_test({195, 50}), document.get());
  document->set_frame({0, 0, 60, 400});
  scroll->has_vertical_scroller = false;
  EXPECT_FALSE(scroll->vertical_knob());
  EXPECT_EQ(lines_with(*window, "r=3.5"), "");
}

// A window drawn twice: only the commands that differ are drawn again, where they land after the
// translations in force; commands added or taken away, the part between what the two drawings
// share at their starts and ends; anything that changes how the commands after it draw (a clip,
// a group's opacity), the whole window.
TEST(ChangedArea, CoversWhatDiffersWhereItLands) {
  const NSSize window{200, 100};
  const NSRect whole{0, 0, 200, 100};
  const auto frame = std::make_shared<draw::Bitmap>();
  struct Variant {
    uint64_t page_generation = 1;
    CGColor fill{1, 0, 0, 1};
    double stroke_width = 1;
    std::string text = "Title";
    NSRect clip{0, 0, 200, 100};
    bool extra_line = false;
    // A hover's fill behind the image, inside the translation.
    bool hovered = false;
    // Another tab chosen: its mark moves inside the strip's clip, and the title after it changes.
    bool other_tab = false;
    double opacity = 1;
  };
  const auto draw = [&](const Variant& v) {
    DisplayList list;
    list.fill_rect({0, 0, 200, 100}, 0, {1, 1, 1, 1});
    list.save();
    list.clip(v.clip, 0);
    list.translate(50, 20);
    if (v.hovered) list.fill_rect({0, 0, 30, 10}, 0, {0, 0, 0, 0.1});
    list.image({0, 0, 100, 60}, {.bitmap = frame, .generation = v.page_generation});
    list.restore();
    list.fill_rect({5, 5, 10, 10}, 0, v.fill);
    list.stroke_rect({20, 5, 10, 10}, 0, v.stroke_width, {0, 0, 0, 1});
    list.save();
    list.clip({0, 30, 40, 20}, 0);
    list.fill_rect({v.other_tab ? 20.0 : 0.0, 30, 20, 2}, 0, {1, 0.5, 0, 1});
    if (v.other_tab) list.fill_rect({0, 40, 20, 1}, 0, {0, 0, 0, 1});
    list.restore();
    list.begin_group(v.opacity);
    list.fill_rect({150, 5, 20, 10}, 0, {0, 0, 1, 1});
    list.end_group();
    list.text({5, 80, 40, 16}, {.text = v.other_tab ? "Other tab" : v.text});
    if (v.extra_line) list.line({0, 0}, {10, 10}, 1, {0, 0, 0, 1});
    return list;
  };
  const DisplayList before = draw({});
  struct Case {
    const char* what;
    Variant after;
    std::optional<NSRect> area;
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"a new page frame, inside a translation", {.page_generation = 2}, NSRect{50, 20, 100, 60}},
      {"a fill after the translation ended", {.fill = {0, 0, 1, 1}}, NSRect{5, 5, 10, 10}},
      {"a wider border, and its old one", {.stroke_width = 3}, NSRect{17, 2, 16, 16}},
      {"text, which may run past its box sideways", {.text = "Other title"}, NSRect{0, 76, 200, 24}},
      {"another clip", {.clip = {0, 0, 100, 100}}, whole},
      {"a group's opacity over the same drawing", {.opacity = 0.5}, whole},
      {"one command more at the end", {.extra_line = true}, NSRect{0, 0, 12, 12}},
      {"one command more, inside a translation", {.hovered = true}, NSRect{50, 20, 30, 10}},
      {"commands moved and added past the end of a clip", {.other_tab = true}, NSRect{0, 5, 200, 95}},
  };
  for (const Case& c : cases) {
    const auto area = draw::changed_area(before, draw(c.after), window);
    EXPECT_EQ(area.has_value(), c.area.has_value()) << c.what;
    if (area && c.area) {
      EXPECT_EQ(*area, *c.area) << c.what << ": " << to_string(*area);
    }
  }
}

TEST(EmbeddedPlacements, PlaceEachWindowWhereDrawnAndCutWhatIsDrawnOverIt) {
  DisplayList list;
  list.fill_rect({0, 0, 400, 300}, 0, {1, 1, 1, 1});
  // A split: two pages side by side, the second inside a clip and a translation.
  list.embedded_window({0, 40, 200, 260}, 0x11);
  list.save();
  list.clip({200, 40, 200, 200}, 0);
  list.translate(200, 40);
  list.embedded_window({0, 0, 200, 260}, 0x22);
  list.restore();
  // Drawn after them: a toast over the first, a bar across both, and a fill beside them.
  list.fill_rect({20, 250, 100, 30}, 6, {0, 0, 0, 0.8});
  list.text({150, 60, 100, 20}, {.text = "find"});
  list.fill_rect({0, 0, 400, 40}, 0, {0.9, 0.9, 0.9, 1});
  const auto placements = draw::embedded_placements(list);
  ASSERT_EQ(placements.size(), 2u);
  EXPECT_EQ(placements[0].handle, 0x11u);
  EXPECT_EQ(placements[0].frame, (NSRect{0, 40, 200, 260}));
  EXPECT_EQ(placements[0].visible, (NSRect{0, 40, 200, 260}));
  ASSERT_EQ(placements[0].covered.size(), 2u);
  EXPECT_EQ(placements[0].covered[0], (NSRect{20, 250, 100, 30}));
  EXPECT_EQ(placements[0].covered[1], (NSRect{150, 60, 50, 20}));
  EXPECT_EQ(placements[1].handle, 0x22u);
  EXPECT_EQ(placements[1].frame, (NSRect{200, 40, 200, 260}));
  EXPECT_EQ(placements[1].visible, (NSRect{200, 40, 200, 200})) << "the clip hides its bottom";
  ASSERT_EQ(placements[1].covered.size(), 1u);
  EXPECT_EQ(placements[1].covered[0], (NSRect{200, 60, 50, 20}));
  // Nothing drawn after it: the window is whole, and a list without one places none.
  DisplayList alone;
  alone.fill_rect({0, 0, 10, 10}, 0, {1, 1, 1, 1});
  alone.embedded_window({0, 0, 10, 10}, 7);
  ASSERT_EQ(draw::embedded_placements(alone).size(), 1u);
  EXPECT_TRUE(draw::embedded_placements(alone)[0].covered.empty());
  list = DisplayList();
  list.fill_rect({0, 0, 10, 10}, 0, {1, 1, 1, 1});
  EXPECT_TRUE(draw::embedded_placements(list).empty());
  // A panel's outline drawn after the page inside it covers its edges and rounded corners only.
  DisplayList panel;
  panel.embedded_window({0, 40, 300, 200}, 9);
  panel.stroke_rect({0, 0, 300, 240}, 12, 1, {1, 0.5, 0, 1});
  const auto outlined = draw::embedded_placements(panel);
  ASSERT_EQ(outlined.size(), 1u);
  double covered_area = 0;
  for (const NSRect& r : outlined[0].covered) {
    EXPECT_TRUE(r.width <= 12 || r.height <= 12) << to_string(r);
    covered_area += r.width * r.height;
  }
  EXPECT_LT(covered_area, 300 * 200 / 10);
}

// The page inside a rounded outline shows up to the outline's curve: only the outline and the
// corner beyond it are cut from it.
TEST(EmbeddedPlacements, ARoundedOutlineCutsItsCurveAndTheCornerBeyond) {
  DisplayList panel;
  panel.embedded_window({0, 0, 300, 200}, 9);
  panel.stroke_rect({0, 0, 300, 200}, 12, 1, {1, 0.5, 0, 1});
  const auto placements = draw::embedded_placements(panel);
  ASSERT_EQ(placements.size(), 1u);
  const std::vector<NSRect> shown = draw::uncovered_parts(placements[0]);
  const auto shows = [&](double x, double y) {
    return std::any_of(shown.begin(), shown.end(), [&](const NSRect& r) {
      return x >= r.x && x < r.max_x() && y >= r.y && y < r.max_y();
    });
  };
  struct Case {
    double x, y;
    bool page;
  };
  const Case cases[] = {
      {0.5, 0.5, false},     // beyond the top left curve
      {299.5, 199.5, false}, // beyond the bottom right one
      {2.5, 2.5, false},     // on the curve
      {6.5, 6.5, true},      // inside it, within the corner's square
      {293.5, 6.5, true},
      {6.5, 193.5, true},
      {293.5, 193.5, true},
      {150, 0.5, false},     // the top edge
      {150, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{},{}", c.x, c.y));
    EXPECT_EQ(shows(c.x, c.y), c.page);
  }
}

class CountingPresenter : public draw::WindowPresenter {
 public:
  void present(NSWindow& window, const DisplayList&) override { log += window.title + " "; }
  void window_gone(const NSWindow*) override { log += "gone "; }
  std::string log;
};

TEST_F(Drawing, DisplayPassPresentsOnlyWindowsThatChangedOrAskedToBeDrawn) {
  draw::Display display;
  auto presenter = std::make_shared<CountingPresenter>();
  display.add_presenter(presenter);
  auto a = testing::make_key_window({100, 100});
  a->title = "a";
  auto b = testing::make_key_window({100, 100});
  b->title = "b";
  auto label = NSTextField::label_with_string("one");
  a->content_view()->add_subview(label);

  EXPECT_EQ(display.display_pass(), 2u);
  EXPECT_EQ(presenter->log, "a b ");
  presenter->log.clear();
  EXPECT_EQ(display.display_pass(), 0u);

  // A changed field shows without anybody asking; a view's request draws its window again.
  label->set_string_value("two");
  display.display_pass();
  EXPECT_EQ(presenter->log, "a ");
  b->content_view()->set_needs_display();
  EXPECT_TRUE(b->needs_display);
  display.display_pass();
  EXPECT_EQ(presenter->log, "a b ");
  EXPECT_FALSE(b->needs_display);

  b->order_out();
  display.display_pass();
  EXPECT_EQ(presenter->log, "a b gone ");
}

}  // namespace
}  // namespace orbitnest::appkit
