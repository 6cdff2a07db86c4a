#pragma once

// The text view: the multi-line editor, and each window's field editor, which does the typing for
// whichever text field is being edited. Key presses become text or commands ("insertNewline:",
// "cancelOperation:", "moveUp:", "pageDown:", ...); the edited field's delegate sees each command
// first. Keys that are no text (function and navigation keys, control characters) never type
// anything.
// Positions and ranges count characters (Unicode scalar values).

#include <cstddef>
#include <optional>
#include <string>

#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

class NSTextField;

struct NSRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const NSRange&) const = default;
};

class NSTextView : public NSView {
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

  bool is_field_editor() const { return is_field_editor_; }
  // The text field this field editor is editing, if any.
  NSTextField* edited_field() const { return field_; }

  bool is_flipped() const override { return true; }
  bool accepts_first_responder() const override { return editable || selectable; }
  bool resign_first_responder() override;
  void key_down(const NSEvent& event) override;
  // `insertText:`: replaces the selection.
  void insert_text(std::string_view text);
  // `doCommandBySelector:`: the edited field's delegate first, then the editor's own handling.
  void do_command_by_selector(const Selector& command);
  void perform_action(const Selector& selector, NSObject* sender) override;
  NSResponder* next_responder() const override;

  // Internal, for the window and the text field.
  static Ref<NSTextView> create_field_editor();
  void begin_editing(NSTextField* field);
  void end_editing(int text_movement);

 private:
  void replace_selection(std::string_view text);
  void did_change();

  std::string text_;
  NSRange selection_;
  bool is_field_editor_ = false;
  NSTextField* field_ = nullptr;
  bool changed_in_session_ = false;
};

}  // namespace orbitnest::appkit
