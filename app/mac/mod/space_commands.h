#pragma once

// Space switching, the space menu and space editing: creating, renaming, customising, isolating
// and deleting the spaces of a browser window. Each acts on the target window (the active
// window, else the one with the smallest id) and does nothing with no window open. Main thread
// only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "core/state/browser_store.h"
#include "platform/appkit/foundation.h"

namespace orbitnest::appkit {
class NSMenu;
class NSView;
}  // namespace orbitnest::appkit

namespace orbitnest::mac {

class ObActionTarget;
struct BrowserUi;

// The accent colours and icons the space menu offers, in menu order.
struct SpaceAccentChoice {
  std::string_view title;
  std::uint32_t color;
};
inline constexpr SpaceAccentChoice kSpaceAccentChoices[] = {
    {"Copper", 0xF2A477}, {"Sky Blue", 0x60A5FA}, {"Emerald", 0x34D399},
    {"Amber", 0xF59E0B},  {"Violet", 0xA78BFA},   {"Rose", 0xF472B6}};
struct SpaceIconChoice {
  std::string_view title;
  std::string_view symbol;
};
inline constexpr SpaceIconChoice kSpaceIconChoices[] = {
    {"Person", "person.fill"},    {"Briefcase", "briefcase.fill"}, {"Book", "book.closed.fill"},
    {"Terminal", "terminal.fill"}, {"Folder", "folder.fill"},      {"Globe", "globe"},
    {"Star", "star.fill"},        {"Bolt", "bolt.fill"}};

// Makes the space active, wakes and shows its active tab (and split-pane tab), or opens a
// new-tab page in it when it has none.
void switch_space(std::uint64_t space_id);
// The space at that position; nothing past the last one.
void switch_space_by_index(std::size_t index);
// Builds the "Spaces" menu and pops it up under the anchor (none: the space button of the
// sidebar, or of the top tab bar while that layout shows no sidebar).
void open_space_switcher_menu(appkit::NSView* anchor);

// What the "Spaces" menu shows: built from the window's spaces, read while it is held.
struct SpaceMenuRow {
  std::uint64_t id = 0;
  std::string name;
  std::size_t tab_count = 0;
  bool isolated = false;
};
struct SpaceMenuModel {
  std::vector<SpaceMenuRow> rows;
  std::uint64_t active_space_id = 0;
  std::string active_name = "Personal";
  std::uint32_t active_accent = state::kDefaultAccentColor;
  bool active_isolated = false;
  std::string active_icon = "folder.fill";
  std::optional<bool> active_shield;
  std::string active_user_agent;
};
SpaceMenuModel space_menu_model(const state::BrowserStore& store);
appkit::Ref<appkit::NSMenu> build_space_menu(const SpaceMenuModel& model,
                                             const appkit::Ref<ObActionTarget>& target,
                                             double anchor_width);

// The sidebar's inline space editor.
void start_add_space();
void start_rename_space(std::uint64_t space_id);
void commit_space_editor();
void cancel_space_editor();

// Changes the active space: each given part replaces its own (a zero accent and a blank icon
// are ignored, a blank user agent clears the override), then the overrides reach the request
// path and the session is saved.
void customize_active_space(std::optional<std::uint32_t> accent,
                            std::optional<std::string_view> icon, state::ShieldChoice shield,
                            std::optional<std::string_view> user_agent);
// The menu's tag conventions: an accent colour (low 32 bits; 0 does nothing), an icon position
// 0 to 7 (anything else does nothing), a shield policy (1 on, 2 off, anything else inherit).
void set_space_accent(std::int64_t color);
void set_space_icon(std::int64_t icon_index);
void set_space_shield(std::int64_t policy);
// Asks for the active space's user-agent override in a text dialog.
void ask_space_user_agent();

// Flips the space's cookie isolation. The tabs of the space that have engine browsers get new
// ones in the context the space now uses (its own, or the shared profile), so no page keeps the
// cookies of the profile it was made in; turning isolation off removes the space's stored
// cookies and cache.
void toggle_space_isolated(std::uint64_t space_id);
// Deletes the space after asking when it has tabs: its tabs are recorded as closed tabs and an
// isolated space's stored cookies and cache go. Its live pages are asked to close first and may
// ask before they unload: the space goes once they have all closed, and stays, with the tabs
// still in it, when one of them chooses to stay. The window's only space is never deleted, nor
// the last one that is not being deleted.
void delete_space(std::uint64_t space_id);

// With the window's state held, after a page of the window closed or stayed: removes the spaces
// being deleted whose asked pages have all closed. The returned work (none when nothing was
// removed) closes what they left and shows the active space once the state is released.
std::function<void()> finish_agreed_space_deletions(BrowserUi& ui);

}  // namespace orbitnest::mac
