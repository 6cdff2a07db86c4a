#include <gtest/gtest.h>

#include "platform/appkit/appkit.h"
#include "platform/appkit/draw/canvas.h"
#include "platform/appkit/draw/paint.h"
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
  // The keyboard goes on to the window's other field.
  EXPECT_NE(other->current_editor(), nullptr);
  window->make_first_responder(nullptr);
  auto label = NSTextField::label_with_string("label");
  label->set_frame({10, 100, 100, 20});
  window->content_view()->add_subview(label);
  testing::click_view(*label);
  EXPECT_EQ(window->first_responder(), window.get());
}

TEST_F(TextEditing, FunctionAndNavigationKeysTypeNothing) {
  field->select_text();
  type_text("abc");
  listener->log.clear();
  // Each key as the desktop reports it: AppKit's private-use character for function keys, a
  // control character for others, or none. With or without a modifier none of them is text.
  struct Key {
    uint16_t code;
    uint64_t modifiers;
    const char* characters;
  };
  const Key keys[] = {
      {NSKeyCode::f5, 0, "\uF708"},
      {0xFFFF, 0, "\uF727"},                         // Insert
      {0xFFFF, 0, "\uF746"},                         // Help
      {0xFFFF, NSEventModifierFlagShift, "\uF70F"},  // F12 with Shift
      {111, NSEventModifierFlagOption, "\uF70F"},    // F12 with Alt
      {0xFFFF, 0, "\x1c"},
      {0xFFFF, 0, "\x7f"},
      {0xFFFF, 0, ""},
  };
  for (const Key& key : keys)
    press_key(key.code, key.modifiers, key.characters);
  EXPECT_EQ(field->string_value(), "abc");
  EXPECT_EQ(listener->log, "") << "no change reported";

  // The navigation keys are commands: Home and End move the caret, Page Up and Page Down go to
  // either end of a field, and the forward delete key deletes after the caret.
  press_key(NSKeyCode::home, 0, "\uF729");
  EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{0, 0}));
  press_key(NSKeyCode::forward_delete, 0, "\uF728");
  EXPECT_EQ(field->string_value(), "bc");
  press_key(NSKeyCode::page_down, 0, "\uF72D");
  EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{2, 0}));
  press_key(NSKeyCode::forward_delete, 0, "\uF728");
  EXPECT_EQ(field->string_value(), "bc") << "nothing after the caret";
  press_key(NSKeyCode::page_up, 0, "\uF72C");
  type_text("é");
  press_key(NSKeyCode::end, 0, "\uF72B");
  type_text("!");
  EXPECT_EQ(field->string_value(), "ébc!");
  EXPECT_EQ(listener->log,
            "moveToBeginningOfLine: deleteForward: change(bc) pageDown: deleteForward: pageUp: "
            "change(ébc) moveToEndOfLine: change(ébc!) ");
}

