#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/cef/app.h"
#include "tests/support/appkit_harness.h"
#include "tests/support/test_engine_scope.h"

namespace orbitnest::appkit {
namespace {

// A target whose run-time class answers two actions, and that validates its items when asked.
class Target : public NSObject, public NSMenuItemValidation {
 public:
  // The selector list in the run-time class decides what this object answers. The C++ override of
  // perform_action takes any selector, so it cannot tell a menu that an action is unsupported.
  Target() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::MenuTarget0.1.0", "NSObject", {}, {"pingAction:", "pongAction:"}, 0}));
  }
  void perform_action(const Selector& selector, NSObject*) override { log += selector + " "; }
  // Refuses only "pongAction:" while allow_pong is false. An unlisted action such as
  // "unknownAction:" would pass here, so an item carrying it can be disabled only because the
  // class does not list it.
  bool validate_menu_item(const NSMenuItem& item) override {
    ++validations;
    return item.action != "pongAction:" || allow_pong;
  }
  std::string log;
  bool allow_pong = false;
  int validations = 0;
};

// A view that answers "pingAction:" when it is the first responder (or above it).
class Responder : public NSView {
 public:
  Responder() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::MenuResponder0.1.0", "NSView", {}, {"pingAction:"}, 0}));
  }
  // A plain view declines first responder status by default; without this override
  // make_first_responder could not put the view at the head of the chain.
  bool accepts_first_responder() const override { return true; }
  void perform_action(const Selector& selector, NSObject*) override { log += selector + " "; }
  std::string log;
};

// Validates by tag instead of by action, through the general user interface protocol. An item
// without a tag counts as 0 and is refused, as is tag 2; tag 1 passes.
class UiValidatedTarget : public NSObject, public NSUserInterfaceValidations {
 public:
  UiValidatedTarget() {
    set_objc_class(runtime::ensure_class(
        {"orbitnest::test::UiTarget0.1.0", "NSObject", {}, {"pingAction:"}, 0}));
  }
  bool validate_user_interface_item(const NSObject& item) override {
    return tag_of(&item).value_or(0) == 1;
  }
};

class MenusAndFocus : public testing::AppKitTest {};

TEST_F(MenusAndFocus, ItemsAreEnabledByTheirTargetsAndTheResponderChain) {
  auto window = testing::make_key_window();
  auto target = std::make_shared<Target>();
  auto ui_target = std::make_shared<UiValidatedTarget>();
  auto responder = std::make_shared<Responder>();
  window->content_view()->add_subview(responder);
  auto menu = NSMenu::create("Menu");
  auto add = [&](const char* title, std::optional<Selector> action, Ref<NSObject> to, int tag = 0) {
    auto item = NSMenuItem::create(title, action, "");
    // A null target is left unset, which makes the menu look for the action along the responder
    // chain.
    if (to) item->set_target(to);
    item->set_tag(tag);
    menu->add_item(item);
    return item;
  };
  auto ping = add("Ping", "pingAction:", target);
  auto pong = add("Pong", "pongAction:", target);
  auto not_answered = add("Unknown", "unknownAction:", target);
  auto chain = add("Chain", "pingAction:", nullptr);
  auto no_action = add("Label", std::nullopt, nullptr);
  auto ui_yes = add("UiYes", "pingAction:", ui_target, 1);
  auto ui_no = add("UiNo", "pingAction:", ui_target, 2);
  auto parent = add("Parent", std::nullopt, nullptr);
  parent->submenu = NSMenu::create("Sub");
  auto inner = NSMenuItem::create("Inner", "pongAction:", "");
  inner->set_target(target);
  // Inner sits one level down and is never updated directly, so its flag shows whether updating
  // the outer menu reaches submenus.
  parent->submenu->add_item(inner);

  menu->update();
  EXPECT_TRUE(ping->enabled);
  EXPECT_FALSE(pong->enabled);          // the target's validation says no
  EXPECT_FALSE(not_answered->enabled);  // the target does not take that action
  EXPECT_FALSE(chain->enabled);         // no responder answers while the window is focused
  EXPECT_FALSE(no_action->enabled);
  EXPECT_TRUE(ui_yes->enabled);
  EXPECT_FALSE(ui_no->enabled);
  // Parent has no action, just like Label, yet is enabled: having a submenu is what separates the
  // two.
  EXPECT_TRUE(parent->enabled);
  EXPECT_FALSE(inner->enabled);

  // The responder was already in the window, but outside the chain. Making it first responder is
  // what lets the untargeted "pingAction:" of Chain find an answer.
  window->make_first_responder(responder.get());
  target->allow_pong = true;
  menu->update();
  EXPECT_TRUE(chain->enabled);
  EXPECT_TRUE(pong->enabled);
  EXPECT_TRUE(inner->enabled);

  // Without automatic enabling the code's own flags stand.
  menu->autoenables_items = false;
  no_action->enabled = true;
  // With automatic enabling on, this update would disable Label again, since it has no action.
  menu->update();
  EXPECT_TRUE(no_action->enabled);
}

