#include "core/state/session_snapshot.h"

#include <algorithm>

#include "core/newtab/newtab.h"
#include "core/persistence/json_store.h"
#include "core/state/browser_store.h"
#include "core/state/tab_ids.h"
#include "platform/base/text.h"

namespace orbitnest::state {
namespace {

constexpr std::string_view kSessionFileName = "session.json";

json::Value optional_to_json(const auto& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

json::Value list_to_json(const auto& items) {
  json::Value array = json::Value::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return array;
}

// Ids at or above the popup range never come from the id counter: a file that holds one was
// damaged or written by something else, and taking it would collide with popup windows.
bool is_valid_saved_id(std::uint64_t id) { return id < kPopupIdBase; }

std::string icon_for_name(std::string_view name) {
  const std::string lowered = text::to_ascii_lower(text::trim(name));
  if (lowered == "personal") return "person.fill";
  if (lowered == "work") return "briefcase.fill";
  if (lowered == "research") return "book.closed.fill";
  return "folder.fill";
}

}  // namespace

json::Value to_json(const PersistedTab& tab) {
  return json::Value{{"url", tab.url}, {"title", tab.title}, {"pinned", tab.pinned},
                     {"group_id", optional_to_json(tab.group_id)}};
}

json::Value to_json(const PersistedTabGroup& group) {
  return json::Value{{"id", group.id}, {"name", group.name}, {"color_hex", group.color_hex},
                     {"collapsed", group.collapsed}};
}

json::Value to_json(const PersistedSpace& space) {
  json::Value object = json::Value::object();
  object["id"] = space.id;
  object["name"] = space.name;
  object["tabs"] = list_to_json(space.tabs);
  object["active_tab_index"] = optional_to_json(space.active_tab_index);
  object["isolated"] = space.isolated;
  if (!space.storage_key.empty())
    object["storage_key"] = space.storage_key;
  object["tab_groups"] = list_to_json(space.tab_groups);
  object["accent_hex"] = space.accent_hex;
  object["icon_symbol"] = space.icon_symbol;
  object["shield_enabled"] = optional_to_json(space.shield_enabled);
  object["user_agent_override"] = space.user_agent_override;
  return object;
}

json::Value to_json(const SessionSnapshot& snapshot) {
  json::Value object = json::Value::object();
  object["spaces"] = list_to_json(snapshot.spaces);
  object["active_space_id"] = snapshot.active_space_id;
  object["sidebar_open"] = snapshot.sidebar_open;
  object["bookmarks_bar_open"] = snapshot.bookmarks_bar_open;
  return object;
}

Result<void> read_json(const json::Value& value, PersistedTab& out) {
  json::ObjectReader reader(value);
  reader.required("url", out.url).required("title", out.title).optional("pinned", out.pinned).optional("group_id", out.group_id);
  return reader.result();
}

Result<void> read_json(const json::Value& value, PersistedTabGroup& out) {
  json::ObjectReader reader(value);
  reader.required("id", out.id)
      .required("name", out.name)
      .required("color_hex", out.color_hex)
      .optional("collapsed", out.collapsed);
  return reader.result();
}

Result<void> read_json(const json::Value& value, PersistedSpace& out) {
  json::ObjectReader reader(value);
  reader.required("id", out.id)
      .required("name", out.name)
      .optional("tabs", out.tabs)
      .optional("active_tab_index", out.active_tab_index)
      .optional("isolated", out.isolated)
      .optional("storage_key", out.storage_key)
      .optional("tab_groups", out.tab_groups)
      .optional("accent_hex", out.accent_hex)
      .optional("icon_symbol", out.icon_symbol)
      .optional("shield_enabled", out.shield_enabled)
      .optional("user_agent_override", out.user_agent_override);
  return reader.result();
}

Result<void> read_json(const json::Value& value, SessionSnapshot& out) {
  json::ObjectReader reader(value);
  reader.required("spaces", out.spaces)
      .required("active_space_id", out.active_space_id)
      .optional("sidebar_open", out.sidebar_open)
      .optional("bookmarks_bar_open", out.bookmarks_bar_open);
  return reader.result();
}

std::optional<SessionSnapshot> SessionSnapshot::load() { return persistence::load_json_named<SessionSnapshot>(kSessionFileName); }

std::optional<SessionSnapshot> SessionSnapshot::load_from(const std::filesystem::path& path) {
  return persistence::load_json_from<SessionSnapshot>(path);
}

Result<void> SessionSnapshot::save() const { return persistence::save_json_named(kSessionFileName, *this); }

Result<void> SessionSnapshot::save_to(const std::filesystem::path& path) const {
  return persistence::save_json_atomic(path, *this);
}

SessionSnapshot BrowserStore::to_session_snapshot() const {
  SessionSnapshot snapshot;
  for (const Space& space : spaces) {
    PersistedSpace saved;
    saved.id = space.id;
    saved.name = space.name;
    saved.isolated = space.isolated;
    saved.storage_key = space.storage_key;
    saved.accent_hex = space.accent_color;
    saved.icon_symbol = space.icon_symbol;
    saved.shield_enabled = space.shield_enabled;
    saved.user_agent_override = space.user_agent_override;
    for (std::uint64_t id : space.tab_ids) {
      if (const TabMeta* record = tab(id))
        saved.tabs.push_back({record->url, record->title, record->pinned, record->group_id});
    }
    if (space.active_tab_id) {
      auto at = std::find(space.tab_ids.begin(), space.tab_ids.end(), *space.active_tab_id);
      if (at != space.tab_ids.end()) saved.active_tab_index = static_cast<std::uint64_t>(at - space.tab_ids.begin());
    }
    for (const TabGroup& group : space.tab_groups)
      saved.tab_groups.push_back({group.id, group.name, group.color, group.collapsed});
    snapshot.spaces.push_back(std::move(saved));
  }
  snapshot.active_space_id = active_space_id;
  snapshot.sidebar_open = sidebar_open;
  snapshot.bookmarks_bar_open = bookmarks_bar_open;
  return snapshot;
}

BrowserStore BrowserStore::from_session_snapshot(SessionSnapshot snapshot) {
  if (snapshot.spaces.empty()) return BrowserStore{};

  std::uint64_t largest = 9;
  for (const PersistedSpace& saved : snapshot.spaces) {
    if (is_valid_saved_id(saved.id)) largest = std::max(largest, saved.id);
    for (const PersistedTabGroup& group : saved.tab_groups)
      if (is_valid_saved_id(group.id)) largest = std::max(largest, group.id);
  }
  raise_global_id_at_least(largest + 1);

  BrowserStore store{NoSpaces{}};
  store.sidebar_open = snapshot.sidebar_open;
  store.bookmarks_bar_open = snapshot.bookmarks_bar_open;

  for (PersistedSpace& saved : snapshot.spaces) {
    const bool taken = store.space(saved.id) != nullptr;
    // Replacement ids come from the shared counter, so they never meet an id that another
    // window, or a later tab of this one, already holds.
    const std::uint64_t space_id = saved.id == 0 || taken || !is_valid_saved_id(saved.id) ? take_global_id() : saved.id;

    Space space;
    space.id = space_id;
    const std::string_view trimmed_name = text::trim(saved.name);
    space.name = trimmed_name.empty() ? "Space " + std::to_string(store.spaces.size() + 1) : std::string(trimmed_name);

    // Group ids out of range are replaced as well; the tabs follow their group.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> group_ids;  // saved -> restored
    for (PersistedTabGroup& group : saved.tab_groups) {
      const std::uint64_t id = is_valid_saved_id(group.id) ? group.id : take_global_id();
      group_ids.emplace_back(group.id, id);
      space.tab_groups.push_back({id, std::move(group.name), group.color_hex == 0 ? kDefaultGroupColor : group.color_hex,
                                  group.collapsed});
    }
    space.accent_color = saved.accent_hex == 0 ? kDefaultAccentColor : saved.accent_hex;
    const std::string_view trimmed_icon = text::trim(saved.icon_symbol);
    space.icon_symbol = trimmed_icon.empty() ? icon_for_name(space.name) : std::string(trimmed_icon);
    space.isolated = saved.isolated;
    space.storage_key = std::move(saved.storage_key);
    space.shield_enabled = saved.shield_enabled;
    space.user_agent_override = std::move(saved.user_agent_override);
    store.spaces.push_back(std::move(space));

    std::optional<std::uint64_t> active_id;
    const auto restore_tab = [&](std::size_t position) {
      PersistedTab& saved_tab = saved.tabs[position];
      const std::string_view trimmed_title = text::trim(saved_tab.title);
      const bool new_tab_title = newtab::is_newtab_uri(saved_tab.url) &&
                                 (trimmed_title.empty() || trimmed_title == "New Tab | orbitnest");
      const std::string title = new_tab_title ? std::string(kNewTabTitle) : saved_tab.title;
      const std::uint64_t id = store.create_tab_with_pin(space_id, saved_tab.url, title, saved_tab.pinned, false);
      TabMeta* record = store.tab_mut(id);
      record->loading = false;
      record->load_progress = 0;
      record->group_id.reset();
      if (!saved_tab.pinned && saved_tab.group_id) {
        for (const auto& [saved_group, restored_group] : group_ids) {
          if (saved_group == *saved_tab.group_id) {
            record->group_id = restored_group;
            break;
          }
        }
      }
      if (saved.active_tab_index == position) active_id = id;
    };
    for (std::size_t i = 0; i < saved.tabs.size(); ++i)
      if (saved.tabs[i].pinned) restore_tab(i);
    for (std::size_t i = 0; i < saved.tabs.size(); ++i)
      if (!saved.tabs[i].pinned) restore_tab(i);

    Space& restored = store.spaces.back();
    restored.active_tab_id = active_id ? active_id
                             : restored.tab_ids.empty() ? std::nullopt
                                                        : std::optional<std::uint64_t>(restored.tab_ids.front());
  }

  store.active_space_id = store.space(snapshot.active_space_id) ? snapshot.active_space_id : store.spaces.front().id;
  return store;
}

}  // namespace orbitnest::state
