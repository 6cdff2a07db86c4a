#pragma once

// The application: the shared instance, event routing (`sendEvent:`), action sending with the
// responder chain (`sendAction:to:from:`), the window list with the key and main window, the
// system appearance, and the script that answers modal sessions.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {

class NSAlert;
class NSMenu;
class NSMenuItem;
class NSSavePanel;
class NSWindow;

// The program's name as the desktop shows it: its window class, and the title of an alert that
// has no message of its own.
inline constexpr std::string_view kApplicationName = "orbitnest";

using NSModalResponse = int64_t;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

// A modal session nobody answered, or answered with something the user could not have done.
class UnscriptedModalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Nobody sits in front of this machine's windows, so every modal session (alert, open or save
// panel, pop-up menu) is answered by a script given in advance, in order. A session nobody
// answers takes the safe answer (an alert's cancel button, a panel's Cancel, a menu dismissed),
// is noted in `unanswered` and logged in one line (on stderr when ORBITNEST_DEBUG is set).
// A strict script (tests) throws `UnscriptedModalError` instead. A waiting answer for another
// kind of session, or an answer the user could not have given, always throws.
class ModalScript {
 public:
  // An answer may change the alert's fields first (the alert window is key, its initial first
  // responder focused) and returns the button's response (1000 for the first button).
  using AlertAnswer = std::function<NSModalResponse(NSAlert&)>;
  // Sets the panel's `url` and returns NSModalResponseOK, or returns NSModalResponseCancel.
  using PanelAnswer = std::function<NSModalResponse(NSSavePanel&)>;
  // Returns the chosen item, or none when the menu is dismissed.
  using MenuAnswer = std::function<NSMenuItem*(NSMenu&)>;

  void answer_next_alert(AlertAnswer answer);
  void answer_next_open_panel(PanelAnswer answer);
  void answer_next_save_panel(PanelAnswer answer);
  void answer_next_menu(MenuAnswer answer);

  std::size_t pending() const { return entries_.size(); }
  void clear();

  bool strict = false;
  // With a display, a session nobody scripted is put in front of the user instead of taking the
  // safe answer: these run it until the user answers (see draw/modal_sessions.h).
  struct Interactive {
    std::function<NSModalResponse(NSAlert&)> alert;
    std::function<NSMenuItem*(NSMenu&)> menu;
    // Sets the panel's `url` on OK, as a scripted answer does.
    std::function<NSModalResponse(NSSavePanel&)> panel;
  };
  Interactive interactive;
  // The sessions that took the safe answer, described, in order.
  const std::vector<std::string>& unanswered() const { return unanswered_; }
  // The safe answer of an alert: its Escape answer when it has one, else its button titled
  // "Cancel", else its only button, else its second (the one AppKit places beside the default).
  static NSModalResponse safe_alert_response(const NSAlert& alert);

  // Every session run so far, in order.
  const std::vector<Ref<NSAlert>>& shown_alerts() const { return shown_alerts_; }
  const std::vector<Ref<NSSavePanel>>& shown_panels() const { return shown_panels_; }
  const std::vector<Ref<NSMenu>>& shown_menus() const { return shown_menus_; }

  // Used by the alert, the panels and the menus.
  NSModalResponse run_alert(NSAlert& alert);
  NSModalResponse run_panel(NSSavePanel& panel);
  NSMenuItem* run_menu(NSMenu& menu);

 private:
  enum class Kind { alert, open_panel, save_panel, menu };
  struct Entry {
    Kind kind;
    AlertAnswer alert;
    PanelAnswer panel;
    MenuAnswer menu;
  };
  // None when nobody answers (and the script is not strict).
  std::optional<Entry> take(Kind kind, const std::string& description);

  std::deque<Entry> entries_;
  std::vector<Ref<NSAlert>> shown_alerts_;
  std::vector<Ref<NSSavePanel>> shown_panels_;
  std::vector<Ref<NSMenu>> shown_menus_;
  std::vector<std::string> unanswered_;
};

inline constexpr int NSTerminateCancel = 0;
inline constexpr int NSTerminateNow = 1;

// The application's delegate. Implementations are NSObjects that also derive from this.
class NSApplicationDelegate {
 public:
  virtual ~NSApplicationDelegate() = default;
  virtual void application_did_finish_launching(const NSNotification&) {}
  virtual void application_open_urls(const std::vector<NSURL>&) {}
  virtual int application_should_terminate() { return NSTerminateNow; }
  virtual bool application_should_handle_reopen(bool /*has_visible_windows*/) { return true; }
  virtual bool application_supports_secure_restorable_state() { return false; }
};

enum class NSApplicationActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

class NSApplication : public NSResponder, public NSAppearanceCustomization {
 public:
  // `NSApp`: made on first use, unless a subclass was installed before.
  static NSApplication& shared();
  // Makes `app` the shared application (as `[ObApplication sharedApplication]` does when it runs
  // first); false once the shared application exists.
  static bool install_shared(Ref<NSApplication> app);
  NSApplication();

