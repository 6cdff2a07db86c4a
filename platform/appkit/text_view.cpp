/*
 * Edits a string held as UTF-8 bytes while positions and selections count characters, so edits
 * convert to byte offsets at the last moment. Key presses become either a command or typed text,
 * and menu actions and drops reach the same few primitives. An undoable change calls will_change,
 * then replace_selection, then did_change: the first copies the old text and selection for undo,
 * the last tells the edited field. Mouse positions are resolved against drawn_line, which counts
 * only while its text equals the current text. A field editor also runs in sessions, from
 * begin_editing to end_editing, which hands the text back to the field.
 */
#include "platform/appkit/text_view.h"

#include <algorithm>
#include <utility>
#include <cmath>

#include "platform/appkit/controls.h"
#include "platform/appkit/event.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/window.h"
#include "platform/base/text.h"

namespace orbitnest::appkit {
namespace {

// Turns a character position into an index into the bytes: in "éa", position 1 is byte 2, because
// é takes two bytes in UTF-8.
std::size_t byte_offset(std::string_view text, std::size_t chars) {
  return text::first_chars(text, chars).size();
}

// The command a key stands for in a text view, as the key bindings give it.
std::optional<Selector> command_for_key(const NSEvent& event) {
  // Shift picks the selecting form of a movement and the backward form of Tab; the other keys here
  // ignore it.
  const bool shift = (event.modifier_flags & NSEventModifierFlagShift) != 0;
  switch (event.key_code) {
    case NSKeyCode::return_key:
    case NSKeyCode::keypad_enter:
      return "insertNewline:";
    case NSKeyCode::escape:
      return "cancelOperation:";
    case NSKeyCode::tab:
      return shift ? "insertBacktab:" : "insertTab:";
    case NSKeyCode::delete_key:
      return "deleteBackward:";
    case NSKeyCode::up_arrow:
      return shift ? "moveUpAndModifySelection:" : "moveUp:";
    case NSKeyCode::down_arrow:
      return shift ? "moveDownAndModifySelection:" : "moveDown:";
    case NSKeyCode::left_arrow:
      return shift ? "moveLeftAndModifySelection:" : "moveLeft:";
    case NSKeyCode::right_arrow:
      return shift ? "moveRightAndModifySelection:" : "moveRight:";
    case NSKeyCode::forward_delete:
      return "deleteForward:";
    case NSKeyCode::home:
      return shift ? "moveToBeginningOfLineAndModifySelection:" : "moveToBeginningOfLine:";
    case NSKeyCode::end:
      return shift ? "moveToEndOfLineAndModifySelection:" : "moveToEndOfLine:";
    case NSKeyCode::page_up:
      return shift ? "pageUpAndModifySelection:" : "pageUp:";
    case NSKeyCode::page_down:
      return shift ? "pageDownAndModifySelection:" : "pageDown:";
    default:
      // No command: key_down goes on to test whether the key's characters are text.
      return std::nullopt;
  }
}

// The scalar value that starts at `p`, moving `p` past it.
char32_t next_scalar(const unsigned char*& p, const unsigned char* end) {
  // Needs p < end. The lead byte gives the first bits and the number of bytes to follow: EF 9C 80
  // starts as 0xF with two to come, then becomes 0x3DC and finally 0xF700.
  char32_t c = *p;
  int extra = 0;
  if (c >= 0xF0) {
    c &= 0x07;
    extra = 3;
  } else if (c >= 0xE0) {
    c &= 0x0F;
    extra = 2;
  } else if (c >= 0xC0) {
    c &= 0x1F;
    extra = 1;
  }
  ++p;
  // Stops at the end of the text, so a sequence cut short yields the bits read so far and nothing
  // beyond the buffer is read.
  for (; extra > 0 && p < end; --extra, ++p)
    c = (c << 6) | (*p & 0x3F);
  return c;
}

std::u32string scalars(std::string_view text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) out.push_back(next_scalar(p, end));
  return out;
}

// Whether a key's characters are text to type. Function and navigation keys report AppKit's
// private-use characters (U+F700 to U+F8FF: the arrows, F1-F35, Page Down, ...) and some keys
// report control characters; neither is text, whatever key brought it.
bool is_typed_text(std::string_view characters) {
  const auto* p = reinterpret_cast<const unsigned char*>(characters.data());
  const auto* end = p + characters.size();
  while (p < end) {
    const char32_t c = next_scalar(p, end);
    // One such character rejects the whole string, even if the rest is printable.
    if (c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF))
      return false;
  }
  // An empty string passes the loop untouched and is refused here, so a key without characters
  // starts no undo step.
  return !characters.empty();
}

