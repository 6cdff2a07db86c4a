/*
 * Sends scripted mouse, keyboard and menu input through the toolkit and checks which view, window,
 * target or menu item ends up with it. The tests mostly put a recording view into a window's
 * content view, drive it with the harness helpers, then compare its text log. Whole logs are
 * compared, so a wrong order, a repeat or an unwanted event fails as surely as a missing one.
 * Where a test goes on without clearing the log, later expectations include the earlier entries.
 */
#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

using testing::make_flipped_view;
using testing::window_point;

// Records the events and actions it gets; its run-time class answers two action selectors.
class Recorder : public NSView {
 public:
  // Runs for each recorder with the same class name, so it relies on ensure_class accepting a name
  // that is already registered. The selector list matters for dispatch: perform_action below would
  // log whatever it is handed, yet the action test expects "unknownAction:", which is not listed
  // here, to be refused.
  Recorder() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::Recorder0.1.0", "NSView", {}, {"isFlipped", "pingAction:", "copy:"}, 0}));
  }
  bool is_flipped() const override { return true; }
  bool accepts_first_mouse(const NSEvent*) const override { return first_mouse; }
  // The click count is part of the entry, so "down1" also proves that the press was not taken for
  // the second half of a double click.
  void mouse_down(const NSEvent& e) override { log += "down" + std::to_string(e.click_count) + " "; }
  void mouse_dragged(const NSEvent&) override { log += "drag "; }
  void mouse_up(const NSEvent&) override { log += "up "; }
  void mouse_entered(const NSEvent&) override { log += "enter "; }
  void mouse_exited(const NSEvent&) override { log += "exit "; }
  // Logs the selector and the sender's tag, as in "pingAction:#7". When tag_of gives no tag the
  // entry ends in -99, which no test here uses as a real tag.
  void perform_action(const Selector& selector, NSObject* sender) override {
    log += selector + "#" + std::to_string(tag_of(sender).value_or(-99)) + " ";
  }
  std::string log;
  // True by default so that a recorder gets its clicks even in a window that is not key; the
  // inactive-window test turns it off.
  bool first_mouse = true;
};

// An empty frame is fine for a recorder that serves only as an action target, or whose frame is
// set later.
Ref<Recorder> make_recorder(NSRect frame) {
  auto r = std::make_shared<Recorder>();
  r->set_frame(frame);
  return r;
}

class Events : public testing::AppKitTest {};

TEST_F(Events, MouseDragAndUpGoToTheViewThatGotTheMouseDown) {
  auto window = testing::make_key_window();
  auto a = make_recorder({0, 0, 50, 50});
  auto b = make_recorder({100, 0, 50, 50});
  window->content_view()->add_subview(a);
  window->content_view()->add_subview(b);
  // The drag has two steps, hence two "drag" entries. It ends over b, whose log must stay empty
  // because the press was on a.
  testing::drag(*window, window_point(*a), window_point(*b), 2);
  EXPECT_EQ(a->log, "down1 drag drag up ");
  EXPECT_EQ(b->log, "");
}

TEST_F(Events, TrackingAreasReportEnterAndExitButNotDuringADrag) {
  auto window = testing::make_key_window();
  auto view = make_recorder({10, 10, 50, 50});
  window->content_view()->add_subview(view);
  // The area's own rectangle is empty, yet the moves below are expected to enter it, so its extent
  // does not come from that rectangle.
  view->add_tracking_area(NSTrackingArea::create({}, 0x241, view));
  auto outside = window_point(*window->content_view(), NSPoint{200, 200});

  testing::move_mouse(*window, window_point(*view));
  // A second move inside the view adds nothing: only crossing the edge is reported, not movement
  // within it.
  testing::move_mouse(*window, window_point(*view, NSPoint{1, 1}));
  testing::move_mouse(*window, outside);
  EXPECT_EQ(view->log, "enter exit ");

  view->log.clear();
  // The press lands outside the view, so the dragged and up events belong to another view and the
  // log can show only tracking entries.
  testing::mouse_down(*window, outside);
  testing::mouse_drag(*window, window_point(*view));
  EXPECT_EQ(view->log, "");
  testing::mouse_up(*window, window_point(*view));
  EXPECT_EQ(view->log, "enter ");  // the crossing shows once the button is up

  // Hidden views do not track.
  view->log.clear();
  // The expected "exit" comes from this move, made while the view is still visible. Hiding it and
  // moving back over it must add nothing.
  testing::move_mouse(*window, outside);
  view->set_hidden(true);
  testing::move_mouse(*window, window_point(*view));
  EXPECT_EQ(view->log, "exit ");
}

