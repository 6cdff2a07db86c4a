#include "platform/cef/targets/print_dialog.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/appkit/window.h"
#include "platform/cef/browser_state.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/cef/windows/engine_windows.h"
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
// How long a dialog no page said it would print for waits for the page's saying (which comes
// with the dialog, later on a loaded machine) before it is taken for the page touched last. The
// keys typed into pages meanwhile wait with it: they may be its page's.
constexpr auto kPrintingPageSays = std::chrono::seconds(10);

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
  // The page that said last it is about to print, until its dialog came.
  std::weak_ptr<BrowserState> printing;
  std::chrono::steady_clock::time_point printing_at{};
  // When Escape was last typed into a page with no dialog over it; and the same on the clock the
  // engine's documents count from, until a dialog kept since takes it: a dialog whose document
  // began before it was typed was on the screen, however late the engine reported the dialog.
  std::chrono::steady_clock::time_point escape_to_page{};
  std::optional<std::chrono::system_clock::time_point> escape_to_page_on_clock;
  // Keys typed into pages while a dialog's page is not known yet, with the page each was typed
  // into: they are its dialog's once that page is the dialog's, else they go on to their pages.
  std::vector<std::pair<std::weak_ptr<BrowserState>, json::Value>> keys_while_unplaced;
  // The dialogs shown: target id -> its session and the page it prints.
  struct Shown {
    std::string session;
    std::weak_ptr<BrowserState> page;
    // Its own page has loaded; keys that come before wait for it.
    bool ready = false;
    std::vector<json::Value> waiting_keys;
    // Whether `page` is known to be the one it prints.
    bool placed = true;
    // Asked for by the person (the browser's print command), not raised by a page by itself:
    // its Return prints once it has been seen, as the person expects.
    bool asked_by_person = false;
    // When the person could first see it, ready and its page in sight (a dialog of a tab out of
    // sight waits there unseen): it takes keys other than Escape a moment later.
    std::optional<std::chrono::steady_clock::time_point> seen_at;
    // Escape typed into a page before the dialog was reported: the dialog's if its document had
    // begun by then, as it tells once it is ready.
    std::optional<std::chrono::system_clock::time_point> escape_before_report;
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

// Whether the page is in sight in a window shown (UI thread): a tab out of sight has its view
// hidden.
bool in_sight(const BrowserState& state) {
  if (state.is_closed() || !state.view)
    return false;
  appkit::NSWindow* window = state.view->window();
  return window != nullptr && window->is_visible() && !state.view->is_hidden_or_has_hidden_ancestor();
}

// The page a dialog on its way is for, when known: the page the browser asked, else the page
// that said it is about to print.
std::shared_ptr<BrowserState> page_expecting_dialog() {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  const auto now = std::chrono::steady_clock::now();
  if (auto asking = d.asking.lock(); asking && now - d.asked < kDialogWait)
    return asking;
  if (auto printing = d.printing.lock(); printing && now - d.printing_at < kPrintingPageSays)
    return printing;
  return nullptr;
}

// The dialog appears inside its page's window, which may have the keyboard: a page that asked
// from a timer shows it under the person's typing. Keys typed into that window would reach the
// dialog straight from the engine, past the browser's holding of them, so until the dialog has
// been seen they come to the browser's window instead. Kept at most until the dialog is given up
// for ready. A dialog of a page out of sight (a tab behind) waits there, unseen: the keys typed
// into the page in front stay that page's.
void keep_keys_from_dialog_on_its_way() {
  on_ui([page = page_expecting_dialog()] {
    if (page && !in_sight(*page))
      return;
    keep_keys_from_page_windows(std::chrono::steady_clock::now() + kKeysHeldForDialog);
  });
}

// Whether the person can see the dialog now (UI thread): ready, and over a page in sight. Seen
// for the first time, it takes keys other than Escape a moment later, and the keys typed straight
// into its window meanwhile come to the browser's; unseen, its window's keys go where they were
// typed, to the page in front.
void look_at_dialog(const std::string& target_id) {
  std::shared_ptr<BrowserState> page;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    auto it = d.shown.find(target_id);
    if (it == d.shown.end() || !it->second.ready || !it->second.placed || it->second.seen_at)
      return;
    page = it->second.page.lock();
  }
  const auto now = std::chrono::steady_clock::now();
  if (page && !in_sight(*page)) {
    keep_keys_from_page_windows(now);
    return;
  }
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    auto it = d.shown.find(target_id);
    if (it == d.shown.end() || it->second.seen_at)
      return;
    it->second.seen_at = now;
  }
  keep_keys_from_page_windows(now + kDialogSeenAfter);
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
// would reach a blank document that is about to go. Tells when its document began, in
// milliseconds since the epoch.
constexpr const char* kDialogReady = R"JS(new Promise((ready) => {
  const look = () => document.readyState === 'complete' && location.protocol === 'chrome:'
      ? ready(performance.timeOrigin) : setTimeout(look, 50);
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

