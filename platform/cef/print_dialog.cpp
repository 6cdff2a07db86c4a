#include "platform/cef/print_dialog.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/appkit/window.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/devtools_pipe.h"
#include "platform/cef/engine_state.h"
#include "platform/cef/engine_windows.h"
#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// The world the dialog is asked for from: the page's own scripts may have replaced `print`.
constexpr const char* kPrintWorld = "__ob_print_world";

// Escape pressed in the dialog, run in the dialog's page: what the dialog's Cancel button sends
// the engine (`chrome.send`, which the engine gives its own pages) closes it.
constexpr const char* kEscapeInDialog = R"JS((() => {
  let at = document.activeElement;
  while (at && at.shadowRoot && at.shadowRoot.activeElement) at = at.shadowRoot.activeElement;
  const escape = new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', keyCode: 27,
                                               bubbles: true, cancelable: true, composed: true});
  if ((at || document.body).dispatchEvent(escape)) {
    chrome.send('closePrintPreviewDialog');
    chrome.send('dialogClose');
  }
})())JS";

// How long a page that asked for the dialog waits for it: the engine makes it at once, but a
// loaded machine may take seconds.
constexpr auto kDialogWait = std::chrono::seconds(60);
// How long keys typed after asking wait for the dialog, a person's patience: a dialog that never
// comes gives them back to the page.
constexpr auto kKeysHeldForDialog = std::chrono::seconds(15);
// How long before the browser holds a dialog Escape typed into its page was the dialog's: the
// engine shows the dialog a moment before it reports it (on a loaded machine, longer).
constexpr auto kEscapeBeforeDialog = std::chrono::milliseconds(1500);
// How long the dialog is on screen before it takes keys other than Escape: keys typed before the
// person could see it were meant for something else, and Return would print.
constexpr auto kDialogSeenAfter = std::chrono::milliseconds(500);
// How long the report of the browser's own attachment to a dialog may come after the dialog: it
// comes with it, unless the machine is loaded.
constexpr auto kOwnAttachmentReported = std::chrono::milliseconds(500);

bool is_escape(const json::Value& key_event) {
  return key_event.value("key", std::string()) == "Escape" && key_event.value("modifiers", 0) == 0;
}

json::Value escape_key() {
  return {{"type", "rawKeyDown"}, {"key", "Escape"}, {"code", "Escape"},
          {"windowsVirtualKeyCode", 27}, {"modifiers", 0}};
}

bool is_key_up(const json::Value& key_event) {
  return key_event.value("type", std::string()) == "keyUp";
}

struct Dialogs {
  std::mutex mutex;
  // The page that asked for a dialog last, until its dialog came.
  std::weak_ptr<BrowserState> asking;
  std::chrono::steady_clock::time_point asked{};
  // Keys the browser passed on to the asking page while its dialog was on its way: they were
  // meant for the dialog, which takes them once it is there.
  std::vector<json::Value> held_keys;
  // When Escape was last typed into a page with no dialog over it.
  std::chrono::steady_clock::time_point escape_to_page{};
  // The dialogs shown: target id -> its session and the page it prints.
  struct Shown {
    std::string session;
    std::weak_ptr<BrowserState> page;
    // Its own page has loaded; keys that come before wait for it.
    bool ready = false;
    std::vector<json::Value> waiting_keys;
    // When its own page had loaded: it takes keys other than Escape a moment later.
    std::chrono::steady_clock::time_point ready_at{};
  };
  std::map<std::string, Shown> shown;
  // Dialogs attached to and not reported attached yet.
  std::set<std::string> attaching;
};

// Never destroyed: the engine may stop from a static destructor.
Dialogs& dialogs() {
  static auto* d = new Dialogs;
  return *d;
}

// The page the user pressed a key or a button in last: a page that opens the dialog by itself
// does so from the user's click.
std::shared_ptr<BrowserState> page_touched_last() {
  std::shared_ptr<BrowserState> last;
  std::chrono::steady_clock::time_point when{};
  for (const auto& state : open_browsers()) {
    std::lock_guard lock(state->mutex);
    if (!state->closed && state->last_user_input > when) {
      when = state->last_user_input;
      last = state;
    }
  }
  return last;
}

// The page in sight in the window that has the keyboard, else in any window (UI thread): a page
// nobody touched that asks for the dialog from a timer has it over itself, where it is seen.
std::shared_ptr<BrowserState> page_in_front() {
  std::shared_ptr<BrowserState> seen;
  for (const auto& state : open_browsers()) {
    if (state->is_closed() || !state->view)
      continue;
    appkit::NSWindow* window = state->view->window();
    if (window == nullptr || !window->is_visible() ||
        state->view->is_hidden_or_has_hidden_ancestor())
      continue;
    if (window->is_key_window())
      return state;
    if (!seen)
      seen = state;
  }
  return seen;
}

