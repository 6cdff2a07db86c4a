/*
 * Keeps named sets of tabs, the last one stored in front, and carries them to and from JSON.
 * Store, preset and tab each have their own to_json and read_json, and the outer to_json forms
 * call the inner ones. Storing and finding share one rule for names: outer blanks are trimmed and
 * ASCII case is ignored. Changes stay in memory until a save is called.
 */
#include "core/persistence/session_preset_store.h"

#include <algorithm>

#include "core/persistence/json_store.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

constexpr std::string_view kFileName = "session_presets.json";

json::Value optional_index(const std::optional<std::uint64_t>& index) {
  // A missing index is written as null, so both index keys are present in each saved preset.
  return index ? json::Value(*index) : json::Value(nullptr);
}

}  // namespace

json::Value to_json(const SessionPresetTab& tab) {
  return json::Value{{"url", tab.url}, {"title", tab.title}, {"pinned", tab.pinned}};
}

json::Value to_json(const SessionPreset& preset) {
  json::Value tabs = json::Value::array();
  for (const auto& tab : preset.tabs) tabs.push_back(to_json(tab));
  json::Value object = json::Value::object();
  object["name"] = preset.name;
  object["created_ms"] = preset.created_ms;
  object["tabs"] = std::move(tabs);
  object["active_tab_index"] = optional_index(preset.active_tab_index);
  object["split_tab_index"] = optional_index(preset.split_tab_index);
  return object;
}

json::Value to_json(const SessionPresetStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& preset : store.entries) entries.push_back(to_json(preset));
  return json::Value{{"entries", std::move(entries)}};
}

Result<void> read_json(const json::Value& value, SessionPresetTab& out) {
  json::ObjectReader reader(value);
  reader.required("url", out.url).required("title", out.title).optional("pinned", out.pinned);
  return reader.result();
}

Result<void> read_json(const json::Value& value, SessionPreset& out) {
  json::ObjectReader reader(value);
  // A preset lacking its name, creation time or tabs does not read, while one without the two
  // indexes does.
  reader.required("name", out.name)
      .required("created_ms", out.created_ms)
      .required("tabs", out.tabs)
      .optional("active_tab_index", out.active_tab_index)
      .optional("split_tab_index", out.split_tab_index);
  return reader.result();
}

Result<void> read_json(const json::Value& value, SessionPresetStore& out) {
  json::ObjectReader reader(value);
  reader.optional("entries", out.entries);
  return reader.result();
}

SessionPresetStore SessionPresetStore::load() {
  return load_json_named<SessionPresetStore>(kFileName).value_or(SessionPresetStore{});
}

SessionPresetStore SessionPresetStore::load_from(const std::filesystem::path& path) {
  return load_json_from<SessionPresetStore>(path).value_or(SessionPresetStore{});
}

Result<void> SessionPresetStore::save() const { return save_json_named(kFileName, *this); }
Result<void> SessionPresetStore::save_to(const std::filesystem::path& path) const { return save_json_atomic(path, *this); }

bool SessionPresetStore::upsert(SessionPreset preset) {
  const std::string name(text::trim(preset.name));
  // Refusing comes before the erase below, so a blank name or an empty tab list leaves the stored
  // presets as they were.
  if (name.empty() || preset.tabs.empty()) return false;
  preset.name = name;
  // Erasing must come before the insert, or the new preset would match its own name and go too.
  // Storing "work" replaces "Work" and moves it to the front.
  std::erase_if(entries, [&](const SessionPreset& p) { return text::equals_ignore_ascii_case(p.name, name); });
  entries.insert(entries.begin(), std::move(preset));
  return true;
}

const SessionPreset* SessionPresetStore::find(std::string_view name) const {
  const std::string_view trimmed = text::trim(name);
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const SessionPreset& p) { return text::equals_ignore_ascii_case(p.name, trimmed); });
  // The pointer leads into entries, so a later upsert or remove_at can leave it dangling or on
  // another preset; copy what must last.
  return found == entries.end() ? nullptr : &*found;
}

std::optional<SessionPreset> SessionPresetStore::remove_at(std::size_t position) {
  // This covers the empty store as well, where position 0 is already past the end.
  if (position >= entries.size()) return std::nullopt;
  // The preset is moved out before its slot is erased. Later ones then shift down: after removing
  // position 1 of three, the former position 2 is 1, so positions taken earlier no longer hold.
  SessionPreset removed = std::move(entries[position]);
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
  return removed;
}

}  // namespace orbitnest::persistence
