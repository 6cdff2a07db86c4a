/*
 * Keeps the list of watched pages and decides whether a new look at a page counts as a change.
 * add_or_update sets a baseline of hash and excerpt, and apply_check_result compares later checks
 * with it, moving the baseline forward whenever the hash differs. These methods change only the
 * entries in memory, so a caller must call save() to keep the result. The JSON functions map
 * entries to and from the stored file.
 */
#include "core/monitor/page_monitor_store.h"

#include <algorithm>

#include "core/monitor/change_summary.h"
#include "core/monitor/page_snapshot.h"
#include "core/persistence/entries_json.h"
#include "core/persistence/entry_ids.h"
#include "core/persistence/json_store.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::monitor {

// The keys must match those written by to_json below; a field handled in only one of the two is
// lost over a save and load.
Result<void> read_json(const json::Value& value, PageMonitorEntry& entry) {
  json::ObjectReader reader(value);
  reader.required("id", entry.id)
      .required("url", entry.url)
      .required("title", entry.title)
      .required("last_checked_ms", entry.last_checked_ms)
      .required("last_hash", entry.last_hash)
      .required("last_excerpt", entry.last_excerpt)
      .optional("changed", entry.changed)
      .optional("change_summary", entry.change_summary)
      .optional("interval_minutes", entry.interval_minutes);
  return reader.result();
}

json::Value to_json(const PageMonitorEntry& entry) {
  json::Value value = json::Value::object();
  value["id"] = entry.id;
  value["url"] = entry.url;
  value["title"] = entry.title;
  value["last_checked_ms"] = entry.last_checked_ms;
  value["last_hash"] = entry.last_hash;
  value["last_excerpt"] = entry.last_excerpt;
  value["changed"] = entry.changed;
  value["change_summary"] = entry.change_summary;
  value["interval_minutes"] = entry.interval_minutes;
  return value;
}

Result<void> read_json(const json::Value& value, PageMonitorStore& store) {
  return persistence::read_entries_object(value, store.entries);
}

json::Value to_json(const PageMonitorStore& store) { return persistence::entries_object_to_json(store.entries); }

namespace {
constexpr std::string_view kFileName = "monitors.json";
}  // namespace

// When loading yields no value, the caller gets an empty store and no error.
PageMonitorStore PageMonitorStore::load() {
  return persistence::load_json_named<PageMonitorStore>(kFileName).value_or(PageMonitorStore{});
}

Result<void> PageMonitorStore::save() const { return persistence::save_json_named(kFileName, *this); }

// For an address already watched, the id and the stored title stay as they are and `title` is not
// used. The text becomes the new baseline, and any earlier change mark is cleared.
std::optional<std::string> PageMonitorStore::add_or_update(std::string_view url,
                                                           std::string_view title,
                                                           std::string_view text) {
  const std::string address(text::trim(url));
  if (address.empty()) return std::nullopt;
  // Taken once, so the time inside a new id and the entry's last check time agree.
  const std::uint64_t now = state::now_unix_ms();
  const std::string hash = compute_text_hash(text);
  const std::string excerpt(text::first_chars(text, kExcerptChars));

  for (auto& entry : entries) {
    if (entry.url != address) continue;
    entry.last_checked_ms = now;
    entry.last_hash = hash;
    entry.last_excerpt = excerpt;
    entry.changed = false;
    entry.change_summary.clear();
    return entry.id;
  }
  PageMonitorEntry entry;
  entry.id = persistence::unused_entry_id("mon_", now, entries);
  entry.url = address;
  const std::string_view trimmed_title = text::trim(title);
  // A blank title falls back to the address, so a new entry always has something to show.
  entry.title = trimmed_title.empty() ? address : std::string(trimmed_title);
  entry.last_checked_ms = now;
  entry.last_hash = hash;
  entry.last_excerpt = excerpt;
  entry.change_summary = "Baseline captured";
  // Inserting at the front keeps the list newest first. It moves the other entries, so references
  // into `entries` do not survive this call.
  entries.insert(entries.begin(), entry);
  return entry.id;
}

// `hash` must be compute_text_hash of the same `text`, because add_or_update stores that hash for
// the baseline. False means either an unknown id or an unchanged page.
bool PageMonitorStore::apply_check_result(std::string_view id, std::string_view title,
                                          std::string_view text, std::string_view hash) {
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
  if (found == entries.end()) return false;
  PageMonitorEntry& entry = *found;
  entry.last_checked_ms = state::now_unix_ms();
  // A check that brings no title leaves the known one in place.
  if (const std::string_view trimmed = text::trim(title); !trimmed.empty()) entry.title = trimmed;
  if (hash != entry.last_hash) {
    entry.changed = true;
    // The summary has to be made before last_excerpt is replaced, or the new text would be
    // compared with itself.
    entry.change_summary = summarize_text_diff(entry.last_excerpt, text);
    entry.last_hash = hash;
    entry.last_excerpt = text::first_chars(text, kExcerptChars);
    return true;
  }
  // `changed` is left alone here, so a change found by an earlier check stays marked until
  // add_or_update sets a new baseline. Only the summary text is replaced.
  entry.change_summary = "No change detected";
  return false;
}

// False when no entry had this id.
bool PageMonitorStore::remove(std::string_view id) {
  return std::erase_if(entries, [&](const PageMonitorEntry& e) { return e.id == id; }) > 0;
}

}  // namespace orbitnest::monitor