// The dialog appears inside its page's window, which may have the keyboard: a page that asked
// from a timer shows it under the person's typing. Keys typed into that window would reach the
// dialog straight from the engine, past the browser's holding of them, so until the dialog has
// been seen they come to the browser's window instead. Kept at most until the dialog is given up
// for ready.
void keep_keys_from_dialog_on_its_way() {
  keep_keys_from_page_windows(std::chrono::steady_clock::now() + kKeysHeldForDialog);
}

// Attaches to a dialog noticed and not kept since (nor gone); its attachment is reported like
// any other (Target.attachedToTarget), and kept from there.
void attach_print_dialog(const std::string& target_id) {
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    if (!d.attaching.contains(target_id))
      return;
  }
  if (auto pipe = connection())
    pipe->send("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, {}, nullptr);
}

// The dialog's own page is there once its document has loaded from the engine: keys sent before
// would reach a blank document that is about to go.
constexpr const char* kDialogReady = R"JS(new Promise((ready) => {
  const look = () => document.readyState === 'complete' && location.protocol === 'chrome:'
      ? ready(true) : setTimeout(look, 50);
  look();
}))JS";
constexpr int kReadyTries = 200;

// A key on to the dialog's page.
void give_key_to_dialog(const std::string& session, json::Value key_event) {
  auto pipe = connection();
  if (!pipe)
    return;
  if (!is_escape(key_event))
    return pipe->send("Input.dispatchKeyEvent", std::move(key_event), session, nullptr);
  if (is_key_up(key_event))
    return;
  // The engine's own key handling closes the dialog on Escape, but keys sent over the protocol
  // never reach it: a dialog of the dialog's (its list of destinations) takes Escape for itself,
  // and Escape that nothing in it took cancels the dialog as its Cancel button does.
  pipe->send("Runtime.evaluate", {{"expression", kEscapeInDialog}}, session, nullptr);
}

// Marks the dialog ready and gives it the keys that waited, in order.
void dialog_ready(const std::string& session) {
  std::vector<json::Value> keys;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    for (auto& [target, dialog] : d.shown) {
      if (dialog.session != session)
        continue;
      dialog.ready = true;
      dialog.ready_at = std::chrono::steady_clock::now();
      keep_keys_from_page_windows(dialog.ready_at + kDialogSeenAfter);
      // Typed before the dialog could be seen: only Escape was meant for it.
      for (json::Value& key : dialog.waiting_keys) {
        if (is_escape(key))
          keys.push_back(std::move(key));
      }
      dialog.waiting_keys.clear();
    }
  }
  for (json::Value& key : keys)
    give_key_to_dialog(session, std::move(key));
}

// Waits for the dialog's own page; a document replaced while it is waited for is waited for
// again. A dialog that never says it is there takes its keys in the end all the same.
void watch_until_ready(const std::string& session, int tries) {
  auto pipe = connection();
  if (!pipe)
    return;
  if (tries <= 0)
    return dialog_ready(session);
  pipe->send("Runtime.evaluate", {{"expression", kDialogReady}, {"awaitPromise", true}}, session,
             [session, tries](Result<json::Value> ready) {
               if (ready && ready->value("result", json::Value::object()).value("value", false))
                 return dialog_ready(session);
               io_loop().post(std::make_shared<FunctionTask>(
                                  [session, tries] { watch_until_ready(session, tries - 1); }),
                              std::chrono::milliseconds(50));
             });
}

}  // namespace

bool is_print_dialog_target(const json::Value& target_info) {
  if (!target_info.is_object())
    return false;
  return target_info.value("type", std::string()) == "page" &&
         target_info.value("url", std::string()).starts_with(kPrintDialogAddress);
}

void show_print_dialog(const std::shared_ptr<BrowserState>& state) {
  // Headless, a dialog would show nowhere and hold the page's keys.
  if (!engine_windows_on())
    return;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    d.asking = state;
    d.asked = std::chrono::steady_clock::now();
  }
  // The keyboard goes where the dialog will show: the page's view, and its window.
  on_ui([state] {
    if (!state->view || state->is_closed())
      return;
    appkit::NSView& view = *state->view;
    appkit::NSWindow* window = view.window();
    if (window == nullptr || view.is_hidden_or_has_hidden_ancestor())
      return;
    window->make_first_responder(&view);
    focus_page_window(*state, true);
  });
  // From a world of the layer's own, made for the asking: whatever the page did to its `print`,
  // the engine's own is called. It returns once the dialog closes, so it is called after the
  // evaluation has answered.
  send_to_page(state, "Page.createIsolatedWorld",
               {{"frameId", state->target()}, {"worldName", kPrintWorld}},
               [state](Result<json::Value> world) {
                 if (!world)
                   return;
                 send_to_page(state, "Runtime.evaluate",
                              {{"expression", "setTimeout(() => print(), 0)"},
                               {"contextId", world->value("executionContextId", 0)}});
               });
}

