#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "tests/support/appkit_harness.h"

namespace orbitnest::appkit {
namespace {

using testing::press_key;
using testing::type_text;

// A text-field delegate that also receives the field's action.
class FieldListener : public NSObject, public NSTextFieldDelegate {
 public:
  FieldListener() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::FieldListener0.1.0", "NSObject", {"NSTextFieldDelegate"}, {"submitAction:"}, 0}));
  }
  void control_text_did_begin_editing(const NSNotification& n) override { log += "begin(" + text_of(n) + ") "; }
  void control_text_did_change(const NSNotification& n) override { log += "change(" + text_of(n) + ") "; }
  void control_text_did_end_editing(const NSNotification& n) override {
    log += "end(" + text_of(n) + "," + std::to_string(n.text_movement) + ") ";
  }
  bool control_text_view_do_command_by_selector(NSControl&, NSTextView&, const Selector& command) override {
    log += command + " ";
    return command == "moveDown:";
  }
  void perform_action(const Selector& selector, NSObject*) override { log += selector + " "; }
  static std::string text_of(const NSNotification& n) {
    return static_cast<NSTextField*>(n.object)->string_value();
  }
  std::string log;
};

class TextEditing : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = testing::make_key_window();
    field = NSTextField::text_field_with_string("old");
    field->set_frame({10, 10, 200, 24});
    field->set_delegate(listener);
    field->set_target(listener);
    field->action = "submitAction:";
    window->content_view()->add_subview(field);
    other = NSTextField::text_field_with_string("");
    other->set_frame({10, 50, 200, 24});
    window->content_view()->add_subview(other);
  }
  Ref<NSWindow> window;
  Ref<FieldListener> listener = std::make_shared<FieldListener>();
  Ref<NSTextField> field;
  Ref<NSTextField> other;
};

TEST_F(TextEditing, ClickingAFieldStartsASessionThatSelectsAllAndReportsChanges) {
  testing::click_view(*field);
  ASSERT_NE(field->current_editor(), nullptr);
  EXPECT_EQ(window->first_responder(), field->current_editor());
  EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{0, 3}));
  EXPECT_EQ(listener->log, "");  // focus alone does not begin editing
  type_text("né");
  EXPECT_EQ(field->string_value(), "né");
  EXPECT_EQ(listener->log, "begin(n) change(n) change(né) ");
  press_key(NSKeyCode::delete_key);
  EXPECT_EQ(field->string_value(), "n");
}

TEST_F(TextEditing, ClickingTheFieldBeingEditedKeepsItsSession) {
  field->select_text();
  type_text("typed");
  NSTextView* editor = field->current_editor();
  listener->log.clear();
  testing::click_view(*field);
  EXPECT_EQ(listener->log, "") << "no end and no new session";
  EXPECT_EQ(field->current_editor(), editor);
  EXPECT_EQ(field->string_value(), "typed");
  type_text("!");
  EXPECT_EQ(field->string_value(), "typed!");
}

TEST_F(TextEditing, CommandsReachTheDelegateFirst) {
  field->select_text();
  press_key(NSKeyCode::down_arrow);
  press_key(NSKeyCode::up_arrow);
  press_key(NSKeyCode::escape);
  EXPECT_EQ(listener->log, "moveDown: moveUp: cancelOperation: ");
  // moveUp: was not handled, so the caret went to the start; Escape changes nothing.
  EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{0, 0}));
  EXPECT_NE(field->current_editor(), nullptr);
}

TEST_F(TextEditing, ReturnEndsEditingSendsTheActionAndSelectsAgain) {
  field->select_text();
  type_text("x");
  listener->log.clear();
  press_key(NSKeyCode::return_key);
  EXPECT_EQ(listener->log, "insertNewline: end(x,16) submitAction: ");
  ASSERT_NE(field->current_editor(), nullptr);
  EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{0, 1}));
  // The next change begins a new session.
  listener->log.clear();
  type_text("y");
  EXPECT_EQ(listener->log, "begin(y) change(y) ");
}

TEST_F(TextEditing, FocusMovingAwayEndsTheSessionAndKeepsTheText) {
  field->select_text();
  type_text("kept");
  listener->log.clear();
  testing::click_view(*other);
  EXPECT_EQ(listener->log, "end(kept,0) ");
  EXPECT_EQ(field->current_editor(), nullptr);
  EXPECT_NE(other->current_editor(), nullptr);
  EXPECT_EQ(field->string_value(), "kept");

  // Removing the edited field from the window takes the focus away too.
  other->remove_from_superview();
  EXPECT_EQ(window->first_responder(), window.get());
}

TEST_F(TextEditing, TabEndsEditingAndLabelsTakeNoFocus) {
  field->select_text();
  press_key(NSKeyCode::tab);
  EXPECT_EQ(listener->log, "insertTab: end(old,17) ");
  EXPECT_EQ(window->first_responder(), window.get());
  auto label = NSTextField::label_with_string("label");
  label->set_frame({10, 100, 100, 20});
  window->content_view()->add_subview(label);
  testing::click_view(*label);
  EXPECT_EQ(window->first_responder(), window.get());
}

TEST_F(TextEditing, EditMenuActionsReachTheFieldEditorThroughTheChain) {
  field->select_text();
  type_text("hello");
  field->current_editor()->set_selected_range({1, 3});
  EXPECT_TRUE(app().send_action("copy:", nullptr, nullptr));
  EXPECT_EQ(NSPasteboard::general_pasteboard().string_for_type(NSPasteboardTypeString), "ell");
  EXPECT_TRUE(app().send_action("selectAll:", nullptr, nullptr));
  EXPECT_TRUE(app().send_action("paste:", nullptr, nullptr));
  EXPECT_EQ(field->string_value(), "ell");
}

}  // namespace
}  // namespace orbitnest::appkit
