/*
 * Keeps one record per visited address in memory and carries the list to and from JSON. A load
 * that yields nothing becomes an empty history. Visits, title changes and removals look records up
 * by trimmed address and touch only the entries in memory, so they reach the disk when a save is
 * called.
 */
#include "core/persistence/history_store.h"

#include <algorithm>
#include <limits>

#include "core/persistence/json_store.h"
#include "core/persistence/url_helpers.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

constexpr std::string_view kFileName = "history.json";

}  // namespace

json::Value to_json(const HistoryEntry& entry) {
  return json::Value{{"url", entry.url}, {"title", entry.title}, {"visit_count", entry.visit_count},
                     {"last_visited_ms", entry.last_visited_ms}};
}

json::Value to_json(const HistoryStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  return json::Value{{"entries", std::move(entries)}};
}

Result<void> read_json(const json::Value& value, HistoryEntry& out) {
  json::ObjectReader reader(value);
  reader.required("url", out.url)
      .required("title", out.title)
      .required("visit_count", out.visit_count)
      .required("last_visited_ms", out.last_visited_ms);
  return reader.result();
}

Result<void> read_json(const json::Value& value, HistoryStore& out) {
  json::ObjectReader reader(value);
  // A file without the key still loads, as an empty history.
  reader.optional("entries", out.entries);
  return reader.result();
}

HistoryStore HistoryStore::load() { return load_json_named<HistoryStore>(kFileName).value_or(HistoryStore{}); }

HistoryStore HistoryStore::load_from(const std::filesystem::path& path) {
  return load_json_from<HistoryStore>(path).value_or(HistoryStore{});
}

Result<void> HistoryStore::save() const { return save_json_named(kFileName, *this); }
Result<void> HistoryStore::save_to(const std::filesystem::path& path) const { return save_json_atomic(path, *this); }

void HistoryStore::record_visit(std::string_view address, std::string_view title) {
  const std::string_view url = text::trim(address);
  if (!is_trackable_url(url)) return;
  const std::uint64_t now = state::now_unix_ms();
  const std::string_view trimmed_title = text::trim(title);

  auto found = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.url == url; });
  if (found != entries.end()) {
    // The count stops at its maximum, since one more would wrap it to 0.
    if (found->visit_count != std::numeric_limits<std::uint64_t>::max()) ++found->visit_count;
    // A clock set back can't make a record older: with 2000 stored and 1500 now, 2000 stays.
    found->last_visited_ms = std::max(found->last_visited_ms, now);
    if (!trimmed_title.empty()) found->title = trimmed_title;
  } else {
    entries.push_back({std::string(url), std::string(trimmed_title.empty() ? url : trimmed_title), 1, now});
  }
  // Sorting has to come before the cut, so that the oldest records are the ones dropped. Records
  // of the same millisecond keep their order, which puts a newly added one behind them.
  std::stable_sort(entries.begin(), entries.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    return a.last_visited_ms > b.last_visited_ms;
  });
  if (entries.size() > kMaxHistoryEntries) entries.resize(kMaxHistoryEntries);
}

void HistoryStore::update_title(std::string_view address, std::string_view title) {
  const std::string_view url = text::trim(address);
  const std::string_view trimmed_title = text::trim(title);
  // A title that comes late neither counts as a visit nor moves the record, as the count, time and
  // order stay untouched.
  if (trimmed_title.empty() || !is_trackable_url(url)) return;
  auto found = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.url == url; });
  if (found != entries.end()) found->title = trimmed_title;
}

bool HistoryStore::remove_url(std::string_view address) {
  const std::string_view url = text::trim(address);
  // A loaded file may hold an address twice, so the whole list is searched, not just up to the
  // first match.
  return std::erase_if(entries, [&](const HistoryEntry& e) { return e.url == url; }) > 0;
}

void HistoryStore::clear() { entries.clear(); }

}  // namespace orbitnest::persistence
