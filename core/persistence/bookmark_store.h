#pragma once

// The user's bookmarks (address, title, creation time, one level of folders), newest first,
// in bookmarks.json of the data folder; written to and read from bookmark files in the
// Netscape bookmark file format. Each window holds its own copy.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::persistence {

struct BookmarkEntry {
  // Trimmed; compared byte for byte.
  std::string url;
  std::string title;
  std::uint64_t created_ms = 0;
  // Empty: top level.
  std::string folder;

  friend bool operator==(const BookmarkEntry&, const BookmarkEntry&) = default;
};

struct BookmarkStore {
  // New bookmarks go to position 0.
  std::vector<BookmarkEntry> entries;

  // Never fail: a missing or unusable file gives no bookmarks.
  static BookmarkStore load();
  static BookmarkStore load_from(const std::filesystem::path& path);
  Result<void> save() const;
  Result<void> save_to(const std::filesystem::path& path) const;

  // Every text argument is trimmed first. Changes act on the first bookmark of an address.

  // Adds a trackable address, or updates the title (and a non-empty folder) of its bookmark.
  bool add_with_folder(std::string_view address, std::string_view title, std::string_view folder);
  // True when a bookmark was added; false when one was removed or the address was refused.
  bool toggle(std::string_view address, std::string_view title);
  bool update_bookmark(std::string_view old_address, std::string_view title, std::string_view new_address,
                       std::string_view folder);
  bool set_folder(std::string_view address, std::string_view folder);
  bool remove_url(std::string_view address);
  bool is_bookmarked(std::string_view address) const;
  // The folder names in use, each once, in byte order.
  std::vector<std::string> folders() const;

  // A bookmark file: loose bookmarks first, then one heading per folder.
  std::string export_netscape_html() const;
  // Adds every link of a bookmark file with its title and innermost named folder; answers how
  // many bookmarks are new. Bytes that are not UTF-8 are read as U+FFFD.
  std::size_t import_netscape_html(std::string_view html);
};

json::Value to_json(const BookmarkEntry& entry);
json::Value to_json(const BookmarkStore& store);
Result<void> read_json(const json::Value& value, BookmarkEntry& out);
Result<void> read_json(const json::Value& value, BookmarkStore& out);

}  // namespace orbitnest::persistence