void notice_print_dialog(const json::Value& target_info) {
  if (!is_print_dialog_target(target_info))
    return;
  const std::string target_id = target_info.value("targetId", std::string());
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    if (target_id.empty() || d.shown.contains(target_id) || !d.attaching.insert(target_id).second)
      return;
  }
  keep_keys_from_dialog_on_its_way();
  if (!target_info.value("attached", false))

    return attach_print_dialog(target_id);
  // Attached already: by the browser's own attachment of new pages, reported next, or by another
  // client (the agent, the developer tools), whose session is not the browser's and reports
  // nothing here. The browser attaches to it itself once no report of its own came.
  io_loop().post(std::make_shared<FunctionTask>([target_id] { attach_print_dialog(target_id); }),
                 kOwnAttachmentReported);
}

void keep_print_dialog(const std::string& target_id, const std::string& session_id) {
  keep_keys_from_dialog_on_its_way();
  std::shared_ptr<BrowserState> page;
  std::vector<json::Value> held_keys;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    if (std::chrono::steady_clock::now() - d.asked < kDialogWait)
      page = d.asking.lock();
    d.asking.reset();
    held_keys.swap(d.held_keys);
    if (std::chrono::steady_clock::now() - d.escape_to_page < kEscapeBeforeDialog)
      held_keys.push_back(escape_key());
    d.escape_to_page = {};
  }
  if (!page || page->is_closed())
    page = page_touched_last();
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    d.attaching.erase(target_id);
    d.shown[target_id] = {session_id, page, false, std::move(held_keys)};
  }
  // The keys of the page it shows over are the dialog's, Escape first of all.
  if (!page) {
    on_ui([target_id] {
      auto front = page_in_front();
      std::string escape_to;
      {
        Dialogs& d = dialogs();
        std::lock_guard lock(d.mutex);
        auto it = d.shown.find(target_id);
        if (it == d.shown.end() || it->second.page.lock())
          return;
        it->second.page = front;
        // Escape typed into the page while the dialog's page was looked for was the dialog's.
        if (front && std::chrono::steady_clock::now() - d.escape_to_page < kEscapeBeforeDialog) {
          d.escape_to_page = {};
          if (!it->second.ready)
            it->second.waiting_keys.push_back(escape_key());
          else
            escape_to = it->second.session;
        }
      }
      if (!escape_to.empty())
        give_key_to_dialog(escape_to, escape_key());
    });
  }
  if (auto pipe = connection())
    pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
  watch_until_ready(session_id, kReadyTries);
}

bool forget_print_dialog(const std::string& target_or_session_id) {
  bool forgotten = false;
  bool released = false;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    const bool was_attaching = d.attaching.erase(target_or_session_id) > 0;
    forgotten = std::erase_if(d.shown, [&](const auto& entry) {
                  return entry.first == target_or_session_id ||
                         entry.second.session == target_or_session_id;
                }) > 0;
    released = (forgotten || was_attaching) && d.shown.empty() && d.attaching.empty();
  }
  // A dialog closed at once (Escape as it came) gives the keyboard back to its page.
  if (released)
    keep_keys_from_page_windows(std::chrono::steady_clock::now());
  return forgotten;
}

void forget_print_dialogs() {
  keep_keys_from_page_windows(std::chrono::steady_clock::now());
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  d.shown.clear();
  d.attaching.clear();
  d.asking.reset();
  d.held_keys.clear();
}

std::string print_dialog_session_over(const BrowserState& state) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  for (const auto& [target, dialog] : d.shown) {
    if (dialog.page.lock().get() == &state)
      return dialog.session;
  }
  return {};
}

namespace {

// Whether the key is held for the page's dialog on its way; once the wait is over, the keys held
// go on to the page before this one.
bool hold_key_for_dialog(const std::shared_ptr<BrowserState>& state, json::Value& key_event) {
  std::vector<json::Value> late;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    if (d.asking.lock() != state)
      return false;
    if (std::chrono::steady_clock::now() - d.asked < kKeysHeldForDialog) {
      d.held_keys.push_back(std::move(key_event));
      return true;
    }
    d.asking.reset();
    late.swap(d.held_keys);
  }
  for (json::Value& key : late)
    send_to_page(state, "Input.dispatchKeyEvent", std::move(key));
  return false;
}

}  // namespace

void send_key_to_page(const std::shared_ptr<BrowserState>& state, json::Value key_event) {
  const std::string dialog = print_dialog_session_over(*state);
  if (dialog.empty()) {
    if (hold_key_for_dialog(state, key_event))
      return;
    if (is_escape(key_event) && !is_key_up(key_event)) {
      Dialogs& d = dialogs();
      std::lock_guard lock(d.mutex);
      d.escape_to_page = std::chrono::steady_clock::now();
    }
    return send_to_page(state, "Input.dispatchKeyEvent", std::move(key_event));
  }
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    for (auto& [target, shown] : d.shown) {
      if (shown.session == dialog && !shown.ready) {
        shown.waiting_keys.push_back(std::move(key_event));
        return;
      }
      if (shown.session == dialog && !is_escape(key_event) &&
          std::chrono::steady_clock::now() - shown.ready_at < kDialogSeenAfter)
        return;
    }
  }
  give_key_to_dialog(dialog, std::move(key_event));
}

}  // namespace orbitnest::cef::detail