TEST_F(Events, TheFirstClickInAnInactiveWindowNeedsAcceptsFirstMouse) {
  auto front = testing::make_key_window();
  auto back = testing::make_key_window();
  // Creating the second window made it key, so the keyboard is handed back here to leave that
  // window inactive before the click.
  front->make_key_window();
  auto view = make_recorder({0, 0, 50, 50});
  view->first_mouse = false;
  back->content_view()->add_subview(view);
  testing::click(*back, window_point(*view));
  EXPECT_TRUE(back->is_key_window());
  EXPECT_EQ(view->log, "");  // the click only activated the window
  // The same click again, now in a key window, arrives in full and counts as a first click.
  testing::click(*back, window_point(*view));
  EXPECT_EQ(view->log, "down1 up ");
}

TEST_F(Events, KeyAndMainWindowRules) {
  struct Delegate : NSObject, NSWindowDelegate {
    std::string log;
    void window_did_become_key(const NSNotification&) override { log += "key "; }
    void window_did_resign_key(const NSNotification&) override { log += "resign "; }
  };
  auto delegate = std::make_shared<Delegate>();
  auto main = testing::make_key_window();
  // Attached once the window is already key, so the log starts empty. The make_key_window call
  // that follows changes nothing and must not notify: the first entry expected is "resign".
  main->set_delegate(delegate);
  main->make_key_window();
  auto borderless = NSWindow::create({0, 0, 100, 100}, NSWindowStyleMaskBorderless);
  borderless->make_key_and_order_front();
  EXPECT_TRUE(borderless->is_visible());
  EXPECT_TRUE(main->is_key_window());  // a borderless window never takes the keyboard
  EXPECT_TRUE(main->is_main_window());

  auto other = testing::make_key_window();
  EXPECT_EQ(delegate->log, "resign ");
  // The borderless window was ordered in front of the main one and is still visible, but it cannot
  // become key, so it is passed over.
  other->order_out();
  EXPECT_TRUE(main->is_key_window());  // the next window in front takes over
  EXPECT_EQ(delegate->log, "resign key ");
}

TEST_F(Events, ChildWindowsShowAndHideWithTheirParent) {
  auto parent = testing::make_key_window();
  auto child = NSWindow::create({0, 0, 10, 10}, NSWindowStyleMaskBorderless);
  // The parent is hidden first, so that attaching the child shows that a hidden parent does not
  // bring it on screen.
  parent->order_out();
  parent->add_child_window(child, NSWindowAbove);
  EXPECT_FALSE(child->is_visible());
  parent->order_front();
  EXPECT_TRUE(child->is_visible());
  EXPECT_EQ(child->parent_window(), parent.get());
  // The child was attached above its parent, so ordering the parent front must leave the child
  // ahead of it in the front-to-back list.
  EXPECT_EQ(app().ordered_windows().front(), child.get());
  parent->remove_child_window(child.get());
  EXPECT_EQ(child->parent_window(), nullptr);
  EXPECT_TRUE(child->is_visible());  // detaching does not order it out
  EXPECT_TRUE(parent->child_windows().empty());
}

