#pragma once

// The delegates of a browser window's NSWindow, its omnibar, find field, library filter, command
// palette field and panel, and settings window. Each is a run-time class registered once, on
// first use, whose only state is the id of the window it serves (0: none). Main thread only.

#include "app/mac/mod/window_id.h"
#include "platform/appkit/controls.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/window.h"

namespace orbitnest::mac {

class ObWindowDelegate : public appkit::NSObject, public appkit::NSWindowDelegate {
 public:
  static appkit::Ref<ObWindowDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObWindowDelegate();

  void window_did_become_key(const appkit::NSNotification&) override;
  void window_did_resize(const appkit::NSNotification&) override;
  void window_did_move(const appkit::NSNotification&) override;
  void window_did_resign_key(const appkit::NSNotification&) override;
  // Leaves the closing to the window's close routine, which saves first and lets the engine
  // finish the window's browsers: always answers no.
  bool window_should_close(appkit::NSWindow&) override;

  WindowId window_id = 0;
};

class ObOmniBarDelegate : public appkit::NSObject, public appkit::NSTextFieldDelegate {
 public:
  static appkit::Ref<ObOmniBarDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObOmniBarDelegate();

  void control_text_did_begin_editing(const appkit::NSNotification&) override;
  void control_text_did_change(const appkit::NSNotification&) override;
  void control_text_did_end_editing(const appkit::NSNotification&) override;
  // Arrows step the suggestions, Return applies a highlighted one (else the field submits),
  // Escape restores the address and gives the page the keyboard.
  bool control_text_view_do_command_by_selector(appkit::NSControl&, appkit::NSTextView&,
                                                const appkit::Selector& command) override;

  WindowId window_id = 0;
};

class ObFindFieldDelegate : public appkit::NSObject, public appkit::NSTextFieldDelegate {
 public:
  static appkit::Ref<ObFindFieldDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObFindFieldDelegate();

  void control_text_did_change(const appkit::NSNotification&) override;
  bool control_text_view_do_command_by_selector(appkit::NSControl&, appkit::NSTextView&,
                                                const appkit::Selector& command) override;

  WindowId window_id = 0;
};

class ObLibraryFilterDelegate : public appkit::NSObject, public appkit::NSTextFieldDelegate {
 public:
  static appkit::Ref<ObLibraryFilterDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObLibraryFilterDelegate();

  void control_text_did_change(const appkit::NSNotification&) override;
  bool control_text_view_do_command_by_selector(appkit::NSControl&, appkit::NSTextView&,
                                                const appkit::Selector& command) override;

  WindowId window_id = 0;
};

class ObCommandPaletteDelegate : public appkit::NSObject, public appkit::NSTextFieldDelegate {
 public:
  static appkit::Ref<ObCommandPaletteDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObCommandPaletteDelegate();

  // Every keystroke ranks the rows again.
  void control_text_did_change(const appkit::NSNotification&) override;
  // Arrows step the highlight (the field keeps them when there are no rows), Return runs the
  // highlighted row, Escape closes the palette.
  bool control_text_view_do_command_by_selector(appkit::NSControl&, appkit::NSTextView&,
                                                const appkit::Selector& command) override;

  WindowId window_id = 0;
};

class ObCommandPaletteWindowDelegate : public appkit::NSObject, public appkit::NSWindowDelegate {
 public:
  static appkit::Ref<ObCommandPaletteWindowDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObCommandPaletteWindowDelegate();

  // A click outside hides the panel; its rows and highlight stay, the keyboard focus is left.
  void window_did_resign_key(const appkit::NSNotification&) override;

  WindowId window_id = 0;
};

class ObSettingsWindowDelegate : public appkit::NSObject, public appkit::NSWindowDelegate {
 public:
  static appkit::Ref<ObSettingsWindowDelegate> create(WindowId window_id);
  static const appkit::runtime::ClassInfo& objc_class_info();
  ObSettingsWindowDelegate();

  // The settings page follows the window's size.
  void window_did_resize(const appkit::NSNotification&) override;
  // Only hides the settings window, which is reused when it opens again: always answers no.
  bool window_should_close(appkit::NSWindow&) override;

  WindowId window_id = 0;
};

}  // namespace orbitnest::mac
