/*
 * Drives the window's own view classes with simulated mouse and keyboard events and checks both
 * how they paint and which actions they send. Views are built with a shared ActionLog as target,
 * and that log turns each action into a line of text, so a test can compare the exact sequence.
 * The tab row and the split divider carry state from mouse down through the drags to mouse up, so
 * the order of events matters. TabRowDrag adds a stack of rows and remembers where the last drag
 * ended. Cursor checks first rebuild the window's cursor rectangles.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/mac/window/factories.h"
#include "app/mac/window/flipped_views.h"
#include "app/mac/window/floating_window.h"
#include "app/mac/window/hover_button.h"
#include "app/mac/window/omnibar_field.h"
#include "app/mac/window/split_divider_view.h"
#include "app/mac/window/tab_row_view.h"
#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::mac::window {
namespace {

using namespace appkit;
using testing::window_point;

// Stands for the window's action target: records each action with what the receivers read from
// the sender.
class ActionLog : public NSObject {
 public:
  // The class is set up with the selectors it answers, as an Objective-C target would be. The
  // constructor runs once per fixture, so the same class name is asked for many times in one
  // process.
  ActionLog() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::ActionLog0.1.0", "NSObject", {},
         {"selectTabAction:", "reorderTabAction:", "splitRatioChangedAction:", "pressAction:",
          "omnibarSubmitAction:", "omnibarDidBlurAction:"}, 0}));
  }
  // The sender's fields are read while the action is being delivered, because a view can reset its
  // drag state right afterwards. Rows and dividers are tried before the general tag lookup, since
  // they have more to report than a tag. A row moved to the end of five logs "reorderTabAction:
  // tag=101 drop=4".
  void perform_action(const Selector& selector, NSObject* sender) override {
    std::string entry = selector;
    if (auto* row = dynamic_cast<ObTabRowView*>(sender)) {
      entry += fmt::format(" tag={} drop={}", row->tag(), row->drop_index);
    } else if (auto* divider = dynamic_cast<ObSplitDividerView*>(sender)) {
      entry += fmt::format(" reset={} delta={}", divider->reset, divider->delta);
    } else if (auto tag = tag_of(sender)) {
      entry += fmt::format(" tag={}", *tag);
    }
    entries.push_back(entry);
  }
  std::vector<std::string> entries;
};

class ToolkitClasses : public testing::AppKitTest {
 protected:
  // Each test gets a fresh log; the views it builds share it as their target.
  Ref<ActionLog> log = std::make_shared<ActionLog>();
};

// The run-time name is the C++ namespace, the class name and a version suffix joined without
// separators.
TEST_F(ToolkitClasses, EachClassIsRegisteredOnceUnderItsRunTimeName) {
  struct Case {
    Ref<NSObject> object;
    const char* name;
    const char* superclass;
  };
  const Case cases[] = {
      {ObFlippedView::create({}), "ObFlippedView", "NSView"},
      {ObPassThroughView::create({}), "ObPassThroughView", "NSView"},
      {ObDraggableFlippedView::create({}), "ObDraggableFlippedView", "NSView"},
      {ObHoverButton::create({}, "", nullptr, std::nullopt, 0), "ObHoverButton", "NSButton"},
      {ObFloatingWindow::create({}, false), "ObFloatingWindow", "NSWindow"},
      {ObOmnibarField::create(), "ObOmnibarField", "NSTextField"},
      {ObTabRowView::create({}, 1, 0, 1, 0, nullptr, std::nullopt, std::nullopt, 34, 37),
       "ObTabRowView", "NSView"},
      {ObSplitDividerView::create({}, 0, 0, nullptr, std::nullopt), "ObSplitDividerView", "NSView"},
  };
  for (const Case& c : cases) {
    const std::string name = fmt::format("orbitnest::mac::window::{}0.1.0", c.name);
    SCOPED_TRACE(name);
    EXPECT_EQ(c.object->class_name(), name);
    // Addresses are compared, not names: the registry must hold the very class object the instance
    // uses, so a second registration under the same name would show up here.
    EXPECT_EQ(runtime::find_class(name), &c.object->objc_class());
    EXPECT_EQ(c.object->objc_class().superclass->name, c.superclass);
  }
  EXPECT_EQ(&ObFlippedView::create({})->objc_class(), &ObFlippedView::objc_class_info());
  // The list is compared as a whole, so adding, removing or reordering an overridden method in the
  // class has to be matched here.
  EXPECT_EQ(ObHoverButton::objc_class_info().selectors,
            (std::vector<Selector>{"isFlipped", "mouseDownCanMoveWindow", "acceptsFirstResponder",
                                   "acceptsFirstMouse:", "updateTrackingAreas", "mouseEntered:",
                                   "mouseExited:", "resetCursorRects"}));
  EXPECT_EQ(ObTabRowView::objc_class_info().selectors.front(), "dealloc");
  EXPECT_EQ(ObTabRowView::objc_class_info().selectors.back(), "mouseUp:");
  EXPECT_TRUE(ObPassThroughView::objc_class_info().has_selector("hitTest:"));
}

TEST_F(ToolkitClasses, FlippedContainersAnswerTheirConstants) {
  auto flipped = ObFlippedView::create({0, 0, 10, 10});
  auto draggable = ObDraggableFlippedView::create({0, 0, 10, 10});
  auto pass = ObPassThroughView::create({0, 0, 10, 10});
  EXPECT_TRUE(flipped->is_flipped());
  EXPECT_FALSE(flipped->mouse_down_can_move_window());
  EXPECT_TRUE(draggable->mouse_down_can_move_window());
  EXPECT_FALSE(draggable->accepts_first_responder());
  // 18 is width- plus height-sizable, which keeps the layer covering its superview when that is
  // resized.
  EXPECT_EQ(pass->autoresizing_mask, 18u);
  // The point lies inside the 10 by 10 bounds; returning null even there is what lets the view
  // beneath receive the click.
  EXPECT_EQ(pass->hit_test({5, 5}), nullptr);
}

TEST_F(ToolkitClasses, ADragOnTheDraggableBarMovesTheWindowAndOnAFlippedViewDoesNot) {
  auto window = create_main_window(theme::ThemeMode::Dark);
  // A flipped content view makes both strips sit at the top of the window, side by side: the bar
  // is 600 wide and the box starts at x = 600.
  window->set_content_view(ObFlippedView::create({}));
  window->make_key_and_order_front();
  auto bar = ObDraggableFlippedView::create({0, 0, 600, 38});
  auto box = ObFlippedView::create({600, 0, 200, 38});
  window->content_view()->add_subview(bar);
  window->content_view()->add_subview(box);
  const NSRect start = window->frame();

  // Window coordinates grow upwards: the pointer moves 60 pt right and 50 pt down.
  const auto drag_from = [&](const NSView& view) {
    const NSPoint from = window_point(view);
    testing::drag(*window, from, {from.x + 60, from.y - 50});
  };
  // The box goes first because its drag must leave the window in place; the bar's drag can then be
  // measured from the same starting frame.
  drag_from(*box);
  EXPECT_EQ(window->frame(), start);
  drag_from(*bar);
  EXPECT_EQ(window->frame(), (NSRect{start.x + 60, start.y - 50, start.width, start.height}));
}

TEST_F(ToolkitClasses, AClickOnAPassThroughLayerReachesTheButtonBeneath) {
  auto window = testing::make_key_window();
  auto button = ObHoverButton::create({20, 20, 80, 30}, "Go", log, "pressAction:", 4);
  // The layer is a subview of the button and covers all of it, so without the null hit test it
  // would swallow every click.
  button->add_subview(ObPassThroughView::create({0, 0, 80, 30}));
  window->content_view()->add_subview(button);
  testing::click_view(*button);
  EXPECT_EQ(log->entries, std::vector<std::string>{"pressAction: tag=4"});
}

TEST_F(ToolkitClasses, HoverButtonSettingsAndPaintRule) {
  auto window = testing::make_key_window();
  auto button = ObHoverButton::create({20, 20, 80, 30}, "Go", log, "pressAction:", 9);
  window->content_view()->add_subview(button);
  EXPECT_EQ(button->button_type, NSButtonType::momentary_change);
  EXPECT_FALSE(button->bordered);
  EXPECT_EQ(button->title, "Go");
  EXPECT_TRUE(button->wants_layer());
  ASSERT_EQ(button->tracking_areas().size(), 1u);
  // 0x241 combines entered-and-exited events (0x01), active in the active application (0x40) and
  // in-visible-rect (0x200). With the last one AppKit follows the visible area itself and ignores
  // the rectangle, which is why an empty one is enough.
  EXPECT_EQ(button->tracking_areas()[0]->options, 0x241u);
  EXPECT_EQ(button->tracking_areas()[0]->rect, NSRect{});
  // An update has to replace the old area, not add to it; AppKit asks for updates repeatedly, and
  // piled-up areas would report the pointer more than once.
  button->update_tracking_areas();
  EXPECT_EQ(button->tracking_areas().size(), 1u);

  struct Case {
    const char* name;
    HoverStyle style;
    bool enabled;
    std::optional<CGColor> hovered_fill;
    double hovered_border;
  };
  const theme::Fill normal{0x102030, 1.0}, hover{0xFF0000, 0.5};
  const theme::Border line{0x000000, 1.0, 1.0}, hover_line{0x00FF00, 1.0, 2.0};
  // Hover values replace the normal ones one by one: an unset hover fill or border falls back to
  // its normal counterpart. A disabled button keeps its normal look although it still reports
  // being hovered. With nothing set there is no fill and the border width is 0.
  const Case cases[] = {
      {"HoverValuesReplace", {normal, hover, line, hover_line, 6}, true, CGColor{1, 0, 0, 0.5}, 2.0},
      {"UnsetHoverKeepsNormal", {normal, std::nullopt, line, std::nullopt, 6}, true,
       theme::ns_color(0x102030, 1).cg_color(), 1.0},
      {"DisabledKeepsNormal", {normal, hover, line, hover_line, 6}, false,
       theme::ns_color(0x102030, 1).cg_color(), 1.0},
      {"NoFillAtAll", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0}, true, std::nullopt, 0.0},
  };
  const NSPoint outside = window_point(*window->content_view(), NSPoint{500, 500});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer leaves first, so the style is applied to a button that isn't hovered and the
    // next move counts as a real entry.
    testing::move_mouse(*window, outside);
    // Set before the style, so that the repaints from both the style and the pointer see the new
    // state.
    button->enabled = c.enabled;
    button->apply_style(c.style);
    EXPECT_EQ(button->layer()->corner_radius, c.style.corner_radius);
    testing::move_mouse(*window, window_point(*button));
    EXPECT_TRUE(button->hovered());
    EXPECT_EQ(button->layer()->background_color, c.hovered_fill);
    EXPECT_EQ(button->layer()->border_width, c.hovered_border);
    testing::move_mouse(*window, outside);
    EXPECT_FALSE(button->hovered());
  }

  // A style applied while the pointer is inside shows the hover colours at once.
  button->enabled = true;
  testing::move_mouse(*window, window_point(*button));
  button->apply_style({normal, hover, std::nullopt, std::nullopt, 0});
  EXPECT_EQ(button->layer()->background_color, (CGColor{1, 0, 0, 0.5}));
}

TEST_F(ToolkitClasses, HoverButtonCursorAndFirstMouse) {
  auto window = testing::make_key_window();
  auto button = ObHoverButton::create({20, 20, 80, 30}, "Go", log, "pressAction:", 1);
  window->content_view()->add_subview(button);
  window->invalidate_cursor_rects();
  EXPECT_EQ(window->cursor_at(window_point(*button)), NSCursor::pointing_hand());
  // The cursor rectangles are kept by the window, so a changed `enabled` shows only after they are
  // invalidated. A disabled button registers none, leaving no cursor of its own at that point.
  button->enabled = false;
  window->invalidate_cursor_rects();
  EXPECT_EQ(window->cursor_at(window_point(*button)), std::nullopt);
  // Enabled again, since the click below has to send its action.
  button->enabled = true;

  // A click in an inactive window acts at once.
  auto other = testing::make_key_window();
  ASSERT_FALSE(window->is_key_window());
  // A single click does both jobs: it makes the window key and presses the button. AppKit would
  // otherwise use the first click only to activate the window, unless the view accepts the first
  // mouse.
  testing::click_view(*button);
  EXPECT_TRUE(window->is_key_window());
  EXPECT_EQ(log->entries, std::vector<std::string>{"pressAction: tag=1"});
  // Buttons never take the keyboard.
  EXPECT_EQ(window->first_responder(), window.get());
}

TEST_F(ToolkitClasses, FloatingWindowsKeyRules) {
  auto browser = testing::make_key_window();
  // The second argument says whether the panel may take the keyboard: a find bar has a field to
  // type in, a toast does not. A borderless window refuses key status by default in AppKit, so the
  // class has to answer this itself.
  auto find_bar = ObFloatingWindow::create({0, 0, 300, 40}, true);
  auto toast = ObFloatingWindow::create({0, 0, 300, 40}, false);
  EXPECT_EQ(find_bar->style_mask, NSWindowStyleMaskBorderless);
  EXPECT_EQ(find_bar->backing, NSBackingStoreBuffered);
  EXPECT_FALSE(find_bar->opaque);
  EXPECT_EQ(find_bar->background_color, NSColor::clear());
  EXPECT_TRUE(find_bar->has_shadow);
  EXPECT_FALSE(find_bar->released_when_closed);

  browser->add_child_window(toast, NSWindowAbove);
  browser->add_child_window(find_bar, NSWindowAbove);
  // The request is ignored rather than failing, and the browser window stays key.
  toast->make_key_window();
  EXPECT_TRUE(browser->is_key_window());
  find_bar->make_key_and_order_front();
  EXPECT_TRUE(find_bar->is_key_window());
  EXPECT_TRUE(browser->is_main_window());  // a floating panel never becomes main
  // Hiding a panel: removed from its parent and ordered out; the keyboard goes back.
  browser->remove_child_window(find_bar.get());
  find_bar->order_out();
  EXPECT_TRUE(browser->is_key_window());
}

TEST_F(ToolkitClasses, OmnibarFieldReportsBlurAfterAppKitsOwnEndOfEditing) {
  auto window = testing::make_key_window();
  auto field = ObOmnibarField::create();
  EXPECT_EQ(field->frame(), NSRect{});
  EXPECT_TRUE(field->editable);
  EXPECT_FALSE(field->draws_background);
  EXPECT_FALSE(field->bezeled);
  EXPECT_EQ(field->focus_ring_type, NSFocusRingTypeNone);
  field->set_frame({10, 10, 300, 24});
  field->set_target(log);
  field->action = "omnibarSubmitAction:";
  window->content_view()->add_subview(field);

  field->select_text();
  testing::type_text("example.com");
  // Return sends the action before the blur, so the receiver handles the submitted text before it
  // learns that editing ended.
  testing::press_key(NSKeyCode::return_key);
  EXPECT_EQ(log->entries, (std::vector<std::string>{"omnibarSubmitAction: tag=0", "omnibarDidBlurAction: tag=0"}));
  log->entries.clear();
  // AppKit selects the text again after Return, so the field is still being edited and leaving it
  // reports a second blur. Losing the keyboard alone does not submit: the action is missing from
  // the log.
  window->make_first_responder(nullptr);
  EXPECT_EQ(log->entries, std::vector<std::string>{"omnibarDidBlurAction: tag=0"});
  EXPECT_EQ(field->string_value(), "example.com");

  // Without a target nothing is sent.
  field->set_target(nullptr);
  field->select_text();
  // Cleared after editing has started, so that only what leaving the field sends is counted.
  log->entries.clear();
  window->make_first_responder(nullptr);
  EXPECT_TRUE(log->entries.empty());
}

// A sidebar-like stack: container > list > rows, rows 34 pt high, 37 pt apart.
class TabRowDrag : public ToolkitClasses {
 protected:
  // Tags start at 100 while indexes start at 0, so a log line shows which of the two was sent. The
  // pitch of 37 is the row height of 34 plus a gap of 3, and the last two arguments of create must
  // agree with the frames for the drop index to come out right.
  void build(uint64_t count) {
    window = testing::make_key_window({400, 600});
    container = testing::make_flipped_view({0, 40, 240, 500});
    list = testing::make_flipped_view({0, 0, 240, 500});
    window->content_view()->add_subview(container);
    container->add_subview(list);
    for (uint64_t i = 0; i < count; ++i) {
      auto row = ObTabRowView::create({0, 37.0 * static_cast<double>(i), 240, 34}, 100 + i, i, count,
                                      0xF2A477, log, "selectTabAction:", "reorderTabAction:", 34, 37);
      row->style = {theme::Fill{0x222427, 1.0}, theme::Fill{0x2A2D32, 1.0}, std::nullopt, std::nullopt, 6};
      // The style is assigned straight to the field, so the row has to be told to paint it.
      row->paint();
      list->add_subview(row);
      rows.push_back(row);
    }
  }
  // Drags row `index` down by `dy` points (up when negative) without releasing.
  void drag_by(std::size_t index, double dy) {
    const NSPoint start = window_point(*rows[index]);
    testing::mouse_down(*window, start);
    testing::mouse_drag(*window, {start.x, start.y - dy / 2});
    testing::mouse_drag(*window, {start.x, start.y - dy});
    end = {start.x, start.y - dy};
  }
  void release() { testing::mouse_up(*window, end); }

  Ref<NSWindow> window;
  Ref<NSView> container, list;
  std::vector<Ref<ObTabRowView>> rows;
  NSPoint end;
};

TEST_F(TabRowDrag, ThresholdDropIndexAndWhatIsSent) {
  struct Case {
    const char* name;
    std::size_t row;
    double dy;
    std::vector<std::string> sent;
  };
  // A drag starts at 6 pt: 5.9 is still a click and selects the row, while 6.0 is a drag that
  // rounds to zero rows and so sends nothing. The target is the row's index plus the distance
  // divided by 37, rounded: 55.5 / 37 = 1.5 gives 2. The result is clamped to the list: 2000 pt is
  // about 54 rows, which from row 1 stops at 4.
  const Case cases[] = {
      {"BelowThresholdIsAClick", 1, 5.9, {"selectTabAction: tag=101 drop=1"}},
      {"DragBackToOwnIndexSendsNothing", 1, 6.0, {}},
      {"HalfPitchesRoundAwayFromZero", 0, 37 * 1.5, {"reorderTabAction: tag=100 drop=2"}},
      {"UpwardsMovesUp", 3, -37.0, {"reorderTabAction: tag=103 drop=2"}},
      {"ClampsToTheLastRow", 1, 2000, {"reorderTabAction: tag=101 drop=4"}},
      {"ClampsToTheFirstRow", 2, -2000, {"reorderTabAction: tag=102 drop=0"}},
  };
  // One stack serves all cases: the log only records a reorder and moves no row, so every row
  // keeps its index and place.
  build(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->entries.clear();
    drag_by(c.row, c.dy);
    release();
    EXPECT_EQ(log->entries, c.sent);
    EXPECT_FALSE(rows[c.row]->dragging);
    EXPECT_EQ(rows[c.row]->drop_indicator, nullptr);
  }
}

TEST_F(TabRowDrag, DropLineSitsAboveOrBelowTheTargetRowInTheGrandparent) {
  build(4);
  drag_by(1, -37);  // target 0, above: 37 * 0 - 1.5 clamps to 0
  ASSERT_NE(rows[1]->drop_indicator, nullptr);
  // The line belongs to the container, not the list, so the rows' own parent keeps nothing but
  // rows. It is inset by 4 on both sides: 240 - 8 = 232.
  EXPECT_EQ(rows[1]->drop_indicator->superview(), container.get());
  EXPECT_EQ(rows[1]->drop_indicator->frame(), (NSRect{4, 0, 232, 2}));
  EXPECT_EQ(rows[1]->drop_indicator->layer()->background_color, theme::ns_color(0xF2A477, 1).cg_color());
  EXPECT_EQ(rows[1]->drop_indicator->layer()->corner_radius, 1.0);
  // While dragging, the row shows the accent border of 1.5 pt and the hover fill.
  EXPECT_TRUE(rows[1]->dragging);
  EXPECT_EQ(rows[1]->layer()->border_width, 1.5);
  EXPECT_EQ(rows[1]->layer()->border_color, theme::ns_color(0xF2A477, 1).cg_color());
  EXPECT_EQ(rows[1]->layer()->background_color, theme::ns_color(0x2A2D32, 1).cg_color());
  // The same line moves to below target 2: 34 + 37 * 2 + 0.5.
  const NSView* line = rows[1]->drop_indicator.get();
  // `end` is one pitch above the start, so two pitches down from it is one below the start, which
  // makes row 1 target row 2. Moving down puts the line under the target, moving up puts it above.
  testing::mouse_drag(*window, {end.x, end.y - 37 * 2});
  // The same view is moved rather than replaced. `line` doesn't own it, so it must not be used
  // once the indicator has been dropped below.
  EXPECT_EQ(rows[1]->drop_indicator.get(), line);
  EXPECT_EQ(line->frame().y, 108.5);
  // Back on its own index the line goes.
  testing::mouse_drag(*window, {end.x, end.y - 37});
  EXPECT_EQ(rows[1]->drop_indicator, nullptr);
  EXPECT_EQ(container->subviews().size(), 1u);
  // release() still uses the `end` from drag_by, one pitch above the start, yet nothing is sent:
  // the last drag decides the drop, not the point where the button goes up.
  release();
  EXPECT_TRUE(log->entries.empty());
  // The style has no border, so the width returns to 0 once the drag's accent border is gone.
  EXPECT_EQ(rows[1]->layer()->border_width, 0.0);
}

TEST_F(TabRowDrag, ASingleRowIgnoresDragsAndRowsShowHoverAndCursor) {
  build(1);
  // With nowhere to move, even 100 pt does not start a drag, and the release still counts as a
  // click although the pointer is far below the 34 pt row.
  drag_by(0, 100);
  EXPECT_FALSE(rows[0]->dragging);
  release();
  EXPECT_EQ(log->entries, std::vector<std::string>{"selectTabAction: tag=100 drop=0"});

  testing::move_mouse(*window, window_point(*rows[0]));
  EXPECT_TRUE(rows[0]->hovered);
  EXPECT_EQ(rows[0]->layer()->background_color, theme::ns_color(0x2A2D32, 1).cg_color());
  window->invalidate_cursor_rects();
  EXPECT_EQ(window->cursor_at(window_point(*rows[0])), NSCursor::pointing_hand());
  EXPECT_EQ(rows[0]->tag(), 100);
}

TEST_F(TabRowDrag, WithoutATargetTheActionTravelsTheResponderChain) {
  build(2);
  // In AppKit an action without a target is offered to the first responder and then up the chain,
  // so the log given to build() is out of play here.
  rows[0]->target = nullptr;
  struct Focus : NSView {
    Focus() {
      set_objc_class(runtime::ensure_class(
          {"orbitnest::test::Focus0.1.0", "NSView", {}, {"selectTabAction:"}, 0}));
    }
    // Needed for make_first_responder to succeed; a plain NSView refuses the keyboard.
    bool accepts_first_responder() const override { return true; }
    void perform_action(const Selector& s, NSObject*) override { got = s; }
    std::string got;
  };
  auto focus = std::make_shared<Focus>();
  window->content_view()->add_subview(focus);
  window->make_first_responder(focus.get());
  testing::click_view(*rows[0]);
  EXPECT_EQ(focus->got, "selectTabAction:");
}

TEST_F(ToolkitClasses, SplitDividerDragAndDoubleClickReset) {
  auto window = testing::make_key_window({800, 600});
  auto divider = ObSplitDividerView::create({400, 0, 6, 600}, 0x2C2F35, 0xF2A477, log,
                                            "splitRatioChangedAction:");
  window->content_view()->add_subview(divider);
  EXPECT_EQ(divider->layer()->background_color, theme::ns_color(0x2C2F35, 1).cg_color());

  const NSPoint start = window_point(*divider);
  testing::mouse_down(*window, start);
  // The divider has no threshold: the press alone starts the drag and shows the accent colour,
  // unlike a tab row.
  EXPECT_TRUE(divider->dragging());
  EXPECT_EQ(divider->layer()->background_color, theme::ns_color(0xF2A477, 1).cg_color());
  testing::mouse_drag(*window, {start.x + 0.3, start.y});  // dropped, and not added up
  testing::mouse_drag(*window, {start.x + 0.6, start.y});
  // Each delta is measured from the previous event, including the ones that were dropped: from
  // +0.6 to -9.4 is -10, where measuring from the press would give -9.4. The release then sends a
  // closing action with delta 0.
  testing::mouse_drag(*window, {start.x - 9.4, start.y});
  testing::mouse_up(*window, {start.x - 9.4, start.y});
  EXPECT_EQ(log->entries, (std::vector<std::string>{"splitRatioChangedAction: reset=false delta=-10",
                                                    "splitRatioChangedAction: reset=false delta=0"}));
  EXPECT_FALSE(divider->dragging());

  log->entries.clear();
  testing::double_click(*window, start);
  // The first click of the pair starts a drag that sends nothing; the second resets.
  EXPECT_EQ(log->entries, (std::vector<std::string>{"splitRatioChangedAction: reset=true delta=0"}));
  // The second press of a double click only resets, so this movement must find no drag to
  // continue.
  testing::mouse_drag(*window, {start.x + 20, start.y});
  EXPECT_EQ(log->entries.size(), 1u);  // the double click started no drag

  window->invalidate_cursor_rects();
  EXPECT_EQ(window->cursor_at(start), NSCursor::column_resize());
  testing::move_mouse(*window, start);
  EXPECT_TRUE(divider->hovered());
  // The pointer is still over the divider, so the second colour, used for hover as well as for
  // dragging, has to appear at once.
  divider->set_colors(0x111111, 0x222222);
  EXPECT_EQ(divider->layer()->background_color, theme::ns_color(0x222222, 1).cg_color());
}

}  // namespace
}  // namespace orbitnest::mac::window
