#pragma once

// The browser's keyboard shortcuts, run by the application object before AppKit's own key
// equivalents see the key: a fixed table of keys with their exact modifier sets. Where the main
// menu names the same key, the table's command runs and the menu item does not. Main thread
// only.

namespace orbitnest::appkit {
struct NSEvent;
}

namespace orbitnest::mac {

// Runs the command of the table row the key press matches; true when the event is consumed
// (a matching row consumes an auto-repeated press even when its command does not repeat).
bool handle_shortcut_key(const appkit::NSEvent& event);

// Every key press of the application, before AppKit sees it. The keys act on the key window:
// a browser window (or one of its own panels) becomes the active window first, and in a native
// popup window only the keys that make sense for a lone page run (close, reload, back,
// forward, new windows). Escape runs the window's Escape chain before the table. While a modal
// session or a page's question waits, nothing runs here: the keys are the question's.
bool handle_browser_key(const appkit::NSEvent& event);

// A modal session runs or a page's question waits: the user's input belongs to it, so the
// browser's own handling of keys, clicks and swipes stands aside.
bool question_waiting();

// Held while a page's dialog or the sign-in dialog waits for its answer outside a modal
// session, so no shortcut acts under it (closing the very tab that asks, for one).
class WaitingQuestion {
 public:
  WaitingQuestion();
  ~WaitingQuestion();
  WaitingQuestion(const WaitingQuestion&) = delete;
  WaitingQuestion& operator=(const WaitingQuestion&) = delete;
};

}  // namespace orbitnest::mac