// What a double click takes together: a run of letters and digits (any letter beyond ASCII
// counts as one), of spaces, or of the same punctuation, so that the parts of an address come
// one at a time.
enum class WordClass { space, word, punctuation };

WordClass word_class(char32_t c) {
  if (c == ' ' || c == '\t' || c == '\n') return WordClass::space;
  if (c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return WordClass::word;
  return WordClass::punctuation;
}

// The run around the character at `index`, as a double click selects it.
NSRange word_around(std::string_view text, std::size_t index) {
  const std::u32string chars = scalars(text);
  if (chars.empty()) return {0, 0};
  // A click past the last character gives an index equal to the count; it is taken as a click on
  // the last character.
  index = std::min(index, chars.size() - 1);
  const char32_t c = chars[index];
  const WordClass kind = word_class(c);
  const auto same = [&](char32_t other) {
    // Punctuation joins only with the same character, the other classes with their whole class. In
    // "foo.bar" index 5 gives {4, 3} and index 3 only the dot, {3, 1}; in "a--b" index 1 gives {1,
    // 2}.
    return kind == WordClass::punctuation ? other == c : word_class(other) == kind;
  };
  std::size_t start = index;
  while (start > 0 && same(chars[start - 1])) --start;
  std::size_t end = index + 1;
  while (end < chars.size() && same(chars[end])) ++end;
  return {start, end - start};
}

// The start of the line the character position is on, and its end (before its line break).
std::size_t line_start(std::string_view text, std::size_t position) {
  const std::string_view before = text::first_chars(text, position);
  const std::size_t newline = before.rfind('\n');
  return newline == std::string_view::npos ? 0 : text::char_count(before.substr(0, newline + 1));
}

// Searches forward from the position and adds the characters passed. In "ab\ncd", position 1 gives
// 2, before the break, and position 4 gives 5, the end of the text.
std::size_t line_end(std::string_view text, std::size_t position) {
  const std::string_view after = text.substr(text::first_chars(text, position).size());
  const std::size_t newline = after.find('\n');
  return position +
         text::char_count(newline == std::string_view::npos ? after : after.substr(0, newline));
}

}  // namespace

Ref<NSTextView> NSTextView::create(NSRect frame) {
  auto view = std::make_shared<NSTextView>();
  view->set_frame(frame);
  return view;
}

Ref<NSTextView> NSTextView::create_field_editor() {
  auto editor = std::make_shared<NSTextView>();
  // This flag makes Return, Tab and the loss of the keyboard end the editing session, where
  // another text view would insert a line break or a tab.
  editor->is_field_editor_ = true;
  editor->rich_text = false;
  return editor;
}

NSTextView::NSTextView() {
  set_objc_class(runtime::toolkit_class("NSTextView"));
}

// Leaves the caret after the last character. No undo step is registered, and the run is ended so
// that typing afterwards takes a fresh snapshot that includes this text.
void NSTextView::set_string(std::string_view text) {
  run_ = EditRun::none;
  marked_.reset();
  text_ = std::string(text);
  const std::size_t end = text::char_count(text_);
  selection_ = {end, 0};
}

void NSTextView::set_selected_range(NSRange range) {
  run_ = EditRun::none;
  marked_.reset();
  const std::size_t count = text::char_count(text_);
  range.location = std::min(range.location, count);
  // Depends on the location being clamped first, or the unsigned subtraction could wrap. With 5
  // characters, {3, 10} becomes {3, 2} and {9, 2} becomes {5, 0}.
  range.length = std::min(range.length, count - range.location);
  selection_ = range;
  // A range set by code may equal an older stretched one; forgetting the stretch keeps its anchor
  // and direction from being applied to the new selection.
  stretch_.reset();
}

void NSTextView::select_all(NSObject*) {
  run_ = EditRun::none;
  stretch_.reset();
  selection_ = {0, text::char_count(text_)};
}

