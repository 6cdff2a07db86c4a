/*
 * Keeps the archive as one vector, newest first, and converts it to and from JSON. archive() puts
 * a record in front after dropping the older one of the same space and address, while take_by_id()
 * and remove_by_id() take records out again. These methods change memory only, so a change reaches
 * the disk when the caller saves. A load that yields nothing gives an empty store, not an error.
 */
#include "core/persistence/archived_tabs_store.h"

#include <algorithm>
#include <limits>

#include "core/persistence/json_store.h"
#include "core/persistence/url_helpers.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

constexpr std::string_view kFileName = "archived_tabs.json";

}  // namespace

json::Value to_json(const ArchivedTabEntry& entry) {
  return json::Value{{"id", entry.id},   {"space_id", entry.space_id}, {"space_name", entry.space_name},
                     {"url", entry.url}, {"title", entry.title},       {"archived_ms", entry.archived_ms}};
}

json::Value to_json(const ArchivedTabsStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  return json::Value{{"entries", std::move(entries)}};
}

Result<void> read_json(const json::Value& value, ArchivedTabEntry& out) {
  json::ObjectReader reader(value);
  reader.required("id", out.id)
      .required("space_id", out.space_id)
      .required("space_name", out.space_name)
      .required("url", out.url)
      .required("title", out.title)
      .required("archived_ms", out.archived_ms);
  return reader.result();
}

Result<void> read_json(const json::Value& value, ArchivedTabsStore& out) {
  json::ObjectReader reader(value);
  // A file without the list is accepted as an empty archive, whereas the fields of a record are
  // all required.
  reader.optional("entries", out.entries);
  return reader.result();
}

ArchivedTabsStore ArchivedTabsStore::load() {
  return load_json_named<ArchivedTabsStore>(kFileName).value_or(ArchivedTabsStore{});
}

ArchivedTabsStore ArchivedTabsStore::load_from(const std::filesystem::path& path) {
  return load_json_from<ArchivedTabsStore>(path).value_or(ArchivedTabsStore{});
}

Result<void> ArchivedTabsStore::save() const { return save_json_named(kFileName, *this); }
Result<void> ArchivedTabsStore::save_to(const std::filesystem::path& path) const { return save_json_atomic(path, *this); }

std::optional<std::uint64_t> ArchivedTabsStore::archive(std::uint64_t space_id, std::string_view space_name,
                                                        std::string_view address, std::string_view title) {
  const std::string_view url = text::trim(address);
  // Checked before anything is erased, so a refused address leaves the archive as it was.
  if (!is_trackable_url(url)) return std::nullopt;
  // The same address archived from another space is kept; only the pair of space and address is
  // unique.
  std::erase_if(entries, [&](const ArchivedTabEntry& e) { return e.space_id == space_id && e.url == url; });

  // The id comes from the records left after the erase: with ids 7 and 3 the next is 8, and an
  // empty archive starts at 1. The whole list is scanned because its order is by time, not by id.
  std::uint64_t largest = 0;
  for (const auto& entry : entries) largest = std::max(largest, entry.id);
  const std::uint64_t id =
      entries.empty() ? 1 : (largest == std::numeric_limits<std::uint64_t>::max() ? largest : largest + 1);

  const std::string_view trimmed_title = text::trim(title);
  entries.insert(entries.begin(), {id, space_id, std::string(text::trim(space_name)), std::string(url),
                                   std::string(trimmed_title.empty() ? url : trimmed_title), state::now_unix_ms()});
  // New records go in front, so cutting the tail drops the oldest.
  if (entries.size() > kMaxArchivedTabs) entries.resize(kMaxArchivedTabs);
  return id;
}

std::optional<ArchivedTabEntry> ArchivedTabsStore::take_by_id(std::uint64_t id) {
  auto found = std::find_if(entries.begin(), entries.end(), [&](const ArchivedTabEntry& e) { return e.id == id; });
  if (found == entries.end()) return std::nullopt;
  // Moved out before the erase, which destroys the element and invalidates the iterator. The
  // caller then owns the record.
  ArchivedTabEntry taken = std::move(*found);
  entries.erase(found);
  return taken;
}

bool ArchivedTabsStore::remove_by_id(std::uint64_t id) {
  return std::erase_if(entries, [&](const ArchivedTabEntry& e) { return e.id == id; }) > 0;
}

void ArchivedTabsStore::clear() { entries.clear(); }

}  // namespace orbitnest::persistence
