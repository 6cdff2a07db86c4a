#include "platform/appkit/menu.h"

#include <cctype>

#include "platform/appkit/application.h"
#include "platform/appkit/runtime.h"
#include "platform/appkit/view.h"

namespace orbitnest::appkit {
namespace {

constexpr uint64_t kKeyModifiers = NSEventModifierFlagCommand | NSEventModifierFlagShift |
                                   NSEventModifierFlagOption | NSEventModifierFlagControl;

bool key_matches(const NSMenuItem& item, const NSEvent& event) {
  if (item.key_equivalent.empty()) return false;
  uint64_t wanted = item.key_equivalent_modifier_mask & kKeyModifiers;
  std::string key = item.key_equivalent;
  if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) {
    wanted |= NSEventModifierFlagShift;
    key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  }
  std::string pressed = event.characters_ignoring_modifiers;
  if (pressed.size() == 1) pressed[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(pressed[0])));
  return pressed == key && (event.modifier_flags & kKeyModifiers) == wanted;
}

}  // namespace

Ref<NSMenuItem> NSMenuItem::create(std::string_view title, std::optional<Selector> action,
                                   std::string_view key_equivalent) {
  auto item = std::make_shared<NSMenuItem>();
  item->title = std::string(title);
  item->action = std::move(action);
  item->key_equivalent = std::string(key_equivalent);
  return item;
}

Ref<NSMenuItem> NSMenuItem::separator_item() {
  auto item = std::make_shared<NSMenuItem>();
  item->separator_ = true;
  item->enabled = false;
  return item;
}

NSMenuItem::NSMenuItem() {
  set_objc_class(runtime::toolkit_class("NSMenuItem"));
}

Ref<NSMenu> NSMenu::create(std::string_view title) {
  auto menu = std::make_shared<NSMenu>();
  menu->title = std::string(title);
  return menu;
}

NSMenu::NSMenu() {
  set_objc_class(runtime::toolkit_class("NSMenu"));
}

NSMenu::~NSMenu() {
  for (auto& item : items_) item->menu_ = nullptr;
}

void NSMenu::add_item(const Ref<NSMenuItem>& item) {
  if (!item) return;
  item->menu_ = this;
  items_.push_back(item);
}

NSMenuItem* NSMenu::item_with_title(std::string_view wanted) const {
  for (const auto& item : items_) {
    if (item->title == wanted) return item.get();
  }
  return nullptr;
}

NSMenuItem* NSMenu::item_with_tag(int64_t tag) const {
  for (const auto& item : items_) {
    if (item->tag() == tag) return item.get();
  }
  return nullptr;
}

bool NSMenu::choose(NSMenuItem* item) {
  if (item == nullptr) return false;
  Ref<NSObject> keep = item->shared_from_this();
  if (item->action) {
    Ref<NSObject> target = item->target();
    NSApplication::shared().send_action(*item->action, target.get(), item);
  }
  return true;
}

bool NSMenu::pop_up_menu_positioning_item(NSMenuItem* item, NSPoint location, NSView* view) {
  popup_location = location;
  popup_view = view;
  popup_item = item;
  Ref<NSObject> keep = shared_from_this();
  update();
  return choose(NSApplication::shared().modal_script().run_menu(*this));
}

bool NSMenu::pop_up_context_menu(const NSEvent& event, NSView* view) {
  NSPoint location = event.location_in_window;
  if (view != nullptr) location = view->convert_point_from_view(location, nullptr);
  return pop_up_menu_positioning_item(nullptr, location, view);
}

namespace {

bool validate(const NSMenuItem& item) {
  if (item.submenu) return true;
  if (!item.action) return false;
  NSApplication& app = NSApplication::shared();
  Ref<NSObject> explicit_target = item.target();
  NSObject* target = explicit_target.get();
  if (target == nullptr) {
    target = app.target_for_action(*item.action);
  } else if (!target->responds_to_selector(*item.action)) {
    target = nullptr;
  }
  if (target == nullptr) return false;
  if (auto* validation = dynamic_cast<NSMenuItemValidation*>(target)) {
    return validation->validate_menu_item(item);
  }
  if (auto* validation = dynamic_cast<NSUserInterfaceValidations*>(target)) {
    return validation->validate_user_interface_item(item);
  }
  return true;
}

}  // namespace

void NSMenu::update() {
  if (!autoenables_items) return;
  Ref<NSObject> keep = shared_from_this();
  const std::vector<Ref<NSMenuItem>> items = items_;  // a validation may change the menu
  for (const auto& item : items) {
    if (!item->is_separator()) item->enabled = validate(*item);
    if (item->submenu) item->submenu->update();
  }
}

NSMenuItem* NSMenu::item_for_key_equivalent(const NSEvent& event) {
  update();
  for (const auto& item : items_) {
    if (item->submenu) {
      if (NSMenuItem* found = item->submenu->item_for_key_equivalent(event)) return found;
    }
    if (item->enabled && !item->is_separator() && key_matches(*item, event)) return item.get();
  }
  return nullptr;
}

bool NSMenu::perform_key_equivalent(const NSEvent& event) {
  return choose(item_for_key_equivalent(event));
}

}  // namespace orbitnest::appkit