std::size_t NSTextView::character_index_at(double x) const {
  if (!line_drawn()) return text::char_count(text_);
  std::size_t nearest = 0;
  // With first 3 and edges 0, 8, 16, 24, a point at 13 is nearest to 16 and gives position 5.
  // Halfway between two boundaries, the strict comparison keeps the left one.
  for (std::size_t i = 1; i < drawn_line.edges.size(); ++i) {
    if (std::abs(drawn_line.edges[i] - x) < std::abs(drawn_line.edges[nearest] - x)) nearest = i;
  }
  return std::min(drawn_line.first + nearest, text::char_count(text_));
}

void NSTextView::begin_editing(NSTextField* field) {
  field_ = field;
  changed_in_session_ = false;
  text_ = field->string_value();
  // Without edges line_drawn() is false, so a click is not measured against the previous field's
  // characters, even when both fields hold the same text.
  drawn_line = {};
  horizontal_scroll = 0;
  press_.reset();
  // What was done in another field is not undone in this one.
  undo_manager_.remove_all_actions();
  select_all();
  if (NSWindow* w = field->window()) {
    // The field editor works inside the field's window, standing in front of the field.
    set_window_in_tree(w);
  }
  set_stand_in_superview(field);
}

void NSTextView::end_editing(int text_movement) {
  NSTextField* field = field_;
  if (field == nullptr) return;
  // Cleared before the field and window are called: if they lead back here, for instance through
  // resign_first_responder, the nested call finds no field and returns, and the text is committed
  // once.
  field_ = nullptr;
  marked_.reset();
  undo_manager_.remove_all_actions();
  run_ = EditRun::none;
  drawn_line = {};
  set_stand_in_superview(nullptr);
  // The field takes the text first, so the window and the end notification that follow find it
  // already committed.
  field->commit_edited_text(text_);
  if (NSWindow* w = field->window()) w->field_editing_ended(this);
  field->text_did_end_editing({"NSTextDidEndEditingNotification", this, text_movement});
}

bool NSTextView::resign_first_responder() {
  if (is_field_editor_) end_editing(NSTextMovementOther);
  return true;
}

NSResponder* NSTextView::next_responder() const {
  // During a session, events the editor passes on go to the edited field before the rest of the
  // chain.
  if (field_ != nullptr) return field_;
  return NSView::next_responder();
}

void NSTextView::key_down(const NSEvent& event) {
  // Commands are looked up before the modifiers are tested, so an arrow or Return held with
  // Command or Control is still handled as a command.
  if (auto command = command_for_key(event)) {
    do_command_by_selector(*command);
    return;
  }
  // Key presses with Command or Control that no menu took are not text.
  if (event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) {
    NSView::key_down(event);
    return;
  }
  if (is_typed_text(event.characters))
    insert_text(event.characters);
}

void NSTextView::insert_text(std::string_view text) {
  if (!editable) return;
  // The marked text goes first, so that undoing the typing never brings it back.
  if (marked_) {
    // Selects the marked range and clears the mark in one go; the removal happens before
    // will_change copies the text, so the snapshot holds none of the composed characters.
    selection_ = *std::exchange(marked_, std::nullopt);
    replace_selection("");
  }
  // Typing "a" then "b" registers one snapshot, taken before "a", so a single undo removes both.
  will_change(EditRun::typing);
  replace_selection(text);
  did_change();
}

void NSTextView::set_marked_text(std::string_view text, std::size_t caret) {
  if (!editable) return;
  // Selecting the earlier composition makes the new one replace it instead of being added beside
  // it.
  if (marked_) selection_ = *marked_;
  // Kept now because replace_selection moves the selection behind the new text. With start 2, text
  // "abc" and caret 1, the marked range is {2, 3} and the caret stands at 3.
  const std::size_t start = selection_.location;
  replace_selection(text);
  const std::size_t count = text::char_count(text);
  marked_ = count > 0 ? std::optional<NSRange>(NSRange{start, count}) : std::nullopt;
  selection_ = {start + std::min(caret, count), 0};
  // This change registers no step itself, so the run is ended to make the next undoable change
  // take its own snapshot.
  run_ = EditRun::none;
  did_change();
}

std::optional<NSRect> NSTextView::caret_rect_in_window() const {
  if (field_ == nullptr || drawn_line.edges.empty() || drawn_line.text != text_) return std::nullopt;
  const std::size_t at = selection_.location + selection_.length;
  // The first test guards the unsigned subtraction. With first 10 and five edges, positions 10 to
  // 14 have a place; others lie outside the drawn part.
  if (at < drawn_line.first || at - drawn_line.first >= drawn_line.edges.size()) return std::nullopt;
  const double x = drawn_line.edges[at - drawn_line.first];
  const NSRect bounds = field_->bounds();
  return field_->convert_rect_to_view({x, bounds.y, 1, bounds.height}, nullptr);
}

