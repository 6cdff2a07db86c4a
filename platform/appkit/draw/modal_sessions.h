#pragma once

// Modal sessions put in front of a person when the toolkit has a desktop: a pop-up menu is a
// small borderless window of rows (pointer or arrows and Return choose, Escape or leaving it for
// another window dismisses, a row with a submenu opens it beside), an alert's buttons answer it
// (Return takes the default button, Escape "Cancel" or the alert's Escape answer; an alert that
// guards its input as alert_input_guard.h says), the open and save panels are the file chooser
// (file_chooser.h). Each runs its own display loop until answered. Sessions a script
// answers (the tests) never come here. Main thread only.

#include <string>

#include "platform/appkit/application.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/menu.h"

namespace orbitnest::appkit::draw {

// Makes the application's modal sessions that nobody scripted ask the user on the display,
// which must outlive them.
void answer_modal_sessions_on_display(Display& display);

// One turn of a modal loop: the input waiting, then a frame. False once the display is gone.
bool modal_turn(Display& display);

// The modal loops, each turning the display until the user answered or the display is gone.
NSMenuItem* run_menu_on_display(NSMenu& menu, Display& display);
NSModalResponse run_alert_on_display(NSAlert& alert, Display& display);

// The keyboard of a modal window (an alert, a file chooser): a key typed while another window
// took the key window's place comes to the modal window, which takes that place back; a
// shortcut whose menu item acts on something of its own (a browser command) waits until the
// session ends, while those of the first responder (copy, paste, select all) reach the modal
// window's field. True when the key goes no further.
bool keys_stay_in_modal_window(NSWindow& modal, const NSEvent& event);

// A shortcut whose menu item acts on something of its own (a browser command) while a modal
// session runs: it waits until the session ends. True for such a key press.
bool shortcut_waits_for_modal_session(const NSEvent& event);

// "Ctrl+Shift+T": a menu item's shortcut as typed on this machine's keyboard.
std::string shortcut_text(const NSMenuItem& item);

}  // namespace orbitnest::appkit::draw
