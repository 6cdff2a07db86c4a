#pragma once

// Menus and menu items: the main menu with key equivalents, and pop-up and context menus, whose
// choice comes from the modal script.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/graphics.h"

namespace orbitnest::appkit {

class NSMenu;
class NSView;

// `validateMenuItem:`: a target that implements it says whether each of its items is enabled.
class NSMenuItemValidation {
 public:
  virtual ~NSMenuItemValidation() = default;
  virtual bool validate_menu_item(const class NSMenuItem& item) = 0;
};

// `validateUserInterfaceItem:`: asked when the target has no `validateMenuItem:`.
class NSUserInterfaceValidations {
 public:
  virtual ~NSUserInterfaceValidations() = default;
  virtual bool validate_user_interface_item(const NSObject& item) = 0;
};

inline constexpr int NSControlStateValueOff = 0;
inline constexpr int NSControlStateValueOn = 1;

class NSMenuItem : public NSObject {
 public:
  // `initWithTitle:action:keyEquivalent:`.
  static Ref<NSMenuItem> create(std::string_view title, std::optional<Selector> action,
                                std::string_view key_equivalent);
  static Ref<NSMenuItem> separator_item();
  NSMenuItem();

  std::string title;
  std::optional<Selector> action;
  std::string key_equivalent;
  uint64_t key_equivalent_modifier_mask = NSEventModifierFlagCommand;
  int state = NSControlStateValueOff;
  bool enabled = true;
  Ref<NSImage> image;
  Ref<NSMenu> submenu;
  bool is_separator() const { return separator_; }

  void set_tag(int64_t tag) { tag_ = tag; }
  int64_t tag() const { return tag_; }
  // The target is not retained, as in AppKit.
  Ref<NSObject> target() const { return target_.lock(); }
  void set_target(const Ref<NSObject>& target) { target_ = target; }
  NSMenu* menu() const { return menu_; }

 private:
  friend class NSMenu;
  bool separator_ = false;
  int64_t tag_ = 0;
  WeakRef<NSObject> target_;
  NSMenu* menu_ = nullptr;
};

class NSMenu : public NSObject {
 public:
  static Ref<NSMenu> create(std::string_view title);
  NSMenu();
  ~NSMenu() override;

  std::string title;
  // With automatic enabling (the default), `update` decides each item's `enabled`: an item with
  // an action is enabled while its target (or, without one, the first responder along the chain
  // that answers the action) takes it and, when the target validates, says yes; an item with a
  // submenu is enabled; any other item is not. Without it, `enabled` is what the code set.
  bool autoenables_items = true;
  double minimum_width = 0;

  // `update`: enables the items as above. Runs before the menu pops up and before it looks for
  // a key equivalent.
  void update();

  void add_item(const Ref<NSMenuItem>& item);
  const std::vector<Ref<NSMenuItem>>& items() const { return items_; }
  NSMenuItem* item_with_title(std::string_view title) const;
  NSMenuItem* item_with_tag(int64_t tag) const;

  // `popUpMenuPositioningItem:atLocation:inView:`: runs the menu as a modal session answered by
  // the modal script; a chosen item sends its action (to its target, or along the responder
  // chain) with the item as sender. True when an item was chosen.
  bool pop_up_menu_positioning_item(NSMenuItem* item, NSPoint location, NSView* view);
  // The same for a right click on `view`.
  bool pop_up_context_menu(const NSEvent& event, NSView* view);
  // Where and over which view the menu was last popped up, and the item it opens with
  // highlighted (the positioning item).
  NSPoint popup_location;
  NSView* popup_view = nullptr;
  NSMenuItem* popup_item = nullptr;

  // `performKeyEquivalent:`: the first enabled item, here or in a submenu, whose key equivalent
  // and modifiers match the key press sends its action. An upper-case key equivalent asks for
  // Shift. True when an item took the key (a disabled item takes none).
  bool perform_key_equivalent(const NSEvent& event);
  // The item `perform_key_equivalent` would choose for the key press; none when no item takes it.
  NSMenuItem* item_for_key_equivalent(const NSEvent& event);

 private:
  bool choose(NSMenuItem* item);
  std::vector<Ref<NSMenuItem>> items_;
};

}  // namespace orbitnest::appkit