TEST_F(Events, ActionsGoToTheTargetOrAlongTheResponderChain) {
  auto window = testing::make_key_window();
  auto holder = make_recorder({0, 0, 200, 200});
  window->content_view()->add_subview(holder);
  auto button = NSButton::create({10, 10, 40, 20});
  button->action = "pingAction:";
  button->set_tag(7);
  holder->add_subview(button);

  // No target: nobody along the key window's chain answers while the window itself is first
  // responder; once a view that answers is first responder, it gets the action with the sender.
  EXPECT_FALSE(app().send_action("pingAction:", nullptr, button.get()));
  // Recorder does not override accepts_first_responder, so the view that is to head the responder
  // chain needs this subclass.
  struct Focusable : Recorder {
    bool accepts_first_responder() const override { return true; }
  };
  auto inner = std::make_shared<Focusable>();
  holder->add_subview(inner);
  window->make_first_responder(inner.get());
  // The button still has no target, so the action starts at the first responder. The holder, which
  // is the superview of inner, answers the selector too, but its log later holds one action only:
  // the search stops at the first view that answers.
  testing::click(*window, window_point(*button));
  EXPECT_EQ(inner->log, "pingAction:#7 ");

  // An explicit target that answers the selector gets it; one that does not, nothing.
  button->set_target(holder);
  testing::click(*window, window_point(*button));
  EXPECT_EQ(holder->log, "pingAction:#7 ");
  button->action = "unknownAction:";
  EXPECT_FALSE(button->send_action());

  // A disabled button ignores clicks; a button that sends on mouse-down acts before mouse-up.
  button->action = "pingAction:";
  button->enabled = false;
  testing::click(*window, window_point(*button));
  EXPECT_EQ(holder->log, "pingAction:#7 ");
  button->enabled = true;
  // The mask picks the event that fires the action, so the second entry must be there before the
  // button is released.
  button->send_action_on_mask = NSEventMaskLeftMouseDown;
  testing::mouse_down(*window, window_point(*button));
  EXPECT_EQ(holder->log, "pingAction:#7 pingAction:#7 ");
  testing::mouse_up(*window, window_point(*button));
  // A release outside the button sends nothing.
  button->send_action_on_mask = NSEventMaskLeftMouseUp;
  testing::mouse_down(*window, window_point(*button));
  // The point (150, 150) is in the holder but outside the button's frame. The holder logs no "up"
  // either, since the release goes to the button that got the press.
  testing::mouse_up(*window, window_point(*holder, NSPoint{150, 150}));
  EXPECT_EQ(holder->log, "pingAction:#7 pingAction:#7 ");
}

TEST_F(Events, MainMenuKeyEquivalentsAndTheApplicationAsLastResponder) {
  auto window = testing::make_key_window();
  auto target = make_recorder({});
  app().main_menu = NSMenu::create("Main");
  // Has no action of its own and only carries the submenu, so the shortcuts below work only if the
  // search goes down into submenus.
  auto file = NSMenuItem::create("File", std::nullopt, "");
  file->submenu = NSMenu::create("File");
  auto ping = NSMenuItem::create("Ping", "pingAction:", "t");
  ping->set_target(target);
  ping->set_tag(3);
  // Differs from the item above only by its capital letter, which stands for Shift. The tags 3 and
  // 4 tell in the log which of the two was chosen.
  auto shifted = NSMenuItem::create("Shifted", "pingAction:", "T");
  shifted->set_target(target);
  shifted->set_tag(4);
  // Has no target, and nothing in the window answers its selector, so the action has to travel on
  // to the application.
  auto about = NSMenuItem::create("About", "orderFrontStandardAboutPanel:", "i");
  file->submenu->add_item(ping);
  file->submenu->add_item(shifted);
  file->submenu->add_item(NSMenuItem::separator_item());
  file->submenu->add_item(about);
  app().main_menu->add_item(file);

  testing::press_shortcut("t");
  testing::press_shortcut("T", NSEventModifierFlagCommand | NSEventModifierFlagShift);
  // With Option added the shortcut matches neither item, so the log keeps just the two entries
  // from the presses before.
  testing::press_shortcut("t", NSEventModifierFlagCommand | NSEventModifierFlagOption);
  EXPECT_EQ(target->log, "pingAction:#3 pingAction:#4 ");
  testing::press_shortcut("i");
  EXPECT_EQ(app().about_panel_shown_count(), 1);
}

TEST_F(Events, ContextMenusAndPopUpMenusAreAnsweredByTheScript) {
  auto window = testing::make_key_window();
  auto view = make_recorder({0, 0, 100, 100});
  window->content_view()->add_subview(view);
  view->menu = NSMenu::create("Context");
  auto item = NSMenuItem::create("Ping", "pingAction:", "");
  item->set_target(view);
  item->set_tag(12);
  view->menu->add_item(item);
  auto disabled = NSMenuItem::create("Off", "pingAction:", "");
  disabled->enabled = false;
  view->menu->add_item(disabled);

  // The answer must be given before the click, because the menu opens and is answered while the
  // click is being handled.
  testing::answer_menu("Ping");
  testing::right_click(*window, window_point(*view, NSPoint{20, 30}));
  EXPECT_EQ(view->log, "pingAction:#12 ");
  EXPECT_EQ(view->menu->popup_location, (NSPoint{20, 30}));

  testing::answer_menu(std::nullopt);
  EXPECT_FALSE(view->menu->pop_up_menu_positioning_item(nullptr, {0, 0}, view.get()));
  // The item is in the menu but disabled, so choosing it throws instead of sending its action. The
  // next call, with no new answer given, must throw as well.
  testing::answer_menu("Off");
  EXPECT_THROW(view->menu->pop_up_menu_positioning_item(nullptr, {0, 0}, view.get()),
               UnscriptedModalError);
  EXPECT_THROW(view->menu->pop_up_menu_positioning_item(nullptr, {0, 0}, view.get()),
               UnscriptedModalError);
  // Four openings were asked for above, the right click and three direct calls, but only three are
  // expected in the record.
  EXPECT_EQ(script().shown_menus().size(), 3u);
}