  NSApplicationActivationPolicy activation_policy = NSApplicationActivationPolicy::regular;
  Ref<NSMenu> main_menu;
  void set_delegate(const Ref<NSObject>& delegate) { delegate_ = delegate; }
  NSApplicationDelegate* delegate() const;

  void activate() { active_ = true; }
  bool is_active() const { return active_; }

  // Routes an event: a key press with Command or Control goes to the main menu's key
  // equivalents first; key events go to the key window, mouse events to the event's window.
  virtual void send_event(const NSEvent& event);
  // While a modal session runs on a display, it sees every event first; true keeps the event
  // from going further.
  std::function<bool(const NSEvent&)> modal_event_filter;

  // `sendAction:to:from:`. With a target, the target gets the action when it responds to it.
  // Without one, the first object that responds along the key window's responder chain (first
  // responder, its superviews, the window, the window's delegate), then the main window's, then
  // the application and its delegate. False when nobody took it.
  bool send_action(const Selector& action, NSObject* target, NSObject* sender);
  NSObject* target_for_action(const Selector& action) const;

  // `finishLaunching`: sends `applicationDidFinishLaunching:` to the delegate, once per run of
  // the application (the message loop calls it as it starts), then the launches' requests below
  // that came before.
  void finish_launching();

  // What the desktop asks of the running application when it is launched (the launch that
  // started it, and every later one: see launch_handoff.h). Any thread: the delegate gets it on
  // the main run loop, once the application has finished launching. URLs to open go to
  // `application:openURLs:`; a launch with none asks the application to reopen
  // (`applicationShouldHandleReopen:hasVisibleWindows:`). The URLs of launches that came
  // together reach the delegate in one `application:openURLs:`. While a modal session runs (a
  // question, a menu) they wait for it to end: a menu closes for them, an alert or a panel comes
  // to the front so that the person sees what they wait for.
  void launched_with(std::vector<NSURL> urls);
  // A launch came since this was last asked (by a modal session, which answers it as above, or
  // by the delivery that took it). Any thread.
  bool take_launch_arrival() { return launch_arrived_.exchange(false); }
  bool did_finish_launching() const { return launched_; }

  // Asks the delegate; records the request when it answers NSTerminateNow.
  virtual void terminate(NSObject* sender);
  bool termination_requested() const { return terminated_; }
  void order_front_standard_about_panel(NSObject* sender);
  int about_panel_shown_count() const { return about_panel_count_; }
  void perform_action(const Selector& selector, NSObject* sender) override;

  NSWindow* key_window() const { return key_window_; }
  NSWindow* main_window() const { return main_window_; }
  // `modalWindow`: the window of the modal session running (an alert, a file chooser); while
  // there is one, it alone takes the keyboard. None outside a modal session.
  NSWindow* modal_window() const { return modal_window_; }
  void set_modal_window(NSWindow* window) { modal_window_ = window; }
  // A quit from outside the program (a signal) has nobody to answer the questions still open:
  // every modal session ends with its safe answer, the one running and any that opens after, so
  // the quit goes on. Safe to call from any thread (a signal's watcher).
  void end_modal_sessions_for_quit();
  bool modal_sessions_ended() const { return modal_sessions_ended_.load(); }
  // Every window alive, and the visible ones from front to back.
  const std::vector<NSWindow*>& windows() const { return windows_; }
  const std::vector<NSWindow*>& ordered_windows() const { return order_; }

  // Stands in for the appearance chosen in the system's settings.
  NSAppearance system_appearance{std::string(NSAppearanceNameAqua)};
  NSAppearance effective_appearance() const override;

  ModalScript& modal_script() { return modal_script_; }

  // Forgets key and main window, window order, menus, delegate, scripts, appearances and the
  // recorded requests, so one test starts where the last one started.
  void reset_for_testing();

 private:
  friend class NSWindow;
  void window_created(NSWindow* window);
  void window_destroyed(NSWindow* window);
  void window_ordered_front(NSWindow* window);
  void window_ordered_out(NSWindow* window);
  void set_key_window(NSWindow* window);
  void set_main_window(NSWindow* window);
  NSObject* target_in_window_chain(NSWindow* window, const Selector& action) const;
  // Hands the launches' requests that came to the delegate (main thread, once launched).
  void deliver_launches();

  WeakRef<NSObject> delegate_;
  bool active_ = true;
  bool terminated_ = false;
  bool launched_ = false;
  int about_panel_count_ = 0;
  std::vector<NSWindow*> windows_;
  std::vector<NSWindow*> order_;
  NSWindow* key_window_ = nullptr;
  NSWindow* main_window_ = nullptr;
  NSWindow* modal_window_ = nullptr;
  std::atomic<bool> modal_sessions_ended_{false};
  ModalScript modal_script_;
  std::atomic<bool> launch_arrived_{false};
  std::mutex launches_mutex_;
  // The URLs of each launch not handed to the delegate yet (none: a reopen).
  std::vector<std::vector<NSURL>> launches_;
};

}  // namespace orbitnest::appkit
