// The keyboard alone: Tab and Shift+Tab through a window's key views, in the order a window
// recalculates by where the views are or the order its owner linked, and buttons pressed with
// Space and Return.

#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

class PressTarget : public NSObject {
 public:
  PressTarget() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::PressTarget0.1.0", "NSObject", {}, {"pressAction:"}, 0}));
  }
  void perform_action(const Selector&, NSObject* sender) override { log += tag_text(sender) + " "; }
  static std::string tag_text(NSObject* sender) {
    auto* view = dynamic_cast<NSView*>(sender);
    return view != nullptr ? std::to_string(view->tag()) : "?";
  }
  std::string log;
};

class KeyViewLoop : public testing::AppKitTest {
 protected:
  // What has the keyboard: the field's placeholder, the button's title, "window" or "?".
  std::string focused() const {
    NSWindow* w = app().key_window();
    NSView* v = w->focused_view();
    if (auto* field = dynamic_cast<NSTextField*>(v)) return field->placeholder_string;
    if (auto* button = dynamic_cast<NSButton*>(v)) return button->title;
    return v == nullptr ? "window" : "?";
  }
  NSApplication& app() const { return NSApplication::shared(); }

  Ref<NSTextField> add_field(NSView& parent, NSRect frame, std::string name) {
    auto field = NSTextField::text_field_with_string("text of " + name);
    field->placeholder_string = std::move(name);
    field->set_frame(frame);
    parent.add_subview(field);
    return field;
  }
  Ref<NSButton> add_button(NSView& parent, NSRect frame, std::string title, int64_t tag = 0) {
    auto button = NSButton::create(frame);
    button->title = std::move(title);
    button->set_tag(tag);
    button->set_target(target);
    button->action = "pressAction:";
    parent.add_subview(button);
    return button;
  }
  void tab(bool shift = false) {
    testing::press_key(NSKeyCode::tab, shift ? NSEventModifierFlagShift : 0, shift ? "\x19" : "\t");
  }
  // Where each Tab (or Shift+Tab) goes, one after the other.
  std::vector<std::string> walk(int presses, bool shift = false) {
    std::vector<std::string> seen;
    for (int i = 0; i < presses; ++i) {
      tab(shift);
      seen.push_back(focused());
    }
    return seen;
  }

  Ref<PressTarget> target = std::make_shared<PressTarget>();
};

TEST_F(KeyViewLoop, TabGoesByRowsFromTheTopAndEachRowFromTheLeftPassingOverWhatCannotTakeTheKeyboard) {
  auto window = testing::make_key_window({600, 400});
  window->autorecalculates_key_view_loop = true;
  NSView& content = *window->content_view();  // flipped: y grows downwards
  // Added out of order: the loop follows where they are, not the order of the tree.
  add_button(content, {400, 100, 80, 28}, "Save");
  add_field(content, {20, 20, 200, 22}, "name");
  auto inner = testing::make_flipped_view({0, 90, 300, 60});
  content.add_subview(inner);
  add_field(*inner, {20, 12, 200, 22}, "city");  // beside "Save", a little higher
  add_button(content, {240, 16, 80, 30}, "Look up");  // a taller button beside "name"
  add_button(content, {20, 300, 80, 28}, "Hidden")->set_hidden(true);
  auto hidden_box = testing::make_flipped_view({0, 330, 300, 40});
  content.add_subview(hidden_box);
  add_field(*hidden_box, {0, 0, 100, 22}, "in hidden box");
  hidden_box->set_hidden(true);
  add_button(content, {120, 300, 80, 28}, "Disabled")->enabled = false;
  add_field(content, {220, 300, 0, 22}, "no size");
  auto label = NSTextField::label_with_string("label");
  label->set_frame({20, 200, 100, 20});
  content.add_subview(label);
  add_button(content, {20, 350, 80, 28}, "Cancel");

  EXPECT_EQ(focused(), "window");
  EXPECT_EQ(walk(6), (std::vector<std::string>{"name", "Look up", "city", "Save", "Cancel", "name"}));
  EXPECT_EQ(walk(5, true), (std::vector<std::string>{"Cancel", "Save", "city", "Look up", "name"}));

  // A field tabbed into has its text selected, so typing replaces it; leaving keeps what was typed.
  tab();
  tab(true);
  testing::type_text("Ada");
  auto* name = dynamic_cast<NSTextField*>(window->focused_view());
  tab();
  EXPECT_EQ(name->string_value(), "Ada");

  // What shows again or comes into the window is in the loop at its place at the next Tab.
  hidden_box->set_hidden(false);
  add_button(content, {500, 20, 60, 22}, "Go");
  EXPECT_EQ(walk(6), (std::vector<std::string>{"Go", "city", "Save", "in hidden box", "Cancel", "name"}));

  // From the window itself, Shift+Tab starts at the last view.
  window->make_first_responder(nullptr);
  tab(true);
  EXPECT_EQ(focused(), "Cancel");
}