TEST_F(Events, DragsOnViewsThatAllowItMoveTheWindow) {
  struct Fixed : NSView {
    bool is_flipped() const override { return true; }
    bool mouse_down_can_move_window() const override { return false; }
  };
  struct Case {
    const char* name;
    uint64_t style_mask;
    bool by_background;
    double top;  // of the 40-pt view, in the flipped content
    bool fixed;
    bool recorder;  // a view that handles the mouse itself
    bool moves;
  };
  constexpr uint64_t kTitled = NSWindowStyleMaskTitled | NSWindowStyleMaskResizable;
  // The content reaches up under the title bar, so a view at top 0 lies beneath it. With kTitled
  // alone the content starts below the bar, and the same view is not in the dragging area.
  constexpr uint64_t kUnderTitleBar = kTitled | NSWindowStyleMaskFullSizeContentView;
  const Case cases[] = {
      {"UnderTheTitleBar", kUnderTitleBar, false, 0, false, false, true},
      {"BelowTheTitleBar", kUnderTitleBar, false, 100, false, false, false},
      {"ContentBelowAnOwnTitleBar", kTitled, false, 0, false, false, false},
      {"MovableByBackground", kTitled, true, 100, false, false, true},
      {"ViewSaysNo", kUnderTitleBar, true, 0, true, false, false},
      {"ViewHandlesTheMouse", kUnderTitleBar, true, 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = NSWindow::create({100, 100, 400, 300}, c.style_mask);
    window->set_content_view(make_flipped_view({}));
    window->movable_by_window_background = c.by_background;
    window->make_key_and_order_front();
    // The first arm is converted to Ref<NSView> because the arms have different pointer types. The
    // recorder flag wins over the fixed one, though no case sets both.
    Ref<NSView> view = c.recorder ? Ref<NSView>(make_recorder({})) : c.fixed ? std::make_shared<Fixed>()
                                                                       : make_flipped_view({});
    view->set_frame({0, c.top, 400, 40});
    window->content_view()->add_subview(view);
    const NSPoint start = window_point(*view);
    const NSRect before = window->frame();
    testing::drag(*window, start, {start.x + 30, start.y - 20}, 3);
    // Window coordinates grow upwards, so a drag by (30, -20) takes the origin from (100, 100) to
    // (130, 80). The size is copied from the frame before the drag, as the title bar can make it
    // taller than the 300 points asked for.
    const NSRect want = c.moves ? NSRect{130, 80, before.width, before.height} : before;
    EXPECT_EQ(window->frame(), want);
    // Checked for the windows that stay put as well: the release must leave no drag under way.
    EXPECT_FALSE(window->is_being_dragged());
  }
}

TEST_F(Events, CursorRectsComeFromTheViews) {
  struct Pointing : Recorder {
    // The rectangle is given in the view's own coordinates, while cursor_at below is asked about
    // points in the window.
    void reset_cursor_rects() override { add_cursor_rect(bounds(), NSCursor::pointing_hand()); }
  };
  auto window = testing::make_key_window();
  auto view = std::make_shared<Pointing>();
  view->set_frame({0, 0, 50, 50});
  window->content_view()->add_subview(view);
  window->invalidate_cursor_rects();
  EXPECT_EQ(window->cursor_at(window_point(*view)), NSCursor::pointing_hand());
  // Outside the view's rectangle no cursor is set, which is reported as an empty optional and not
  // as a default arrow.
  EXPECT_EQ(window->cursor_at(window_point(*window->content_view(), NSPoint{100, 100})), std::nullopt);
}

}  // namespace
}  // namespace orbitnest::appkit