// Run in the page of a dialog a page raised by itself once it is there: Return (anywhere in it)
// and Space (on its Print button, which has the focus as it opens) would print at once, from a
// key typed for something else. Until the person chooses something in the dialog (a click, or Tab
// to go from control to control), neither does anything; Escape always closes it.
constexpr const char* kNoDefaultInDialog = R"JS((() => {
  if (window.__obNoDefault) return;
  window.__obNoDefault = true;
  let chosen = false;
  addEventListener('pointerdown', (e) => { if (e.isTrusted) chosen = true; }, true);
  for (const type of ['keydown', 'keypress', 'keyup']) {
    addEventListener(type, (e) => {
      if (type === 'keydown' && e.key === 'Tab' && e.isTrusted) chosen = true;
      if (chosen || (e.key !== 'Enter' && e.key !== ' ')) return;
      e.preventDefault();
      e.stopImmediatePropagation();
    }, true);
  }
})())JS";

// Marks the dialog ready and gives it the keys that waited, in order. `began` is when its
// document began, when it told.
void dialog_ready(const std::string& session,
                  std::optional<std::chrono::system_clock::time_point> began) {
  std::vector<json::Value> keys;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    for (auto& [target_id, dialog] : d.shown) {
      if (dialog.session != session)
        continue;
      // Before any key reaches it: the protocol keeps a session's messages in order.
      if (!dialog.asked_by_person) {
        if (auto pipe = connection())
          pipe->send("Runtime.evaluate", {{"expression", kNoDefaultInDialog}}, session, nullptr);
      }
      dialog.ready = true;
      on_ui([target = target_id] { look_at_dialog(target); });
      if (dialog.escape_before_report && began && *dialog.escape_before_report >= *began)
        keys.push_back(escape_key());
      dialog.escape_before_report.reset();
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
    return dialog_ready(session, std::nullopt);
  pipe->send("Runtime.evaluate", {{"expression", kDialogReady}, {"awaitPromise", true}}, session,
             [session, tries](Result<json::Value> ready) {
               const json::Value began =
                   ready ? ready->value("result", json::Value::object()).value("value", json::Value())
                         : json::Value();
               if (began.is_number() && began.get<double>() > 0) {
                 const auto since_epoch = std::chrono::duration<double, std::milli>(began.get<double>());
                 return dialog_ready(session, std::chrono::system_clock::time_point(
                                                  std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                      since_epoch)));
               }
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

namespace {

// The dialog is the page's (io or UI thread). The keys typed into pages while its page was not
// known go to the dialog when they were typed into its page, else on to their pages.
void place_dialog(const std::string& target_id, const std::shared_ptr<BrowserState>& page) {
  std::vector<json::Value> to_dialog;
  std::vector<std::pair<std::shared_ptr<BrowserState>, json::Value>> to_pages;
  std::string session;
  bool ready = false;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    auto it = d.shown.find(target_id);
    if (it == d.shown.end() || it->second.placed)
      return;
    it->second.page = page;
    it->second.placed = true;
    session = it->second.session;
    ready = it->second.ready;
    const bool others_unplaced = std::any_of(d.shown.begin(), d.shown.end(),
                                             [](const auto& entry) { return !entry.second.placed; });
    for (auto& [typed_into, key] : d.keys_while_unplaced) {
      auto into = typed_into.lock();
      if (into && into == page) {
        // Typed before the dialog could be seen: kept for it only while it is not ready, as
        // the keys that wait for it are.
        if (!ready)
          it->second.waiting_keys.push_back(std::move(key));
        else if (is_escape(key))
          to_dialog.push_back(std::move(key));
      } else if (into && !others_unplaced) {
        to_pages.emplace_back(std::move(into), std::move(key));
      }
    }
    if (!others_unplaced)
      d.keys_while_unplaced.clear();
    else
      std::erase_if(d.keys_while_unplaced, [&](const auto& entry) {
        auto into = entry.first.lock();
        return !into || into == page;
      });
  }
  for (auto& [into, key] : to_pages)
    send_to_page(into, "Input.dispatchKeyEvent", std::move(key));
  for (json::Value& key : to_dialog)
    give_key_to_dialog(session, std::move(key));
  on_ui([target_id] { look_at_dialog(target_id); });
}

// No page said the dialog is its own: it is taken for the page the user touched last, else the
// page in front.
void place_dialog_by_guess(const std::string& target_id) {
  if (auto touched = page_touched_last())
    return place_dialog(target_id, touched);
  on_ui([target_id] {
    auto front = page_in_front();
    std::string escape_to;
    {
      Dialogs& d = dialogs();
      std::lock_guard lock(d.mutex);
      auto it = d.shown.find(target_id);
      if (it == d.shown.end() || it->second.placed)
        return;
      // Escape typed into the page while the dialog's page was looked for was the dialog's.
      if (front && std::chrono::steady_clock::now() - d.escape_to_page < kEscapeBeforeDialog) {
        d.escape_to_page = {};
        if (!it->second.ready)
          it->second.waiting_keys.push_back(escape_key());
        else
          escape_to = it->second.session;
      }
    }
    place_dialog(target_id, front);
    if (!escape_to.empty())
      give_key_to_dialog(escape_to, escape_key());
  });
}

}  // namespace

void keep_print_dialog(const std::string& target_id, const std::string& session_id) {
  keep_keys_from_dialog_on_its_way();
  std::shared_ptr<BrowserState> page;
  std::vector<json::Value> held_keys;
  bool asked_by_person = false;
  std::optional<std::chrono::system_clock::time_point> escape_before_report;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - d.asked < kDialogWait)
      page = d.asking.lock();
    asked_by_person = page != nullptr;
    d.asking.reset();
    if (!page && now - d.printing_at < kPrintingPageSays)
      page = d.printing.lock();
    d.printing.reset();
    held_keys.swap(d.held_keys);
    if (now - d.escape_to_page < kEscapeBeforeDialog)
      held_keys.push_back(escape_key());
    else
      escape_before_report = d.escape_to_page_on_clock;
    d.escape_to_page = {};
    d.escape_to_page_on_clock.reset();
  }
  if (page && page->is_closed())
    page = nullptr;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    d.attaching.erase(target_id);
    Dialogs::Shown shown;
    shown.session = session_id;
    shown.escape_before_report = escape_before_report;
    shown.page = page;
    shown.placed = page != nullptr;
    shown.asked_by_person = asked_by_person;
    shown.waiting_keys = std::move(held_keys);
    d.shown[target_id] = std::move(shown);
  }
  // The keys of the page it shows over are the dialog's, Escape first of all. A page that has not
  // said it prints yet says so in a moment.
  if (page) {
    on_ui([target_id] { look_at_dialog(target_id); });
  } else {
    io_loop().post(std::make_shared<FunctionTask>([target_id] { place_dialog_by_guess(target_id); }),
                   kPrintingPageSays);
  }
  if (auto pipe = connection())
    pipe->send("Runtime.runIfWaitingForDebugger", json::Value::object(), session_id, nullptr);
  watch_until_ready(session_id, kReadyTries);
}