// Must be called before text_ or selection_ changes, since it copies both. A like run under way
// already has its snapshot and adds none; EditRun::none never joins a run, so it registers a step
// each time.
void NSTextView::will_change(EditRun run) {
  if (run != EditRun::none && run == run_) return;
  run_ = run;
  Snapshot before{text_, selection_};
  undo_manager_.register_undo([this, before = std::move(before)] { restore(before); });
}

void NSTextView::restore(const Snapshot& snapshot) {
  // Registered while undoing, this is the redo; while redoing, the undo again.
  Snapshot now{text_, selection_};
  // Registered before text_ is overwritten, because this copy is what the opposite action puts
  // back.
  undo_manager_.register_undo([this, now = std::move(now)] { restore(now); });
  run_ = EditRun::none;
  text_ = snapshot.text;
  // Comes after the text is restored, since the range is clamped to the text held at that moment.
  set_selected_range(snapshot.selection);
  did_change();
}

// Works on whatever is selected and leaves the caret after the new text; empty text simply
// deletes. In "aéb" with {1, 1} selected, bytes 1 to 3 are replaced: "xy" gives "axyb" and the
// caret at 3. Undo and notification are left to the callers.
void NSTextView::replace_selection(std::string_view text) {
  const std::size_t start = byte_offset(text_, selection_.location);
  const std::size_t end = byte_offset(text_, selection_.location + selection_.length);
  text_.replace(start, end - start, text);
  selection_ = {selection_.location + text::char_count(text), 0};
}

void NSTextView::did_change() {
  // The field is told which change is the first of the session; begin_editing resets the flag.
  const bool first = !changed_in_session_;
  changed_in_session_ = true;
  if (field_ != nullptr) field_->editor_text_did_change(first);
}

void NSTextView::do_command_by_selector(const Selector& command) {
  // Anything but a like change ends the step of undo under way.
  if (command != "deleteBackward:" && command != "deleteForward:") run_ = EditRun::none;
  if (field_ != nullptr) {
    // A delegate that returns true has dealt with the command, and the editor does nothing more
    // with it.
    if (NSTextFieldDelegate* d = field_->delegate();
        d != nullptr && d->control_text_view_do_command_by_selector(*field_, *this, command)) {
      return;
    }
  }
  // Counted after the delegate's turn, as it is handed the editor and may have changed the text.
  const std::size_t count = text::char_count(text_);
  if (command == "insertNewline:") {
    if (is_field_editor_) {
      end_editing(NSTextMovementReturn);
    } else if (editable) {
      will_change(EditRun::none);
      replace_selection("\n");
      did_change();
    }
  } else if (command == "insertTab:" || command == "insertBacktab:") {
    if (is_field_editor_) {
      // The edited field passes the keyboard on to the next key view.
      end_editing(command == "insertTab:" ? NSTextMovementTab : NSTextMovementBacktab);
    } else if (editable) {
      will_change(EditRun::none);
      replace_selection("\t");
      did_change();
    }
  } else if (command == "deleteBackward:") {
    if (!editable) return;
    // Returns before will_change, so Backspace at the very start leaves no empty step in the undo
    // history.
    if (selection_.length == 0 && selection_.location == 0) return;
    will_change(EditRun::deleting_backward);
    // Widened only after the snapshot, so undo brings back the plain caret. From {3, 0} the
    // character at 2 is selected and removed, leaving the caret at 2.
    if (selection_.length == 0) selection_ = {selection_.location - 1, 1};
    replace_selection("");
    did_change();
  } else if (command == "deleteForward:") {
    if (!editable)
      return;
    if (selection_.length == 0 && selection_.location >= count)
      return;
    will_change(EditRun::deleting_forward);
    if (selection_.length == 0) selection_ = {selection_.location, 1};
    replace_selection("");
    did_change();
  } else if (command.ends_with("AndModifySelection:")) {
    // Only the head moves; the anchor stays. With anchor 5 and head 2 the selection is {2, 3}, and
    // Shift with Right moves the head to 3 and shrinks it to {3, 2}.
    const std::size_t head = stretch().head;
    if (command == "moveLeftAndModifySelection:") {
      stretch_to(head > 0 ? head - 1 : 0);
    } else if (command == "moveRightAndModifySelection:") {
      stretch_to(std::min(head + 1, count));
    } else if (command == "moveToBeginningOfLineAndModifySelection:") {
      stretch_to(line_start(text_, head));
    } else if (command == "moveToEndOfLineAndModifySelection:") {
      stretch_to(line_end(text_, head));
    } else if (command == "moveUpAndModifySelection:" || command == "pageUpAndModifySelection:") {
      stretch_to(0);
    } else if (command == "moveDownAndModifySelection:" || command == "pageDownAndModifySelection:") {
      stretch_to(count);
    }
    person_selected();
  } else if (command == "moveToBeginningOfLine:") {
    selection_ = {line_start(text_, selection_.location), 0};
  } else if (command == "moveToEndOfLine:") {
    selection_ = {line_end(text_, selection_.location + selection_.length), 0};
  } else if (command == "moveLeft:") {
    // An existing selection collapses to its start without a further step: {2, 3} becomes {2, 0}.
    // A bare caret goes back one character and stops at 0.
    selection_ = {selection_.length > 0 ? selection_.location : (selection_.location > 0 ? selection_.location - 1 : 0), 0};
  } else if (command == "moveRight:") {
    const std::size_t end = selection_.location + selection_.length;
    // The mirror case: {2, 3} collapses to {5, 0}, and a bare caret stops at the end of the text.
    selection_ = {selection_.length > 0 ? end : std::min(end + 1, count), 0};
  } else if (command == "moveUp:" || command == "pageUp:") {
    selection_ = {0, 0};
  } else if (command == "moveDown:" || command == "pageDown:") {
    selection_ = {count, 0};
  }
  // "cancelOperation:" and anything else: nothing more.
}