TEST_F(TextEditing, HomeAndEndKeepToTheCaretsLineInATextView) {
  auto view = NSTextView::create({10, 100, 200, 80});
  window->content_view()->add_subview(view);
  window->make_first_responder(view.get());
  view->set_string("one\ntwo\nthree");
  view->set_selected_range({5, 0});  // in "two"
  press_key(NSKeyCode::home, 0, "\uF729");
  EXPECT_EQ(view->selected_range(), (NSRange{4, 0}));
  press_key(NSKeyCode::end, 0, "\uF72B");
  EXPECT_EQ(view->selected_range(), (NSRange{7, 0}));
  press_key(NSKeyCode::page_down, 0, "\uF72D");
  press_key(0xFFFF, 0, "\x1b");
  EXPECT_EQ(view->string(), "one\ntwo\nthree") << "a control character typed nothing";
  press_key(NSKeyCode::tab, 0, "\t");
  EXPECT_EQ(view->string(), "one\ntwo\nthree\t") << "the Tab key inserts its tab";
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

// The Edit menu's Undo and Redo on their keys, as the browser's main menu has them, going to the
// first responder.
void add_undo_menu() {
  auto menu = NSMenu::create("Main");
  auto edit = NSMenuItem::create("Edit", std::nullopt, "");
  edit->submenu = NSMenu::create("Edit");
  edit->submenu->add_item(NSMenuItem::create("Undo", "undo:", "z"));
  auto redo = NSMenuItem::create("Redo", "redo:", "z");
  redo->key_equivalent_modifier_mask = NSEventModifierFlagCommand | NSEventModifierFlagShift;
  edit->submenu->add_item(redo);
  edit->submenu->add_item(NSMenuItem::create("Cut", "cut:", "x"));
  edit->submenu->add_item(NSMenuItem::create("Paste", "paste:", "v"));
  edit->submenu->add_item(NSMenuItem::create("Select All", "selectAll:", "a"));
  menu->add_item(edit);
  NSApplication::shared().main_menu = menu;
}

void undo_key() { testing::press_shortcut("z"); }
void redo_key() { testing::press_shortcut("Z", NSEventModifierFlagCommand | NSEventModifierFlagShift); }

// An input method's text being composed takes the selection's place marked, changes in place,
// and the text it commits replaces it; undoing the commit gives back the text before composing,
// never the composed text.
TEST_F(TextEditing, MarkedTextComposesInPlaceAndItsCommitIsOneStepOfUndo) {
  add_undo_menu();
  field->select_text();  // "old", all selected
  NSTextView* editor = field->current_editor();
  ASSERT_NE(editor, nullptr);
  editor->set_selected_range({3, 0});
  editor->set_marked_text("vie", 3);
  EXPECT_EQ(field->string_value(), "oldvie");
  EXPECT_EQ(editor->marked_range(), (NSRange{3, 3}));
  editor->set_marked_text("viêt", 2);
  EXPECT_EQ(field->string_value(), "oldviêt");
  EXPECT_EQ(editor->marked_range(), (NSRange{3, 4}));
  EXPECT_EQ(editor->selected_range(), (NSRange{5, 0}));
  editor->insert_text("việt");
  EXPECT_EQ(field->string_value(), "oldviệt");
  EXPECT_FALSE(editor->has_marked_text());
  EXPECT_EQ(editor->selected_range(), (NSRange{7, 0}));
  undo_key();
  EXPECT_EQ(field->string_value(), "old");
  // Empty marked text takes the marked text away.
  editor->set_selected_range({3, 0});
  editor->set_marked_text("a", 1);
  editor->set_marked_text("", 0);
  EXPECT_EQ(field->string_value(), "old");
  EXPECT_FALSE(editor->has_marked_text());
}

TEST_F(TextEditing, UndoTakesTypingAsOneStepAndPastesCutsAndDeletionsEachAsTheirOwn) {
  add_undo_menu();
  field->select_text();  // "old", all selected
  type_text("abc");
  NSPasteboard::general_pasteboard().clear_contents();
  NSPasteboard::general_pasteboard().set_string("XY", NSPasteboardTypeString);
  testing::press_shortcut("v");
  type_text("de");
  press_key(NSKeyCode::delete_key);
  press_key(NSKeyCode::delete_key);
  testing::press_shortcut("a");
  testing::press_shortcut("x");
  ASSERT_EQ(field->string_value(), "");

  NSTextView* editor = field->current_editor();
  ASSERT_NE(editor, nullptr);
  listener->log.clear();
  struct Step {
    const char* text;
    NSRange selection;
  };
  // Each undo goes one step back, to the text and selection it had.
  const Step back[] = {{"abcXY", {0, 5}}, {"abcXYde", {7, 0}}, {"abcXY", {5, 0}}, {"abc", {3, 0}}, {"old", {0, 3}}};
  for (const Step& step : back) {
    undo_key();
    EXPECT_EQ(field->string_value(), step.text);
    EXPECT_EQ(editor->selected_range(), step.selection) << step.text;
  }
  EXPECT_NE(listener->log.find("change(old)"), std::string::npos) << "the delegate hears of an undo: " << listener->log;
  undo_key();
  EXPECT_EQ(field->string_value(), "old") << "nothing more to undo";

  // Redo goes forward again, until a new change ends what could be redone.
  redo_key();
  EXPECT_EQ(field->string_value(), "abc");
  redo_key();
  EXPECT_EQ(field->string_value(), "abcXY");
  type_text("!");
  EXPECT_EQ(field->string_value(), "abcXY!");
  redo_key();
  EXPECT_EQ(field->string_value(), "abcXY!") << "typing ended what could be redone";
  undo_key();
  EXPECT_EQ(field->string_value(), "abcXY");
}

TEST_F(TextEditing, MovingTheCaretEndsTheTypingStep) {
  add_undo_menu();
  field->select_text();
  type_text("ab");
  press_key(NSKeyCode::left_arrow, 0, "\uF702");
  type_text("c");
  ASSERT_EQ(field->string_value(), "acb");
  undo_key();
  EXPECT_EQ(field->string_value(), "ab");
  EXPECT_EQ(field->current_editor()->selected_range(), (NSRange{1, 0}));
  undo_key();
  EXPECT_EQ(field->string_value(), "old");
}

// A key view that records the keys it gets, as the page's view hands them to the engine.
class KeyRecorder : public NSView {
 public:
  bool accepts_first_responder() const override { return true; }
  void key_down(const NSEvent& event) override { keys += event.characters + " "; }
  std::string keys;
};

TEST_F(TextEditing, UndoLastsOneSessionAndLeavesOtherViewsTheirOwnKey) {
  add_undo_menu();
  field->select_text();
  type_text("typed");
  testing::click_view(*other);
  undo_key();
  EXPECT_EQ(field->string_value(), "typed");
  testing::click_view(*field);
  undo_key();
  EXPECT_EQ(field->string_value(), "typed") << "a new session has nothing to undo";

  // With the keyboard in a view that edits text its own way (the page), Command-Z goes to it.
  auto page = std::make_shared<KeyRecorder>();
  page->set_frame({10, 200, 200, 100});
  window->content_view()->add_subview(page);
  window->make_first_responder(page.get());
  undo_key();
  redo_key();
  EXPECT_EQ(page->keys, "z Z ");
}

TEST_F(TextEditing, WhatThePersonSelectsIsTheDesktopSelectionAndAMiddleClickPastesIt) {
  add_undo_menu();
  NSPasteboard& selection = NSPasteboard::selection_pasteboard();
  selection.clear_contents();
  field->set_string_value("hello world");
  field->select_text();
  EXPECT_FALSE(selection.string_for_type(NSPasteboardTypeString).has_value())
      << "the selection that comes with the focus is not the person's";
  testing::press_shortcut("a");
  EXPECT_EQ(selection.string_for_type(NSPasteboardTypeString), "hello world");

  // A middle click puts the selection where it falls, as the drawing laid the characters out.
  selection.clear_contents();
  selection.set_string("big ", NSPasteboardTypeString);
  draw::FixedPitchMeasurer measurer;
  draw::record_window(*window, measurer);
  NSTextView* editor = field->current_editor();
  ASSERT_NE(editor, nullptr);
  const double glyph = measurer.text_width("w", field->font.value_or(NSFont::system_font(13)));
  const double x_of_world = editor->drawn_line.edges.at(6);
  EXPECT_NEAR(x_of_world - editor->drawn_line.edges.at(5), glyph, 0.01);
  testing::middle_click(*window, testing::window_point(*field, NSPoint{x_of_world + glyph * 0.3, 12}));
  EXPECT_EQ(field->string_value(), "hello big world");
  EXPECT_EQ(editor->selected_range(), (NSRange{10, 0}));
  undo_key();
  EXPECT_EQ(field->string_value(), "hello world") << "the paste is a step of its own";

  // A middle click into a field not being edited starts its session; the text goes at its end.
  other->set_string_value("more ");
  testing::middle_click(*window, testing::window_point(*other));
  ASSERT_NE(other->current_editor(), nullptr);
  EXPECT_EQ(other->string_value(), "more big ");

  // A password selected stays in its field.
  auto password = NSSecureTextField::create({10, 100, 200, 24});
  password->set_string_value("secret");
  window->content_view()->add_subview(password);
  password->select_text();
  testing::press_shortcut("a");
  EXPECT_EQ(selection.string_for_type(NSPasteboardTypeString), "big ");
}

// Fields whose lines have been drawn, in a font of fixed pitch, so a point names a character.
class TextEditingSelection : public TextEditing {
 protected:
  void SetUp() override {
    TextEditing::SetUp();
    add_undo_menu();
    selection().clear_contents();
    field->set_string_value("hello big world");
    field->select_text();
    draw();
  }
  static NSPasteboard& selection() { return NSPasteboard::selection_pasteboard(); }
  static std::optional<std::string> primary() { return selection().string_for_type(NSPasteboardTypeString); }
  void draw() { draw::record_window(*window, measurer); }
  // The window point at the boundary before character `index` of the field's drawn line, nudged
  // by a fraction of a character.
  NSPoint at(const NSTextField& f, std::size_t index, double nudge = 0.2) {
    NSTextView* editor = f.current_editor();
    EXPECT_NE(editor, nullptr);
    const double glyph = measurer.text_width("w", f.font.value_or(NSFont::system_font(13)));
    const auto& line = editor->drawn_line;
    return testing::window_point(f, NSPoint{line.edges.at(index - line.first) + glyph * nudge, 12});
  }
  NSTextView& editor() { return *field->current_editor(); }
  draw::FixedPitchMeasurer measurer;
};

TEST_F(TextEditingSelection, ADragSelectsFromThePressToThePointerAndBecomesTheDesktopSelection) {
  testing::mouse_down(*window, at(*field, 6));
  EXPECT_EQ(editor().selected_range(), (NSRange{6, 0})) << "the press puts the caret where it falls";
  testing::mouse_drag(*window, at(*field, 8));
  draw();
  testing::mouse_drag(*window, at(*field, 9));
  EXPECT_EQ(editor().selected_range(), (NSRange{6, 3}));
  EXPECT_FALSE(primary().has_value()) << "the selection is offered once the button is let go";
  testing::mouse_up(*window, at(*field, 9));
  EXPECT_EQ(primary(), "big");

  // Dragging back past the press selects what lies before it.
  testing::drag(*window, at(*field, 9), at(*field, 0, -0.2));
  EXPECT_EQ(editor().selected_range(), (NSRange{0, 9}));
  EXPECT_EQ(primary(), "hello big");

  // Typing replaces the selection, and undo puts back the text and the selection.
  type_text("a");
  EXPECT_EQ(field->string_value(), "a world");
  undo_key();
  EXPECT_EQ(field->string_value(), "hello big world");
  EXPECT_EQ(editor().selected_range(), (NSRange{0, 9}));

  // A click without a drag only moves the caret, and leaves the desktop's selection alone.
  testing::click(*window, at(*field, 3));
  EXPECT_EQ(editor().selected_range(), (NSRange{3, 0}));
  EXPECT_EQ(primary(), "hello big");
}

TEST_F(TextEditingSelection, ShiftWithArrowsHomeAndEndStretchTheSelectionFromItsAnchor) {
  struct Key {
    uint16_t code;
    uint64_t modifiers;
  };
  constexpr uint64_t shift = NSEventModifierFlagShift;
  struct Case {
    const char* name;
    NSRange start;
    std::vector<Key> keys;
    NSRange selected;
  };
  const Case cases[] = {
      {"shift-right twice", {6, 0}, {{NSKeyCode::right_arrow, shift}, {NSKeyCode::right_arrow, shift}}, {6, 2}},
      {"shift-left past the anchor", {6, 0},
       {{NSKeyCode::right_arrow, shift}, {NSKeyCode::left_arrow, shift}, {NSKeyCode::left_arrow, shift}}, {5, 1}},
      {"shift-home", {6, 0}, {{NSKeyCode::home, shift}}, {0, 6}},
      {"shift-home then shift-end swaps sides", {6, 0}, {{NSKeyCode::home, shift}, {NSKeyCode::end, shift}}, {6, 9}},
      {"shift-left shrinks everything from its end", {0, 15}, {{NSKeyCode::left_arrow, shift}}, {0, 14}},
      {"left collapses to the start", {6, 3}, {{NSKeyCode::left_arrow, 0}}, {6, 0}},
      {"right collapses to the end", {6, 3}, {{NSKeyCode::right_arrow, 0}}, {9, 0}},
      {"end after a stretch collapses", {6, 0}, {{NSKeyCode::home, shift}, {NSKeyCode::end, 0}}, {15, 0}},
  };
  for (const Case& c : cases) {
    editor().set_selected_range(c.start);
    for (const Key& key : c.keys)
      press_key(key.code, key.modifiers);
    EXPECT_EQ(editor().selected_range(), c.selected) << c.name;
  }

  // What Shift selects becomes the desktop's selection; typing replaces it and undo restores it.
  editor().set_selected_range({5, 0});
  press_key(NSKeyCode::end, shift);
  EXPECT_EQ(primary(), " big world");
  type_text("!");
  EXPECT_EQ(field->string_value(), "hello!");
  undo_key();
  EXPECT_EQ(field->string_value(), "hello big world");
  EXPECT_EQ(editor().selected_range(), (NSRange{5, 10}));
}

TEST_F(TextEditingSelection, ADoubleClickSelectsAWordAndATripleClickEverything) {
  field->set_string_value("http://big.example/x");
  field->select_text();
  draw();
  struct Case {
    std::size_t index;
    NSRange word;
    const char* text;
  };
  const Case cases[] = {
      {1, {0, 4}, "http"}, {8, {7, 3}, "big"}, {4, {4, 1}, ":"}, {5, {5, 2}, "//"}, {19, {19, 1}, "x"}};
  for (const Case& c : cases) {
    testing::click(*window, at(*field, c.index, 0.5), 1);
    testing::click(*window, at(*field, c.index, 0.5), 2);
    EXPECT_EQ(editor().selected_range(), c.word) << c.text;
    EXPECT_EQ(primary(), c.text);
  }
  testing::click(*window, at(*field, 8, 0.5), 3);
  EXPECT_EQ(editor().selected_range(), (NSRange{0, 20}));
  EXPECT_EQ(primary(), "http://big.example/x");
}

TEST_F(TextEditingSelection, APressThatStartsTheSessionSelectsAllUntilDraggedAndPasswordsStayHome) {
  other->set_string_value("more words");
  testing::mouse_down(*window, testing::window_point(*other, NSPoint{40, 12}));
  ASSERT_NE(other->current_editor(), nullptr);
  EXPECT_EQ(other->current_editor()->selected_range(), (NSRange{0, 10}));
  draw();
  testing::mouse_drag(*window, at(*other, 10, 0.1));
  testing::mouse_up(*window, at(*other, 10, 0.1));
  const std::size_t pressed = other->current_editor()->character_index_at(40);
  EXPECT_GT(pressed, 0u);
  EXPECT_EQ(other->current_editor()->selected_range(), (NSRange{pressed, 10 - pressed}))
      << "dragging from the first press selects from where it was";

  // A password selected with the mouse or the keys stays in its field.
  selection().clear_contents();
  auto password = NSSecureTextField::create({10, 100, 200, 24});
  password->set_string_value("secret");
  window->content_view()->add_subview(password);
  password->select_text();
  draw();
  testing::drag(*window, at(*password, 1), at(*password, 5));
  EXPECT_EQ(password->current_editor()->selected_range(), (NSRange{1, 4}));
  press_key(NSKeyCode::end, NSEventModifierFlagShift);
  testing::click(*window, at(*password, 2, 0.5), 2);
  EXPECT_FALSE(primary().has_value());
}

}  // namespace
}  // namespace orbitnest::appkit