TEST_F(MenusAndFocus, KeyEquivalentsGoThroughValidationWithAnyModifiers) {
  auto window = testing::make_key_window();
  auto target = std::make_shared<Target>();
  app().main_menu = NSMenu::create("Main");
  auto spaces = NSMenuItem::create("Spaces", std::nullopt, "");
  spaces->submenu = NSMenu::create("Spaces");
  // Both entries share the key "1", so only the modifier mask tells them apart. They live in a
  // submenu, so a shortcut has to be searched for below the main menu.
  auto item = [&](const char* title, const char* action, const char* key, uint64_t mask) {
    auto entry = NSMenuItem::create(title, action, key);
    entry->key_equivalent_modifier_mask = mask;
    entry->set_target(target);
    spaces->submenu->add_item(entry);
  };
  item("Tab 1", "pingAction:", "1", NSEventModifierFlagCommand);
  item("Space 1", "pongAction:", "1", NSEventModifierFlagControl);
  app().main_menu->add_item(spaces);

  testing::press_shortcut("1", NSEventModifierFlagControl);  // pong is not valid yet
  EXPECT_EQ(target->log, "");
  target->allow_pong = true;
  // No update is called after allow_pong changes, so the key press itself has to validate the item
  // afresh.
  testing::press_shortcut("1", NSEventModifierFlagControl);
  testing::press_shortcut("1", NSEventModifierFlagCommand);
  // Command and Control together equal neither mask, so nothing is added and the log keeps its two
  // entries, pong first and ping second.
  testing::press_shortcut("1", NSEventModifierFlagCommand | NSEventModifierFlagControl);
  EXPECT_EQ(target->log, "pongAction: pingAction: ");
}

TEST_F(MenusAndFocus, TheLoopSendsDidFinishLaunchingOnce) {
  struct Delegate : NSObject, NSApplicationDelegate {
    int launched = 0;
    void application_did_finish_launching(const NSNotification& note) override {
      // Adds 1 only when the notification carries the expected name, so a call with a wrong name
      // would leave the count at 0.
      launched += note.name == "NSApplicationDidFinishLaunchingNotification";
    }
  };
  auto delegate = std::make_shared<Delegate>();
  // The delegate has to be in place before the first loop runs, because the second run does not
  // repeat the notification.
  app().set_delegate(delegate);
  testing::TestEngineScope engine;
  cef::run_message_loop();
  cef::run_message_loop();
  EXPECT_EQ(delegate->launched, 1);
  EXPECT_TRUE(app().did_finish_launching());
}

TEST_F(MenusAndFocus, TheFieldEditorStandsInsideTheFieldItEdits) {
  auto window = testing::make_key_window();
  auto drawer = testing::make_flipped_view({0, 0, 300, 200});
  window->content_view()->add_subview(drawer);
  auto field = NSTextField::text_field_with_string("prompt");
  field->set_frame({10, 10, 200, 24});
  drawer->add_subview(field);
  ASSERT_TRUE(window->make_first_responder(field.get()));
  auto* editor = dynamic_cast<NSView*>(window->first_responder());
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->is_descendant_of(drawer.get()));
  // The link goes one way: the editor reports the field as its superview, while the field does not
  // list it among its subviews. Code climbing from the focused view thus passes editor, field,
  // drawer.
  EXPECT_EQ(editor->superview(), field.get());
  bool reached_drawer = false;
  for (NSView* v = editor; v != nullptr; v = v->superview()) reached_drawer |= v == drawer.get();
  EXPECT_TRUE(reached_drawer);
  EXPECT_TRUE(field->subviews().empty());  // the view tree itself is unchanged
  window->make_first_responder(nullptr);
  // Ending the edit clears the upward link. The editor is still read here, so it must outlive the
  // loss of focus.
  EXPECT_EQ(editor->superview(), nullptr);
  EXPECT_FALSE(editor->is_descendant_of(drawer.get()));
}

TEST_F(MenusAndFocus, HidingAViewTakesTheKeyboardFocusOutOfIt) {
  auto window = testing::make_key_window();
  auto editor_box = testing::make_flipped_view({0, 0, 300, 200});
  window->content_view()->add_subview(editor_box);
  auto field = NSTextField::text_field_with_string("name");
  field->set_frame({10, 10, 200, 24});
  editor_box->add_subview(field);
  auto other = NSTextField::text_field_with_string("other");
  window->content_view()->add_subview(other);

  ASSERT_TRUE(window->make_first_responder(field.get()));
  // Focusing the field selects its text, so the typed "x" replaces "name" instead of being
  // appended to it.
  testing::type_text("x");
  other->set_hidden(true);  // hiding something else keeps the focus
  EXPECT_NE(field->current_editor(), nullptr);
  // The hidden view is an ancestor of the field, not the field itself, so the focus check has to
  // cover everything beneath a hidden view.
  editor_box->set_hidden(true);
  EXPECT_EQ(field->current_editor(), nullptr);
  EXPECT_EQ(window->first_responder(), window.get());
  EXPECT_EQ(field->string_value(), "x");  // the edit was committed
  // The window itself now holds the focus, so this key must not reach the field.
  testing::type_text("y");
  EXPECT_EQ(field->string_value(), "x");

  editor_box->set_hidden(false);
  auto responder = std::make_shared<Responder>();
  window->content_view()->add_subview(responder);
  ASSERT_TRUE(window->make_first_responder(responder.get()));
  // Here the first responder is hidden directly and has no field editor, so focus must return to
  // the window without an edit to end.
  responder->set_hidden(true);
  EXPECT_EQ(window->first_responder(), window.get());
}

}  // namespace
}  // namespace orbitnest::appkit