void NSTextView::perform_action(const Selector& selector, NSObject* sender) {
  const auto selected = [&] {
    const std::size_t start = byte_offset(text_, selection_.location);
    const std::size_t end = byte_offset(text_, selection_.location + selection_.length);
    return text_.substr(start, end - start);
  };
  NSPasteboard& pasteboard = NSPasteboard::general_pasteboard();
  if (selector == "selectAll:") {
    select_all(sender);
    person_selected();
  } else if (selector == "copy:" || selector == "cut:") {
    // Returning before clear_contents keeps what was copied earlier when nothing is selected.
    if (selection_.length == 0) return;
    pasteboard.clear_contents();
    pasteboard.set_string(selected(), NSPasteboardTypeString);
    // In a view that is not editable, cut still copies but removes nothing.
    if (selector == "cut:" && editable) {
      will_change(EditRun::none);
      replace_selection("");
      did_change();
    }
  } else if (selector == "paste:") {
    auto text = pasteboard.string_for_type(NSPasteboardTypeString);
    if (!text || !editable) return;
    will_change(EditRun::none);
    replace_selection(*text);
    did_change();
  } else if (selector == "undo:") {
    // Ends the run so that typing after an undo registers a new step instead of joining the old
    // one.
    run_ = EditRun::none;
    if (editable) undo_manager_.undo();
  } else if (selector == "redo:") {
    run_ = EditRun::none;
    if (editable) undo_manager_.redo();
  } else {
    NSView::perform_action(selector, sender);
  }
}

bool NSTextView::validate_menu_item(const NSMenuItem& item) {
  if (item.action == "undo:") return editable && undo_manager_.can_undo();
  if (item.action == "redo:") return editable && undo_manager_.can_redo();
  return true;
}

void NSTextView::person_selected() {
  // A password is never offered to other programs.
  if (selection_.length == 0 || (field_ != nullptr && field_->is_kind_of_class("NSSecureTextField"))) return;
  const std::size_t start = byte_offset(text_, selection_.location);
  const std::size_t end = byte_offset(text_, selection_.location + selection_.length);
  NSPasteboard& selection = NSPasteboard::selection_pasteboard();
  selection.clear_contents();
  selection.set_string(std::string_view(text_).substr(start, end - start), NSPasteboardTypeString);
}

NSTextView::Stretch NSTextView::stretch() const {
  // The stored stretch counts only while its ends match the selection. Code that assigns
  // selection_ directly, such as the caret movements, therefore need not clear it.
  if (stretch_ && std::min(stretch_->anchor, stretch_->head) == selection_.location &&
      std::max(stretch_->anchor, stretch_->head) == selection_.location + selection_.length) {
    return *stretch_;
  }
  // A selection nobody stretched grows and shrinks at its end.
  return {selection_.location, selection_.location + selection_.length};
}

