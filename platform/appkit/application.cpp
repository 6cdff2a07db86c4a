#include "platform/appkit/application.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/appkit/alert.h"
#include "platform/appkit/draw/display.h"
#include "platform/appkit/draw/modal_wait.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/panels.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/run_loop.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/window.h"

namespace orbitnest::appkit {
namespace {

Ref<NSApplication>& shared_slot() {
  // Never destroyed: windows may outlive static destruction order.
  static auto* slot = new Ref<NSApplication>();
  return *slot;
}

std::string describe(const NSAlert& alert) {
  std::string buttons;
  for (const auto& button : alert.buttons()) {
    if (!buttons.empty()) buttons += ", ";
    buttons += "\"" + button->title + "\"";
  }
  return fmt::format("alert \"{}\" (\"{}\") with buttons {}", alert.message_text,
                     alert.informative_text, buttons.empty() ? "none" : buttons);
}

std::string describe(const NSSavePanel& panel) {
  return fmt::format("{} \"{}\"", dynamic_cast<const NSOpenPanel*>(&panel) ? "open panel" : "save panel",
                     panel.title);
}

std::string describe(const NSMenu& menu) {
  std::string items;
  for (const auto& item : menu.items()) {
    if (item->is_separator()) continue;
    if (!items.empty()) items += ", ";
    items += "\"" + item->title + "\"";
  }
  return fmt::format("menu \"{}\" with items {}", menu.title, items);
}

bool menu_holds(const NSMenu& menu, const NSMenuItem* item) {
  for (const auto& entry : menu.items()) {
    if (entry.get() == item) return true;
    if (entry->submenu && menu_holds(*entry->submenu, item)) return true;
  }
  return false;
}

}  // namespace

void ModalScript::answer_next_alert(AlertAnswer answer) {
  entries_.push_back({Kind::alert, std::move(answer), {}, {}});
}

void ModalScript::answer_next_open_panel(PanelAnswer answer) {
  entries_.push_back({Kind::open_panel, {}, std::move(answer), {}});
}

void ModalScript::answer_next_save_panel(PanelAnswer answer) {
  entries_.push_back({Kind::save_panel, {}, std::move(answer), {}});
}

void ModalScript::answer_next_menu(MenuAnswer answer) {
  entries_.push_back({Kind::menu, {}, {}, std::move(answer)});
}

void ModalScript::clear() {
  entries_.clear();
  unanswered_.clear();
  shown_alerts_.clear();
  shown_panels_.clear();
  shown_menus_.clear();
}

std::optional<ModalScript::Entry> ModalScript::take(Kind kind, const std::string& description) {
  const bool off_main = !is_main_thread();
  if (off_main || entries_.empty()) {
    const std::string why =
        off_main ? "modal session off the main thread: " : "no scripted answer for ";
    if (strict) throw UnscriptedModalError(why + description);
    // Off the main thread nothing may touch the list: the session is only logged.
    const bool person_answers = (kind == Kind::alert && interactive.alert) || (kind == Kind::menu && interactive.menu) ||
                                ((kind == Kind::open_panel || kind == Kind::save_panel) && interactive.panel);
    if (!off_main && !person_answers) unanswered_.push_back(description);
    if (std::getenv("ORBITNEST_DEBUG") != nullptr) {
      std::fprintf(stderr, "[orbitnest] %s%s: safe answer taken\n", why.c_str(),
                   description.c_str());
    }
    return std::nullopt;
  }
  if (entries_.front().kind != kind) {
    throw UnscriptedModalError("the next scripted answer is for another kind of session than " +
                               description);
  }
  Entry entry = std::move(entries_.front());
  entries_.pop_front();
  return entry;
}

NSModalResponse ModalScript::safe_alert_response(const NSAlert& alert) {
  if (alert.escape_response) return *alert.escape_response;
  const auto& buttons = alert.buttons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i]->title == "Cancel") return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(i);
  }
  return buttons.size() >= 2 ? NSAlertSecondButtonReturn : NSAlertFirstButtonReturn;
}

NSModalResponse ModalScript::run_alert(NSAlert& alert) {
  std::optional<Entry> entry = take(Kind::alert, describe(alert));
  // An alert that comes before anything showed a window (one telling why the program cannot
  // start) still reaches the person at the desktop: making the display makes it answer there.
  if (!entry && !interactive.alert && is_main_thread() && draw::display_wanted()) (void)draw::Display::shared();
  if (!entry) return interactive.alert && is_main_thread() ? interactive.alert(alert) : safe_alert_response(alert);
  shown_alerts_.push_back(std::static_pointer_cast<NSAlert>(alert.shared_from_this()));
  const NSModalResponse response = entry->alert(alert);
  const auto count = static_cast<NSModalResponse>(std::max<std::size_t>(alert.buttons().size(), 1));
  if ((response < NSAlertFirstButtonReturn || response >= NSAlertFirstButtonReturn + count) &&
      response != alert.escape_response) {
    throw UnscriptedModalError(fmt::format("answer {} is no button of {}", response, describe(alert)));
  }
  return response;
}