void note_page_printing(const std::shared_ptr<BrowserState>& state) {
  std::string unplaced;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    bool has_dialog = false;
    for (const auto& [target_id, dialog] : d.shown) {
      if (!dialog.placed && unplaced.empty())
        unplaced = target_id;
      has_dialog = has_dialog || (dialog.placed && dialog.page.lock() == state);
    }
    // Asked by the browser, the dialog on its way is the asking page's already; one shown over
    // the page already is the one it says it prints for.
    if (unplaced.empty() && !has_dialog && d.asking.lock() != state) {
      d.printing = state;
      d.printing_at = std::chrono::steady_clock::now();
    }
  }
  if (!unplaced.empty())
    place_dialog(unplaced, state);
}

void print_dialog_comes_into_sight(const BrowserState& state) {
  std::vector<std::string> over;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    for (auto& [target_id, dialog] : d.shown) {
      if (dialog.page.lock().get() != &state)
        continue;
      // Seen anew: a stray key as the tab comes to front is not the dialog's.
      dialog.seen_at.reset();
      over.push_back(target_id);
    }
  }
  for (const std::string& target_id : over)
    look_at_dialog(target_id);
}

bool forget_print_dialog(const std::string& target_or_session_id) {
  bool forgotten = false;
  bool released = false;
  std::vector<std::pair<std::shared_ptr<BrowserState>, json::Value>> to_pages;
  {
    Dialogs& d = dialogs();
    std::lock_guard lock(d.mutex);
    const bool was_attaching = d.attaching.erase(target_or_session_id) > 0;
    forgotten = std::erase_if(d.shown, [&](const auto& entry) {
                  return entry.first == target_or_session_id ||
                         entry.second.session == target_or_session_id;
                }) > 0;
    released = (forgotten || was_attaching) && d.shown.empty() && d.attaching.empty();
    // A dialog gone before its page was known leaves the keys that waited with it to their pages.
    const bool any_unplaced = std::any_of(d.shown.begin(), d.shown.end(),
                                          [](const auto& entry) { return !entry.second.placed; });
    if (!any_unplaced) {
      for (auto& [typed_into, key] : d.keys_while_unplaced) {
        if (auto into = typed_into.lock())
          to_pages.emplace_back(std::move(into), std::move(key));
      }
      d.keys_while_unplaced.clear();
    }
  }
  for (auto& [into, key] : to_pages)
    send_to_page(into, "Input.dispatchKeyEvent", std::move(key));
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
  d.printing.reset();
  d.held_keys.clear();
  d.keys_while_unplaced.clear();
}

