#pragma once

// Imports bookmarks and recent history of Chrome, Arc or Safari on the same machine into the
// browser's own stores. Reads the other browser's files directly (never writes there): the
// "Bookmarks" JSON files, Arc's sidebar file, Safari's property-list bookmarks (converted to
// JSON) and the SQLite history databases, queried through the sqlite3 tool on a temporary
// copy. When the system refuses access, the summary says so, so the caller can ask the user to
// pick the folder (which grants access) or open the privacy settings.
//
// Synchronous; the caller's thread waits for the tools. Every problem ends up as text in the
// summary's message; whatever was read before it is still merged.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/importer/bookmark_formats.h"
#include "platform/base/result.h"
#include "platform/process/run_process.h"

namespace orbitnest::persistence {
struct BookmarkStore;
struct HistoryStore;
}  // namespace orbitnest::persistence

namespace orbitnest::importer {

enum class ImportSource : std::uint8_t { Chrome = 0, Arc = 1, Safari = 2 };

// "Chrome", "Arc", "Safari".
std::string_view display_name(ImportSource source);
// The source of a control's tag: 0 Chrome, 1 Arc, 2 Safari; none otherwise.
std::optional<ImportSource> import_source_from_tag(std::int64_t tag);

// The privacy settings page where the user grants full disk access.
inline constexpr std::string_view kFullDiskAccessSettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";

// The source's usual profile folder under the home folder; none without a home folder.
std::optional<std::filesystem::path> default_profile_dir(ImportSource source);

struct ImportSummary {
  std::string message;
  std::size_t bookmarks_added = 0;
  std::size_t history_added = 0;
  // The system refused access to some of the data.
  bool access_blocked = false;
  ImportSource source = ImportSource::Chrome;

  // Nothing came in because access was refused: time to ask the user for the folder.
  bool blocked_with_nothing_added() const { return access_blocked && bookmarks_added == 0 && history_added == 0; }
};

struct HistoryRow {
  std::string url;
  std::string title;

  friend bool operator==(const HistoryRow&, const HistoryRow&) = default;
};

// The outside tools the importer runs, in one place so they can be replaced.
struct ImportTools {
  std::string sqlite3_path = "/usr/bin/sqlite3";
  // Turns a property-list file into JSON the way "plutil -convert json -o - <file>" does.
  std::function<Result<process::ProcessOutput>(const std::filesystem::path&)> convert_plist;
  // Where the temporary database copies go; empty: the system's temporary folder.
  std::filesystem::path temp_dir;
  // The errno the system gives for examining (metadata) or opening (reading, listing) this path
  // of the other browser's data, 0 when it allows it. Unset: ask the file system. Tests use it
  // for the refusals of a privacy-protected folder, which permission bits cannot produce for a
  // superuser.
  enum class Access { Examine, Open };
  std::function<int(const std::filesystem::path&, Access)> access_error_for_testing;

  ImportTools();
};

ImportSummary import_from_source(ImportSource source, persistence::BookmarkStore& bookmarks,
                                 persistence::HistoryStore& history, const ImportTools& tools = {});
ImportSummary import_from_directory(ImportSource source, const std::filesystem::path& folder,
                                    persistence::BookmarkStore& bookmarks, persistence::HistoryStore& history,
                                    const ImportTools& tools = {});

struct SqliteQueryResult {
  std::vector<HistoryRow> rows;
  // Set when the query failed.
  std::optional<std::string> error;
  bool access_blocked = false;
};

// Runs the query on a temporary copy of the database (with its "-wal" and "-shm" companions,
// so changes not yet checkpointed are seen) and reads the rows that have a "url" text. The
// copies are always deleted.
SqliteQueryResult query_sqlite_temp(const std::filesystem::path& database, std::string_view query,
                                    std::string_view display_name, const ImportTools& tools = {});
// Copies "<database><suffix>", when it exists, to "<temp_copy><suffix>"; the copy's path, or
// none when there was nothing to copy or copying failed.
std::optional<std::filesystem::path> copy_sqlite_companion(const std::filesystem::path& database,
                                                           const std::filesystem::path& temp_copy,
                                                           std::string_view suffix, const ImportTools& tools = {});

// Adds the bookmarks whose address is not bookmarked yet (the first of repeated addresses
// wins); answers how many were added.
std::size_t merge_imported_bookmarks(persistence::BookmarkStore& store, const std::vector<ImportedBookmark>& items);
// Records a visit, oldest row first, for each trackable row whose address was not in the
// history before the merge; answers how many visits were recorded.
std::size_t merge_imported_history(persistence::HistoryStore& store, const std::vector<HistoryRow>& rows);

inline constexpr std::string_view kChromiumHistoryQuery =
    "SELECT url, title FROM urls ORDER BY last_visit_time DESC LIMIT 400";
inline constexpr std::string_view kSafariHistoryQuery =
    "SELECT hi.url AS url, COALESCE(hv.title, '') AS title FROM history_items hi JOIN history_visits hv ON "
    "hv.history_item = hi.id ORDER BY hv.visit_time DESC LIMIT 400";

}  // namespace orbitnest::importer
