#pragma once

// The reading list: saved articles, newest first, in "reading_list.json", each with a Markdown
// and an HTML copy in the folder "reading_list_archive" of the data folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::reading_list {

struct ReadingListEntry {
  std::string id;  // "rl_{first save ms}_{count before + 1}", counting on past ids
                   // in use; kept when the address is saved again
  std::string url;
  std::string title;
  std::string domain;
  std::string excerpt;  // at most 180 characters
  std::uint64_t saved_ms = 0;
  bool read = false;
  std::string markdown_file;  // id + ".md" inside the archive folder; empty: no copy
  std::string html_file;      // id + ".html"; empty: no copy
};

struct ReadingListStore {
  std::vector<ReadingListEntry> entries;  // newest first

  // The list in "reading_list.json". A list that loads, or one never saved (no file), also
  // clears the archive folder of the copies no entry names (remove_unnamed_copies_in_dir); a
  // list that is there but does not load removes nothing.
  static ReadingListStore load();
  Result<void> save() const;
  static std::optional<std::filesystem::path> archive_dir();

  // Writes both copies into the archive folder, records the entry and saves the list.
  Result<ReadingListEntry> save_article(std::string_view url, std::string_view title,
                                        std::string_view excerpt, std::string_view markdown,
                                        bool dark);
  // The same into `folder`, without saving the list.
  Result<ReadingListEntry> save_article_in_dir(const std::filesystem::path& folder,
                                               std::string_view url, std::string_view title,
                                               std::string_view excerpt, std::string_view markdown,
                                               bool dark);

  // Removes from `folder` the copies of entries that are not in the list: files named as a
  // copy ("rl_{digits}_{digits}" and ".md", ".html", or ".json.tmp" for one being written) whose
  // id no entry has, last written more than ten minutes ago (another instance may be between
  // writing its copies and saving its list). A process ended between the two leaves such copies,
  // and no later save takes their id again. Gives how many went.
  std::size_t remove_unnamed_copies_in_dir(const std::filesystem::path& folder) const;

  std::optional<bool> toggle_read(std::string_view id);

  // Removes the entry and deletes its two copies (only from `folder`, when one is given).
  bool remove(std::string_view id);
  bool remove_in_dir(const std::optional<std::filesystem::path>& folder, std::string_view id);

  // "file://" and the path of the entry's offline page, when that page exists.
  static std::optional<std::string> archive_html_url(const ReadingListEntry& entry);
  static std::optional<std::string> archive_html_url_in_dir(const std::filesystem::path& folder,
                                                            const ReadingListEntry& entry);
};

// Whether `name` is a copy's file name this store makes for `entry` (its id, of the form
// "rl_{digits}_{digits}", followed by ".md" or ".html"). The list file may come from a sync
// folder or a backup, so only such names are ever opened or deleted.
bool is_own_copy_name(const ReadingListEntry& entry, std::string_view name);

}  // namespace orbitnest::reading_list