TEST_F(KeyViewLoop, ALinkedLoopIsFollowedFromTheInitialFirstResponderAndEndsWhenNothingCanTakeTheKeyboard) {
  auto window = testing::make_key_window({600, 400});
  NSView& content = *window->content_view();
  auto a = add_button(content, {10, 10, 80, 28}, "A");
  auto b = add_button(content, {100, 10, 80, 28}, "B");
  auto c = add_field(content, {200, 10, 80, 22}, "C");
  // The owner's order, against the geometry.
  c->set_next_key_view(a.get());
  a->set_next_key_view(b.get());
  b->set_next_key_view(c.get());
  EXPECT_EQ(a->previous_key_view(), c.get());
  window->initial_first_responder = c;
  EXPECT_EQ(walk(4), (std::vector<std::string>{"C", "A", "B", "C"}));
  EXPECT_EQ(walk(2, true), (std::vector<std::string>{"B", "A"}));

  // With every other view unable to take it, Tab leaves the keyboard where it is (a lone field
  // takes it again, its text selected); a loop with none that can is left at once.
  b->enabled = false;
  tab();
  EXPECT_EQ(focused(), "C");
  a->set_hidden(true);
  c->current_editor()->set_string("typed");
  tab();
  EXPECT_EQ(focused(), "C");
  EXPECT_EQ(c->current_editor()->selected_range().length, 5u);
  a->set_hidden(false);
  c->set_hidden(true);
  window->make_first_responder(a.get());
  tab();
  EXPECT_EQ(focused(), "A");
  a->set_hidden(true);
  EXPECT_EQ(focused(), "window");
  EXPECT_EQ(a->next_valid_key_view(), nullptr);
  EXPECT_EQ(b->previous_valid_key_view(), nullptr);
  tab();
  EXPECT_EQ(focused(), "window");
}

TEST_F(KeyViewLoop, SpaceAndReturnPressTheButtonTabbedToWhichAClickNeverFocuses) {
  // Nobody links this window's views: they are linked where they are.
  auto window = testing::make_key_window({600, 400});
  NSView& content = *window->content_view();
  auto field = add_field(content, {10, 10, 200, 22}, "field");
  auto ok = add_button(content, {10, 50, 80, 28}, "OK", 1);
  auto other = add_button(content, {100, 50, 80, 28}, "Other", 2);

  // A click presses a button but leaves the keyboard where it was.
  field->select_text();
  testing::click_view(*other);
  EXPECT_EQ(target->log, "2 ");
  EXPECT_EQ(focused(), "field");

  tab();
  EXPECT_EQ(focused(), "OK");
  const struct {
    uint16_t key;
    uint64_t modifiers;
    const char* characters;
    bool presses;
  } cases[] = {
      {NSKeyCode::space, 0, " ", true},
      {NSKeyCode::return_key, 0, "\r", true},
      {NSKeyCode::keypad_enter, 0, "\x03", true},
      {NSKeyCode::space, NSEventModifierFlagCommand, " ", false},
      {NSKeyCode::space, NSEventModifierFlagOption, " ", false},
      {NSKeyCode::escape, 0, "\x1b", false},
  };
  for (const auto& c : cases) {
    target->log.clear();
    testing::press_key(c.key, c.modifiers, c.characters);
    EXPECT_EQ(target->log, c.presses ? "1 " : "") << c.key << " " << c.modifiers;
    EXPECT_EQ(focused(), "OK");
  }
  // A held key presses once; a disabled button is not pressed.
  target->log.clear();
  testing::hold_key(NSKeyCode::space, 3, 0, " ");
  EXPECT_EQ(target->log, "1 ");
  ok->enabled = false;
  testing::press_key(NSKeyCode::space, 0, " ");
  EXPECT_EQ(target->log, "1 ");
  // The keys a button does not take go on: Tab still moves on from it.
  tab();
  EXPECT_EQ(focused(), "Other");
}

// A view that takes every key, Tab too, as a page does.
class TakesEveryKey : public NSView {
 public:
  bool accepts_first_responder() const override { return true; }
  void key_down(const NSEvent& event) override { keys += std::to_string(event.key_code) + " "; }
  std::string keys;
};

TEST_F(KeyViewLoop, F6MovesOnEvenFromAViewThatTakesTabItself) {
  auto window = testing::make_key_window({600, 400});
  NSView& content = *window->content_view();
  auto field = add_field(content, {10, 10, 300, 22}, "address");
  auto page = std::make_shared<TakesEveryKey>();
  page->set_frame({0, 40, 600, 360});
  content.add_subview(page);

  field->select_text();
  testing::press_key(NSKeyCode::f6);
  EXPECT_EQ(window->first_responder(), page.get());
  tab();
  EXPECT_EQ(page->keys, "48 ");  // Tab stays in the page
  testing::press_key(NSKeyCode::f6);
  EXPECT_EQ(focused(), "address");
  testing::press_key(NSKeyCode::f6, NSEventModifierFlagShift);
  EXPECT_EQ(window->first_responder(), page.get());
  testing::press_key(NSKeyCode::f6, NSEventModifierFlagShift);
  EXPECT_EQ(focused(), "address");
  // With Control it is someone else's key.
  page->keys.clear();
  window->make_first_responder(page.get());
  testing::press_key(NSKeyCode::f6, NSEventModifierFlagControl);
  EXPECT_EQ(page->keys, "97 ");
}

}  // namespace
}  // namespace orbitnest::appkit