std::string print_dialog_session_over(const BrowserState& state) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  for (const auto& [target, dialog] : d.shown) {
    if (dialog.placed && dialog.page.lock().get() == &state)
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

// Whether the key waits with a dialog whose page is not known yet: it may be that page's.
bool hold_key_while_unplaced(const std::shared_ptr<BrowserState>& state, json::Value& key_event) {
  Dialogs& d = dialogs();
  std::lock_guard lock(d.mutex);
  const bool unplaced = std::any_of(d.shown.begin(), d.shown.end(),
                                    [](const auto& entry) { return !entry.second.placed; });
  if (!unplaced)
    return false;
  d.keys_while_unplaced.emplace_back(state, std::move(key_event));
  return true;
}

}  // namespace

void send_key_to_page(const std::shared_ptr<BrowserState>& state, json::Value key_event) {
  const std::string dialog = print_dialog_session_over(*state);
  if (dialog.empty()) {
    if (hold_key_for_dialog(state, key_event) || hold_key_while_unplaced(state, key_event))
      return;
    if (is_escape(key_event) && !is_key_up(key_event)) {
      Dialogs& d = dialogs();
      std::lock_guard lock(d.mutex);
      d.escape_to_page = std::chrono::steady_clock::now();
      d.escape_to_page_on_clock = std::chrono::system_clock::now();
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
      // Not seen yet, or only a moment ago: only Escape is the dialog's.
      if (shown.session == dialog && !is_escape(key_event) &&
          (!shown.seen_at || std::chrono::steady_clock::now() - *shown.seen_at < kDialogSeenAfter))
        return;
    }
  }
  give_key_to_dialog(dialog, std::move(key_event));
}

}  // namespace orbitnest::cef::detail