void NSTextView::stretch_to(std::size_t head) {
  run_ = EditRun::none;
  // Read before stretch_ and selection_ are overwritten, since stretch() derives the anchor from
  // both.
  const std::size_t anchor = stretch().anchor;
  head = std::min(head, text::char_count(text_));
  stretch_ = Stretch{anchor, head};
  // The selection is stored in ascending order whichever way it was stretched: anchor 5 and head 2
  // give {2, 3}, and the larger end always comes first in the unsigned subtraction.
  selection_ = {std::min(anchor, head), anchor > head ? anchor - head : head - anchor};
}

std::optional<std::size_t> NSTextView::stretched_end() const {
  if (!stretch_ || stretch().head != stretch_->head || stretch_->anchor == stretch_->head) return std::nullopt;
  return stretch_->head;
}

bool NSTextView::line_drawn() const {
  // Comparing the text catches each edit since the last drawing, so edits need not clear
  // drawn_line themselves.
  return !drawn_line.edges.empty() && drawn_line.text == text_;
}

std::size_t NSTextView::character_under(double x) const {
  std::size_t under = 0;
  // Finds the box holding the point, not the nearest boundary: with edges 0, 8, 16 and first 0, a
  // point at 13 gives character 1, where character_index_at gives 2.
  for (std::size_t i = 1; i < drawn_line.edges.size() && drawn_line.edges[i] <= x; ++i) under = i;
  return drawn_line.first + under;
}

void NSTextView::mouse_pressed_at(double x, int64_t click_count, bool extend) {
  run_ = EditRun::none;
  press_ = Press{.x = x};
  // A press that starts the session keeps the selection the session starts with, until the
  // drawing tells where the characters lie; dragging from it then selects from where it was.
  if (!line_drawn()) return;
  if (click_count >= 3) {
    select_all();
    press_.reset();
    person_selected();
    return;
  }
  if (click_count == 2) {
    selection_ = word_around(text_, character_under(x));
    stretch_.reset();
    // Forgetting the press makes later drags and the release do nothing, so the word stays
    // selected as it is.
    press_.reset();
    person_selected();
    return;
  }
  const std::size_t at = character_index_at(x);
  if (extend) {
    stretch_to(at);
    // Keeps the end that stays put, so dragging on after a Shift press still grows from the
    // original anchor.
    press_->anchor = stretch().anchor;
    press_->person_selected = true;
    return;
  }
  selection_ = {at, 0};
  // The empty stretch makes this position the anchor for a later Shift press or Shift with an
  // arrow.
  stretch_ = Stretch{at, at};
  press_->anchor = at;
}

void NSTextView::mouse_dragged_to(double x) {
  if (!press_ || !line_drawn()) return;
  // Resolves a press made before the line was drawn, from the x kept at that time.
  if (!press_->anchor) press_->anchor = character_index_at(press_->x);
  // Each drag starts again from an empty selection at the anchor; stretch() then accepts this
  // stretch and stretch_to keeps its anchor. With anchor 4, a pointer at 1 gives {1, 3}, and
  // moving on to 6 gives {4, 2}.
  stretch_ = Stretch{*press_->anchor, *press_->anchor};
  selection_ = {*press_->anchor, 0};
  stretch_to(character_index_at(x));
  press_->person_selected = true;
}

void NSTextView::mouse_released() {
  // Read before the press is cleared. Publishing waits for the release, so the desktop's selection
  // is written once per drag and not at each movement.
  const bool selected = press_ && press_->person_selected;
  press_.reset();
  if (selected) person_selected();
}

void NSTextView::paste_selection_at(double x) {
  auto text = NSPasteboard::selection_pasteboard().string_for_type(NSPasteboardTypeString);
  // Without text to paste, the caret still moves to the click.
  drop_text_at(x, text.value_or(""));
}

void NSTextView::drop_text_at(double x, std::string_view text) {
  const std::size_t at = character_index_at(x);
  run_ = EditRun::none;
  selection_ = {at, 0};
  if (!editable || text.empty()) return;
  // Taken after the caret has moved, so undo removes the dropped text and leaves the caret where
  // it fell.
  will_change(EditRun::none);
  replace_selection(text);
  did_change();
}

}  // namespace orbitnest::appkit
