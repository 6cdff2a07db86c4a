/*
 * Builds the palette's list: the typed text is normalized, every source offers its rows to a
 * Collector, and the Collector scores, filters, sorts and cuts them. A row's rank is its match
 * score plus a bonus for its source, and equal ranks keep the order of offering, so the sequence
 * of the loops in build_and_filter_palette_full is part of the result. Text with the "@tabs"
 * prefix skips every source but the tabs.
 */
#include <algorithm>
#include <string>

#include "core/agent/agent_mode.h"
#include "core/commands/palette.h"
#include "core/monitor/words.h"
#include "core/persistence/session_preset_store.h"
#include "core/state/browser_store.h"
#include "core/workflows/workflow_store.h"
#include "platform/base/text.h"

namespace orbitnest::commands {
namespace {

// Written in lower case because it is compared with the lower-cased query.
constexpr std::string_view kTabSearchPrefix = "@tabs";

// Bonuses by source, added to the match score.
constexpr std::int32_t kWorkflowBonus = 8;
// With an empty query every row scores 10 and the bonuses alone decide: presets 16, built-ins 15,
// workflows 14, tabs and spaces 10.
constexpr std::int32_t kWorkflowBonusEmptyQuery = 4;
constexpr std::int32_t kPresetBonus = 6;
constexpr std::int32_t kBuiltinBonus = 5;
// Every row of a tab search gets this bonus, so it raises their scores without changing their
// order.
constexpr std::int32_t kTabSearchBonus = 20;

bool is_blank(std::string_view text) { return text::trim(text).empty(); }

std::string_view workflow_mode_label(agent::AgentMode mode) {
  switch (mode) {
    case agent::AgentMode::Act: return "Act";
    case agent::AgentMode::Ask: return "Ask";
    case agent::AgentMode::MultiTab: return "Space";
  }
  return "Ask";
}

struct Candidate {
  std::int32_t score;
  PaletteItem item;
};

// Keeps only a view of the query, so the string behind it must outlive the collector.
class Collector {
 public:
  explicit Collector(std::string_view query) : query_(query) {}

  void offer(PaletteItem item, std::int32_t bonus) {
    // The match is computed before the item is moved. The bonuses of a mixed list are below 20,
    // the smallest gap between the match levels of a non-empty query, so they order rows within a
    // level: a workflow at 70 + 8 stays below a tab at 90.
    if (auto score = match_score(query_, item.title, item.subtitle))
      kept_.push_back({*score + bonus, std::move(item)});
  }

  // Callable only on an expiring collector, because it moves the items out. The sort must be
  // stable to keep the order of offering among equals.
  std::vector<PaletteItem> best(std::size_t limit) && {
    std::stable_sort(kept_.begin(), kept_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<PaletteItem> rows;
    for (auto& candidate : kept_) {
      if (rows.size() == limit) break;
      rows.push_back(std::move(candidate.item));
    }
    return rows;
  }

 private:
  std::string_view query_;
  std::vector<Candidate> kept_;
};

}  // namespace

std::optional<std::int32_t> match_score(std::string_view query, std::string_view title,
                                        std::string_view subtitle) {
  if (query.empty()) return 10;
  const std::string lower_title = text::to_ascii_lower(title);
  const std::string lower_subtitle = text::to_ascii_lower(subtitle);
  const auto words = monitor::split_words(query);
  if (words.empty()) return 10;
  bool all_in_title = true;
  for (std::string_view word : words) {
    const bool in_title = lower_title.find(word) != std::string::npos;
    // One word found in neither text rejects the candidate, however well the others match.
    if (!in_title && lower_subtitle.find(word) == std::string::npos) return std::nullopt;
    all_in_title = all_in_title && in_title;
  }
  // Tested from strongest to weakest. For the title "New Tab", "new t" gives 120, "tab" gives 90
  // and "tab new" gives 70, since the words are there but not the phrase. "print file" gives 40
  // for "Print Page..." with the subtitle "File".
  if (lower_title.starts_with(query)) return 120;
  if (lower_title.find(query) != std::string::npos) return 90;
  if (all_in_title) return 70;
  return 40;
}

std::vector<PaletteItem> build_and_filter_palette_full(
    std::string_view raw_query, std::span<const PaletteTabRef> tabs,
    std::span<const state::Space> spaces, std::span<const workflows::WorkflowEntry> workflows,
    std::span<const persistence::SessionPreset> presets, std::size_t limit) {
  if (limit == 0) return {};
  const std::string query = text::to_ascii_lower(text::trim(raw_query));

  // The prefix must stand alone or be followed by a space, so "@tabsx" is an ordinary search.
  const bool tab_search =
      query == kTabSearchPrefix ||
      (query.starts_with(kTabSearchPrefix) && query.size() > kTabSearchPrefix.size() &&
       query[kTabSearchPrefix.size()] == ' ');
  // A view into `query`, which therefore has to stay alive and unchanged until the rows are
  // collected.
  const std::string_view words =
      tab_search ? text::trim(std::string_view(query).substr(kTabSearchPrefix.size()))
                 : std::string_view(query);

  Collector collector(words);
  if (!tab_search) {
    const std::int32_t workflow_bonus = query.empty() ? kWorkflowBonusEmptyQuery : kWorkflowBonus;
    for (const auto& workflow : workflows) {
      collector.offer({workflow.name,
                       "Workflow (" + std::string(workflow_mode_label(workflow.mode)) + ")", "",
                       "bolt.horizontal", RunWorkflow{workflow.id}},
                      workflow_bonus);
    }
    for (const auto& preset : presets) {
      std::string subtitle = std::to_string(preset.tabs.size()) + " tabs";
      if (preset.split_tab_index) subtitle += " | Split";
      collector.offer({"Open Preset: " + preset.name, std::move(subtitle), "",
                       "square.stack.3d.up", OpenPreset{preset.name}},
                      kPresetBonus);
    }
    for (auto& item : builtin_commands()) collector.offer(std::move(item), kBuiltinBonus);
  }

  for (const auto& ref : tabs) {
    const state::TabMeta& tab = *ref.tab;
    // An untitled tab is searched under the title it is shown with.
    std::string title = is_blank(tab.title) ? std::string(state::kNewTabTitle) : tab.title;
    std::string subtitle = is_blank(ref.window_label)
                               ? ref.space_name + " | " + tab.url
                               : ref.window_label + " | " + ref.space_name + " | " + tab.url;
    // The address is part of the subtitle, so a tab can be found by it, at the lowest match level.
    collector.offer({std::move(title), std::move(subtitle), "", "globe",
                     SwitchToTab{ref.window_id, ref.space_id, tab.id}},
                    tab_search ? kTabSearchBonus : 0);
  }

  if (!tab_search) {
    for (std::size_t i = 0; i < spaces.size(); ++i) {
      const state::Space& space = spaces[i];
      // Only the first nine spaces show a shortcut: index 0 gives "Ctrl+1", index 8 "Ctrl+9".
      collector.offer({"Switch Space: " + space.name, std::to_string(space.tab_ids.size()) + " tabs",
                       i < 9 ? "Ctrl+" + std::to_string(i + 1) : std::string(), "square.stack",
                       SwitchSpace{space.id}},
                      0);
    }
  }
  return std::move(collector).best(limit);
}

}  // namespace orbitnest::commands
