#pragma once

// The command palette's model: one ranked list of saved workflows, session presets, the
// built-in browser commands, the open tabs of every window and the acting window's spaces.
// It draws and runs nothing; everything here is a pure function of its arguments.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orbitnest::state {
struct Space;
struct TabMeta;
}  // namespace orbitnest::state
namespace orbitnest::workflows {
struct WorkflowEntry;
}
namespace orbitnest::persistence {
struct SessionPreset;
}

namespace orbitnest::commands {

inline constexpr std::size_t kBuiltinCommandCount = 49;

// What choosing a row does.
struct SwitchToTab {
  std::uint64_t window_id = 0;
  std::uint64_t space_id = 0;
  std::uint64_t tab_id = 0;
  friend bool operator==(const SwitchToTab&, const SwitchToTab&) = default;
};
struct SwitchSpace {
  std::uint64_t space_id = 0;
  friend bool operator==(const SwitchSpace&, const SwitchSpace&) = default;
};
struct RunWorkflow {
  std::string workflow_id;
  friend bool operator==(const RunWorkflow&, const RunWorkflow&) = default;
};
struct OpenPreset {
  std::string preset_name;
  friend bool operator==(const OpenPreset&, const OpenPreset&) = default;
};
// A built-in command by its code (0 to 48); the codes are fixed, whatever the row order.
struct Builtin {
  std::uint8_t code = 0;
  friend bool operator==(const Builtin&, const Builtin&) = default;
};
using PaletteAction = std::variant<SwitchToTab, SwitchSpace, RunWorkflow, OpenPreset, Builtin>;

struct PaletteItem {
  std::string title;     // searched
  std::string subtitle;  // searched
  std::string shortcut;  // shown only, never searched; may be empty
  std::string icon;      // SF Symbols name
  PaletteAction action;

  friend bool operator==(const PaletteItem&, const PaletteItem&) = default;
};

// One open tab offered to the palette. Borrows the tab record, which must outlive it.
struct PaletteTabRef {
  // Empty with one window open; "This Window", "Win {n}" or "Private {n}" otherwise.
  std::string window_label;
  std::string space_name;
  const state::TabMeta* tab = nullptr;  // never null
  std::uint64_t window_id = 0;
  std::uint64_t space_id = 0;
};

// The 49 built-in commands in their fixed row order (the order ties are ranked in).
std::vector<PaletteItem> builtin_commands();

// How well a candidate matches: none, or 10 (empty query), 120 (the title starts with the
// query), 90 (the title contains it), 70 (every word is in the title) or 40 (some word only in
// the subtitle). `query` must already be trimmed and ASCII-lower-cased.
std::optional<std::int32_t> match_score(std::string_view query, std::string_view title,
                                        std::string_view subtitle);

// At most `limit` rows for the typed text, best first; equal scores keep the collection order
// (workflows, presets, built-ins, tabs, spaces). Text starting with "@tabs " (or "@tabs"
// alone) searches the tabs only.
std::vector<PaletteItem> build_and_filter_palette_full(
    std::string_view query, std::span<const PaletteTabRef> tabs,
    std::span<const state::Space> spaces, std::span<const workflows::WorkflowEntry> workflows,
    std::span<const persistence::SessionPreset> presets, std::size_t limit);

}  // namespace orbitnest::commands