NSModalResponse ModalScript::run_panel(NSSavePanel& panel) {
  const bool open = dynamic_cast<NSOpenPanel*>(&panel) != nullptr;
  std::optional<Entry> entry = take(open ? Kind::open_panel : Kind::save_panel, describe(panel));
  if (!entry) return interactive.panel && is_main_thread() ? interactive.panel(panel) : NSModalResponseCancel;
  shown_panels_.push_back(std::static_pointer_cast<NSSavePanel>(panel.shared_from_this()));
  const NSModalResponse response = entry->panel(panel);
  if (response != NSModalResponseOK && response != NSModalResponseCancel) {
    throw UnscriptedModalError(fmt::format("answer {} from {}", response, describe(panel)));
  }
  return response;
}

NSMenuItem* ModalScript::run_menu(NSMenu& menu) {
  std::optional<Entry> entry = take(Kind::menu, describe(menu));
  if (!entry) return interactive.menu && is_main_thread() ? interactive.menu(menu) : nullptr;
  shown_menus_.push_back(std::static_pointer_cast<NSMenu>(menu.shared_from_this()));
  NSMenuItem* item = entry->menu(menu);
  if (item == nullptr) return nullptr;
  if (!menu_holds(menu, item)) {
    throw UnscriptedModalError("the chosen item \"" + item->title + "\" is not in " + describe(menu));
  }
  if (!item->enabled || item->is_separator()) {
    throw UnscriptedModalError("the chosen item \"" + item->title + "\" cannot be chosen in " +
                               describe(menu));
  }
  return item;
}

NSApplication& NSApplication::shared() {
  Ref<NSApplication>& slot = shared_slot();
  if (!slot) slot = std::make_shared<NSApplication>();
  return *slot;
}

bool NSApplication::install_shared(Ref<NSApplication> app) {
  Ref<NSApplication>& slot = shared_slot();
  if (slot || !app) return false;
  slot = std::move(app);
  return true;
}

NSApplication::NSApplication() {
  set_objc_class(runtime::toolkit_class("NSApplication"));
}

NSApplicationDelegate* NSApplication::delegate() const {
  return dynamic_cast<NSApplicationDelegate*>(delegate_.lock().get());
}

void NSApplication::send_event(const NSEvent& event) {
  if (modal_event_filter && modal_event_filter(event)) return;
  const bool key = event.type == NSEventType::key_down || event.type == NSEventType::key_up;
  // Key equivalents with Command or Control (any further modifiers) go to the main menu first.
  if (event.type == NSEventType::key_down &&
      (event.modifier_flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) &&
      main_menu && main_menu->perform_key_equivalent(event)) {
    return;
  }
  NSWindow* window = key ? key_window_ : event.window;
  if (window == nullptr) window = event.window;
  if (window != nullptr) window->send_event(event);
}

NSObject* NSApplication::target_in_window_chain(NSWindow* window, const Selector& action) const {
  if (window == nullptr) return nullptr;
  for (NSResponder* r = window->first_responder(); r != nullptr; r = r->next_responder()) {
    if (r->responds_to_selector(action)) return r;
  }
  if (window->responds_to_selector(action)) return window;
  Ref<NSObject> delegate = window->delegate_.lock();
  if (delegate && delegate->responds_to_selector(action)) return delegate.get();
  return nullptr;
}

NSObject* NSApplication::target_for_action(const Selector& action) const {
  if (NSObject* t = target_in_window_chain(key_window_, action)) return t;
  if (main_window_ != key_window_) {
    if (NSObject* t = target_in_window_chain(main_window_, action)) return t;
  }
  if (responds_to_selector(action)) return const_cast<NSApplication*>(this);
  Ref<NSObject> delegate = delegate_.lock();
  if (delegate && delegate->responds_to_selector(action)) return delegate.get();
  return nullptr;
}

bool NSApplication::send_action(const Selector& action, NSObject* target, NSObject* sender) {
  Ref<NSObject> keep_sender = sender != nullptr ? sender->shared_from_this() : nullptr;
  NSObject* receiver = target;
  if (receiver == nullptr) {
    receiver = target_for_action(action);
  } else if (!receiver->responds_to_selector(action)) {
    receiver = nullptr;
  }
  if (receiver == nullptr) return false;
  Ref<NSObject> keep_receiver = receiver->shared_from_this();
  receiver->perform_action(action, sender);
  return true;
}

void NSApplication::finish_launching() {
  if (launched_) return;
  launched_ = true;
  Ref<NSObject> keep = delegate_.lock();
  if (NSApplicationDelegate* d = delegate()) {
    d->application_did_finish_launching({"NSApplicationDidFinishLaunchingNotification", this});
  }
  deliver_launches();
}

