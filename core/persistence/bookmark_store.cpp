/*
 * Keeps bookmarks in one vector, newest first, and looks them up by trimmed address with a linear
 * search. Adding, toggling and editing share the same rules: an untrackable address is not stored,
 * and a blank title is replaced by the address. The changes stay in memory until save() or
 * save_to() is called. Loading gives an empty store when no usable file is there, and the JSON
 * functions map the list to an "entries" array.
 */
#include "core/persistence/bookmark_store.h"

#include <algorithm>
#include <set>

#include "core/persistence/json_store.h"
#include "core/persistence/url_helpers.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

constexpr std::string_view kFileName = "bookmarks.json";

}  // namespace

json::Value to_json(const BookmarkEntry& entry) {
  return json::Value{{"url", entry.url}, {"title", entry.title}, {"created_ms", entry.created_ms}, {"folder", entry.folder}};
}

json::Value to_json(const BookmarkStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  return json::Value{{"entries", std::move(entries)}};
}

Result<void> read_json(const json::Value& value, BookmarkEntry& out) {
  json::ObjectReader reader(value);
  reader.required("url", out.url)
      .required("title", out.title)
      .required("created_ms", out.created_ms)
      .optional("folder", out.folder);
  return reader.result();
}

Result<void> read_json(const json::Value& value, BookmarkStore& out) {
  json::ObjectReader reader(value);
  reader.optional("entries", out.entries);
  return reader.result();
}

BookmarkStore BookmarkStore::load() { return load_json_named<BookmarkStore>(kFileName).value_or(BookmarkStore{}); }

BookmarkStore BookmarkStore::load_from(const std::filesystem::path& path) {
  return load_json_from<BookmarkStore>(path).value_or(BookmarkStore{});
}

Result<void> BookmarkStore::save() const { return save_json_named(kFileName, *this); }
Result<void> BookmarkStore::save_to(const std::filesystem::path& path) const { return save_json_atomic(path, *this); }

namespace {

// Returns end() when nothing matches. Pass the address already trimmed, since the comparison is
// exact. Inserting into or erasing from the vector invalidates the iterator.
auto first_with_url(std::vector<BookmarkEntry>& entries, std::string_view url) {
  return std::find_if(entries.begin(), entries.end(), [&](const BookmarkEntry& e) { return e.url == url; });
}

}  // namespace

bool BookmarkStore::add_with_folder(std::string_view address, std::string_view title, std::string_view folder) {
  const std::string_view url = text::trim(address);
  if (!is_trackable_url(url)) return false;
  const std::string_view trimmed_title = text::trim(title).empty() ? url : text::trim(title);
  const std::string_view trimmed_folder = text::trim(folder);
  // A known address keeps its position and creation time. A blank folder leaves the old one in
  // place, so adding "Work" and then adding again without a folder still gives "Work". The answer
  // is true for an update too.
  if (auto found = first_with_url(entries, url); found != entries.end()) {
    found->title = trimmed_title;
    if (!trimmed_folder.empty()) found->folder = trimmed_folder;
    return true;
  }
  entries.insert(entries.begin(), {std::string(url), std::string(trimmed_title), state::now_unix_ms(),
                                   std::string(trimmed_folder)});
  return true;
}

bool BookmarkStore::toggle(std::string_view address, std::string_view title) {
  const std::string_view url = text::trim(address);
  // Removal comes before the trackable check, so a stored address can be toggled off even if it
  // would not be accepted as a new one.
  if (auto found = first_with_url(entries, url); found != entries.end()) {
    entries.erase(found);
    return false;
  }
  if (!is_trackable_url(url)) return false;
  const std::string_view trimmed_title = text::trim(title).empty() ? url : text::trim(title);
  entries.insert(entries.begin(), {std::string(url), std::string(trimmed_title), state::now_unix_ms(), ""});
  return true;
}

bool BookmarkStore::update_bookmark(std::string_view old_address, std::string_view title,
                                    std::string_view new_address, std::string_view folder) {
  const std::string_view new_url = text::trim(new_address);
  // Both checks come before the first assignment, so a false answer means that nothing has
  // changed.
  if (!is_trackable_url(new_url)) return false;
  const std::string_view trimmed_title = text::trim(title).empty() ? new_url : text::trim(title);
  auto found = first_with_url(entries, text::trim(old_address));
  if (found == entries.end()) return false;
  found->url = new_url;
  found->title = trimmed_title;
  // Unlike add_with_folder(), a blank folder is stored here and moves the bookmark to top level.
  // Position and creation time are kept.
  found->folder = text::trim(folder);
  return true;
}

bool BookmarkStore::set_folder(std::string_view address, std::string_view folder) {
  auto found = first_with_url(entries, text::trim(address));
  if (found == entries.end()) return false;
  // A blank name takes the bookmark out of its folder.
  found->folder = text::trim(folder);
  return true;
}

bool BookmarkStore::remove_url(std::string_view address) {
  const std::string_view url = text::trim(address);
  // Removes each bookmark with this address, where toggle() erases just the first match.
  // Duplicates read from a file therefore go together.
  return std::erase_if(entries, [&](const BookmarkEntry& e) { return e.url == url; }) > 0;
}

bool BookmarkStore::is_bookmarked(std::string_view address) const {
  const std::string_view url = text::trim(address);
  if (url.empty()) return false;
  return std::any_of(entries.begin(), entries.end(), [&](const BookmarkEntry& e) { return e.url == url; });
}

std::vector<std::string> BookmarkStore::folders() const {
  // The set both sorts the names and drops repeats. Trimming first makes " Work" and "Work" one
  // folder, and export_netscape_html() relies on getting the trimmed form.
  std::set<std::string> names;
  for (const auto& entry : entries) {
    const std::string_view folder = text::trim(entry.folder);
    if (!folder.empty()) names.emplace(folder);
  }
  return {names.begin(), names.end()};
}

}  // namespace orbitnest::persistence
