#pragma once

// The text view: the multi-line editor, and each window's field editor, which does the typing for
// whichever text field is being edited. Key presses become text or commands ("insertNewline:",
// "cancelOperation:", "moveUp:", "pageDown:", ...); the edited field's delegate sees each command
// first. Keys that are no text (function and navigation keys, control characters) never type
// anything.
// Changes the person makes can be undone and redone (Edit > Undo, Redo): consecutive typed
// characters are one step, as are consecutive deletions the same way; a paste, a cut and any
// other change are a step each. Moving the caret or the selection ends the step under way. A
// field editor's steps last for one editing session. Changes made by code (`set_string`) are no
// steps.
// The person selects with the mouse (a drag from the press to the pointer, a double click for a
// word, a triple click for everything) or with Shift and the arrows, Home and End, which stretch
// the selection from the end it started at; what the person selects (these, Select All) becomes
// the desktop's selection, which a middle click pastes where it falls.
// Positions and ranges count characters (Unicode scalar values).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/undo_manager.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

class NSTextField;

struct NSRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const NSRange&) const = default;
};

class NSTextView : public NSView, public NSMenuItemValidation {
 public:
  static Ref<NSTextView> create(NSRect frame);
  NSTextView();

  const std::string& string() const { return text_; }
  void set_string(std::string_view text);
  NSRange selected_range() const { return selection_; }
  // Clamped to the text.
  void set_selected_range(NSRange range);
  void select_all(NSObject* sender = nullptr);

  bool editable = true;
  bool selectable = true;
  bool rich_text = true;
  bool draws_background = true;
  bool automatic_quote_substitution_enabled = true;
  bool automatic_dash_substitution_enabled = true;
  bool horizontally_resizable = false;
  bool vertically_resizable = true;
  NSSize min_size;
  NSSize max_size;
  std::optional<NSFont> font;
  std::optional<NSColor> text_color;
  // How far a field editor's single line is scrolled to the left, in points, to keep the caret
  // in view; kept by the drawing between frames.
  double horizontal_scroll = 0;

  // A field editor's line as last drawn, for clicks into it: where the boundaries of the
  // characters in view lie across the edited field (in points from its left edge), from character
  // `first` on, and the text, font and scrolling so drawn. Kept by the drawing between frames.
  struct DrawnLine {
    std::string text;
    NSFont font;
    double origin = 0;
    std::size_t first = 0;
    std::vector<double> edges;
  };
  DrawnLine drawn_line;
  // The character boundary nearest to a point across the edited field's width; the end of the
  // text while its line has not been drawn as it is.
  std::size_t character_index_at(double x) const;

  NSUndoManager& undo_manager() { return undo_manager_; }

  bool is_field_editor() const { return is_field_editor_; }
  // The text field this field editor is editing, if any.
  NSTextField* edited_field() const { return field_; }

  bool is_flipped() const override { return true; }
  bool accepts_first_responder() const override { return editable || selectable; }
  bool resign_first_responder() override;
  void key_down(const NSEvent& event) override;
  // `insertText:`: replaces the selection, or the marked text while there is some.
  void insert_text(std::string_view text);
  // `setMarkedText:selectedRange:`: the text an input method is composing. It takes the place of
  // the marked text, or of the selection when nothing is marked, shows underlined, and the caret
  // stands `caret` characters into it; empty text takes the marked text away. Composing is no
  // step of undo: the text the input method commits (`insert_text`) is typed over it.
  void set_marked_text(std::string_view text, std::size_t caret);
  // `unmarkText`: what is marked stays as it is, no longer marked.
  void unmark_text() { marked_.reset(); }
  bool has_marked_text() const { return marked_.has_value(); }
  // The marked characters; none while nothing is marked.
  std::optional<NSRange> marked_range() const { return marked_; }
  // Where the caret of a field editor was last drawn, in its window's coordinates (a line as
  // tall as the edited field's text); none before it is drawn, or for other text views.
  std::optional<NSRect> caret_rect_in_window() const;
  // `doCommandBySelector:`: the edited field's delegate first, then the editor's own handling.
  void do_command_by_selector(const Selector& command);
  void perform_action(const Selector& selector, NSObject* sender) override;
  // Undo and Redo are enabled while there is a step to take.
  bool validate_menu_item(const NSMenuItem& item) override;
  NSResponder* next_responder() const override;
  // A middle click: the desktop's selection goes in where it fell (the caret moves there).
  void paste_selection_at(double x);
  // Text dropped on the line: it goes in where it fell (the caret moves there), as one step of
  // undo.
  void drop_text_at(double x, std::string_view text);
  // The left button in a field editor's line, at `x` across the edited field as for
  // `character_index_at`: a press puts the caret there, or with `extend` (Shift held) stretches
  // the selection to it; a double press selects the word under it, a triple press everything.
  // Dragging selects from the press to the pointer. What the person so selected becomes the
  // desktop's selection.
  void mouse_pressed_at(double x, int64_t click_count, bool extend);
  void mouse_dragged_to(double x);
  void mouse_released();
  // The end of the selection the person is moving (dragging, or Shift with an arrow, Home or
  // End), which the drawing keeps in view; none while nobody stretches the selection.
  std::optional<std::size_t> stretched_end() const;

  // Internal, for the window and the text field.
  static Ref<NSTextView> create_field_editor();
  void begin_editing(NSTextField* field);
  void end_editing(int text_movement);

 private:
  // What a step of undo puts back.
  struct Snapshot {
    std::string text;
    NSRange selection;
  };
  // The run of like changes a step of undo is gathering.
  enum class EditRun { none, typing, deleting_backward, deleting_forward };
  // Before a change: starts a step that puts the text back as it is now, unless the change goes
  // on with the run under way.
  void will_change(EditRun run);
  void restore(const Snapshot& snapshot);
  void replace_selection(std::string_view text);
  void did_change();
  // The person selected text: it becomes the desktop's selection.
  void person_selected();
  // A selection the person stretches: the end that stays and the end that moves.
  struct Stretch {
    std::size_t anchor = 0;
    std::size_t head = 0;
  };
  // The selection as stretched, or, when it was set otherwise, as growing from its end.
  Stretch stretch() const;
  // Moves the stretched end, from the selection's anchor.
  void stretch_to(std::size_t head);
  // Whether the drawing has told where the characters of the text as it is lie.
  bool line_drawn() const;
  // The character whose box holds a point across the edited field (the last one past the text).
  std::size_t character_under(double x) const;
  // The left button held down in the line: where it went down, and the character position the
  // selection grows from once known.
  struct Press {
    double x = 0;
    std::optional<std::size_t> anchor;
    bool person_selected = false;
  };

  std::string text_;
  NSRange selection_;
  bool is_field_editor_ = false;
  NSTextField* field_ = nullptr;
  bool changed_in_session_ = false;
  NSUndoManager undo_manager_;
  EditRun run_ = EditRun::none;
  std::optional<Stretch> stretch_;
  std::optional<Press> press_;
  std::optional<NSRange> marked_;
};

}  // namespace orbitnest::appkit