void NSApplication::launched_with(std::vector<NSURL> urls) {
  {
    std::lock_guard lock(launches_mutex_);
    launches_.push_back(std::move(urls));
  }
  launch_arrived_.store(true);
  // A modal session asleep hears of it at once.
  draw::wake_modal_loop();
  // Before the loop runs, finishing the launch hands them over.
  perform_on_main_run_loop([] { NSApplication::shared().deliver_launches(); });
}

void NSApplication::end_modal_sessions_for_quit() {
  modal_sessions_ended_.store(true);
  draw::wake_modal_loop();
}

void NSApplication::deliver_launches() {
  if (!launched_) return;
  Ref<NSObject> keep = delegate_.lock();
  NSApplicationDelegate* d = delegate();
  // Without a delegate they wait for one.
  if (d == nullptr) return;
  std::vector<std::vector<NSURL>> launches;
  {
    std::lock_guard lock(launches_mutex_);
    launches.swap(launches_);
  }
  launch_arrived_.store(false);
  std::vector<NSURL> urls;
  const auto open = [&] {
    if (!urls.empty()) d->application_open_urls(std::exchange(urls, {}));
  };
  for (std::vector<NSURL>& launch : launches) {
    if (launch.empty()) {
      open();
      d->application_should_handle_reopen(!order_.empty());
    } else {
      urls.insert(urls.end(), std::make_move_iterator(launch.begin()), std::make_move_iterator(launch.end()));
    }
  }
  open();
}

void NSApplication::terminate(NSObject*) {
  if (NSApplicationDelegate* d = delegate(); d != nullptr && d->application_should_terminate() != NSTerminateNow) {
    return;
  }
  terminated_ = true;
}

void NSApplication::order_front_standard_about_panel(NSObject*) {
  ++about_panel_count_;
}

void NSApplication::perform_action(const Selector& selector, NSObject* sender) {
  if (selector == "terminate:") {
    terminate(sender);
  } else if (selector == "orderFrontStandardAboutPanel:") {
    order_front_standard_about_panel(sender);
  }
}

NSAppearance NSApplication::effective_appearance() const {
  return appearance ? *appearance : system_appearance;
}

void NSApplication::reset_for_testing() {
  for (NSWindow* w : order_) w->visible_ = false;
  order_.clear();
  modal_sessions_ended_.store(false);
  key_window_ = nullptr;
  main_window_ = nullptr;
  main_menu = nullptr;
  delegate_.reset();
  active_ = true;
  terminated_ = false;
  launched_ = false;
  {
    std::lock_guard lock(launches_mutex_);
    launches_.clear();
  }
  about_panel_count_ = 0;
  appearance.reset();
  system_appearance = NSAppearance{std::string(NSAppearanceNameAqua)};
  modal_script_.clear();
  modal_script_.strict = false;
  modal_script_.interactive = {};
  modal_event_filter = nullptr;
  modal_window_ = nullptr;
  NSPasteboard::general_pasteboard().clear_contents();
  NSWorkspace::shared_workspace().clear_records();
  // Tests hand nothing to the desktop.
  NSWorkspace::shared_workspace().set_launcher(nullptr);
}

void NSApplication::window_created(NSWindow* window) {
  windows_.push_back(window);
}

void NSApplication::window_destroyed(NSWindow* window) {
  std::erase(windows_, window);
  std::erase(order_, window);
  if (key_window_ == window) key_window_ = nullptr;
  if (main_window_ == window) main_window_ = nullptr;
  if (modal_window_ == window) modal_window_ = nullptr;
}

void NSApplication::window_ordered_front(NSWindow* window) {
  std::erase(order_, window);
  order_.insert(order_.begin(), window);
}

void NSApplication::window_ordered_out(NSWindow* window) {
  std::erase(order_, window);
  if (main_window_ == window) main_window_ = nullptr;
  if (key_window_ != window) return;
  set_key_window(nullptr);
  // The frontmost remaining window that can take the keyboard does, as in AppKit.
  for (NSWindow* w : order_) {
    if (w->can_become_key_window()) {
      set_key_window(w);
      break;
    }
  }
}

void NSApplication::set_key_window(NSWindow* window) {
  if (key_window_ == window) return;
  NSWindow* old = key_window_;
  key_window_ = window;
  if (old != nullptr) old->notify(&NSWindowDelegate::window_did_resign_key, "NSWindowDidResignKeyNotification");
  if (window != nullptr) window->notify(&NSWindowDelegate::window_did_become_key, "NSWindowDidBecomeKeyNotification");
}

void NSApplication::set_main_window(NSWindow* window) {
  main_window_ = window;
}

}  // namespace orbitnest::appkit
