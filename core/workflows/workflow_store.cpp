/*
 * Keeps a list of named prompts in memory and moves it to and from a JSON file. Loading goes
 * through the read_json overloads and then a fallback that puts the starters in place of a missing
 * or empty list. Adding builds an id from the slug of the name plus a number, and removal goes by
 * that id. Changes touch only the entries in memory until a save writes them out through the
 * to_json overloads.
 */
#include "core/workflows/workflow_store.h"

#include <algorithm>
#include <fmt/format.h>

#include "core/persistence/json_store.h"
#include "platform/base/text.h"

namespace orbitnest::workflows {
namespace {

WorkflowStore starters_if_empty(std::optional<WorkflowStore> store) {
  // An empty list counts as no file, so a user who removes every workflow and saves gets the
  // starters back at the next load.
  if (!store || store->entries.empty()) return WorkflowStore::starter_defaults();
  // The move is spelled out because returning part of a parameter would otherwise copy the whole
  // list.
  return std::move(*store);
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

WorkflowStore WorkflowStore::starter_defaults() {
  using agent::AgentMode;
  // These ids lack the "wf_" prefix that add puts on its own, so the two kinds cannot collide.
  return WorkflowStore{{
      {"summarize_page", "Summarize Page", "Summarize the key points of this page in 5 concise bullets.",
       AgentMode::Ask, true},
      {"extract_table_csv", "Extract Table to CSV",
       "Extract any tables or structured listings on this page as clean CSV.", AgentMode::Ask, true},
      {"compare_open_tabs", "Compare Open Tabs",
       "Compare the open tabs in this Space, highlighting similarities, differences, and key takeaways.",
       AgentMode::MultiTab, true},
  }};
}

WorkflowStore WorkflowStore::load() {
  return starters_if_empty(persistence::load_json_named<WorkflowStore>(kFileName));
}

WorkflowStore WorkflowStore::load_from(const std::filesystem::path& path) {
  return starters_if_empty(persistence::load_json_from<WorkflowStore>(path));
}

Result<void> WorkflowStore::save() const { return persistence::save_json_named(kFileName, *this); }

Result<void> WorkflowStore::save_to(const std::filesystem::path& path) const {
  return persistence::save_json_atomic(path, *this);
}

std::optional<std::string> WorkflowStore::add(std::string_view name, std::string_view prompt,
                                               agent::AgentMode mode) {
  const auto trimmed_name = text::trim(name);
  const auto trimmed_prompt = text::trim(prompt);
  if (trimmed_name.empty() || trimmed_prompt.empty()) return std::nullopt;

  // The number is the count before adding plus one; after a removal that number can name an
  // existing entry, and a later removal by id would then take both. Skip numbers in use.
  const std::string slug = workflow_slug(trimmed_name);
  // With the three starters and ids ending in 4 and 5, removing the first of those leaves four
  // entries; the next add tries 5, and if the slug is the same finds it taken and uses 6.
  std::size_t number = entries.size() + 1;
  std::string id;
  do {
    id = fmt::format("wf_{}_{}", slug, number++);
  } while (std::any_of(entries.begin(), entries.end(), [&](const WorkflowEntry& e) { return e.id == id; }));

  entries.push_back({id, std::string(trimmed_name), std::string(trimmed_prompt), mode, false});
  return id;
}

bool WorkflowStore::remove(std::string_view id) {
  return std::erase_if(entries, [id](const WorkflowEntry& e) { return e.id == id; }) > 0;
}

std::string workflow_slug(std::string_view name) {
  std::string slug;
  for (std::size_t i = 0; i < name.size();) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for ASCII without this
    // cast.
    const auto c = static_cast<unsigned char>(name[i]);
    // One "_" per character, however many bytes it takes.
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (length == 1 && is_ascii_alphanumeric(name[i])) {
      slug += (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    } else {
      slug += '_';
    }
    // The cap stops a multi-byte character cut off at the end of the name from carrying the index
    // past it.
    i += std::min(length, name.size() - i);
  }
  const auto first = slug.find_first_not_of('_');
  // A name without ASCII letters or digits ends here; add still makes an id from it, such as
  // "wf__4".
  if (first == std::string::npos) return "";
  const auto last = slug.find_last_not_of('_');
  return slug.substr(first, last - first + 1);
}

Result<void> read_json(const json::Value& value, WorkflowEntry& entry) {
  json::ObjectReader reader(value);
  std::string mode;
  reader.required("id", entry.id).required("name", entry.name).required("prompt", entry.prompt)
      .required("mode", mode).optional("builtin", entry.builtin);
  // The mode is looked up only once the fields have read, so an earlier error is not followed by a
  // misleading one about the mode.
  if (reader.ok()) {
    auto parsed = agent::agent_mode_from_name(mode);
    if (!parsed) {
      reader.fail(Error(fmt::format("field \"mode\": unknown variant `{}`, expected one of `act`, `ask`, `multi_tab`", mode)));
    } else {
      entry.mode = *parsed;
    }
  }
  return reader.result();
}

Result<void> read_json(const json::Value& value, WorkflowStore& store) {
  json::ObjectReader reader(value);
  reader.optional("entries", store.entries);
  return reader.result();
}

json::Value to_json(const WorkflowEntry& entry) {
  json::Value value = json::Value::object();
  value["id"] = entry.id;
  value["name"] = entry.name;
  value["prompt"] = entry.prompt;
  // Stored as a name that agent_mode_from_name must recognise, or the entry fails to read back.
  value["mode"] = agent::agent_mode_name(entry.mode);
  value["builtin"] = entry.builtin;
  return value;
}

json::Value to_json(const WorkflowStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  json::Value value = json::Value::object();
  value["entries"] = std::move(entries);
  return value;
}

}  // namespace orbitnest::workflows
