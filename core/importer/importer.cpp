/*
 * Finds another browser's profile data, reads it and merges it into the bookmark and history
 * stores. import_from_source picks the usual folder and import_from_directory sends it to the
 * Safari or the Chromium path; Chrome and Arc share the latter. Bookmarks are parsed from files,
 * while history goes through query_sqlite_temp, which copies the database, runs sqlite3 on the
 * copy and reads its JSON output. File access goes through OtherBrowserFiles, which asks the test
 * hook in ImportTools before the system. Failures become notes and an access_blocked flag, so one
 * unreadable file does not stop the remaining ones.
 */
#include "core/importer/importer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "core/cdp/utf8_lossy.h"
#include "core/persistence/bookmark_store.h"
#include "core/persistence/history_store.h"
#include "core/persistence/url_helpers.h"
#include "platform/base/text.h"
#include "platform/files/read_file.h"
#include "platform/json/json.h"
#include "platform/plist/plist.h"
#include "platform/user_dirs/user_dirs.h"

namespace orbitnest::importer {
namespace {

namespace fs = std::filesystem;

// Permission bits give EACCES, while macOS privacy protection typically gives EPERM; both mean the
// user may have to grant access.
bool is_refusal(int errno_value) { return errno_value == EACCES || errno_value == EPERM; }

std::string system_text(int errno_value) { return system_error(errno_value).message(); }

// The other browser's files, touched only through here so that refusals can be simulated.
class OtherBrowserFiles {
 public:
  // Only a reference is kept, so the tools must outlive this object.
  explicit OtherBrowserFiles(const ImportTools& tools) : tools_(tools) {}

  // Answers the simulated errno, or 0 when no hook is set, in which case the real system call that
  // follows decides.
  int refusal(const fs::path& path, ImportTools::Access access) const {
    return tools_.access_error_for_testing ? tools_.access_error_for_testing(path, access) : 0;
  }

  // Whether the path's metadata can be read.
  bool exists(const fs::path& path) const {
    struct stat info {};
    return refusal(path, ImportTools::Access::Examine) == 0 && ::stat(path.c_str(), &info) == 0;
  }

  // Follows symbolic links, as stat does, so a link to a profile folder counts as a folder.
  bool is_directory(const fs::path& path) const {
    struct stat info {};
    return refusal(path, ImportTools::Access::Examine) == 0 && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  // A simulated refusal is returned in the same form as a real one, so callers need only look at
  // errno_value through FileRead's own questions.
  files::FileRead read(const fs::path& path) const {
    if (const int refused = refusal(path, ImportTools::Access::Open)) return files::FileRead{.errno_value = refused};
    return files::read_file_bytes(path);
  }

  struct Listing {
    std::vector<std::string> names;
    int errno_value = 0;  // 0: listed
  };

  Listing list(const fs::path& folder) const {
    Listing listing;
    if ((listing.errno_value = refusal(folder, ImportTools::Access::Open)) != 0) return listing;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      listing.errno_value = errno;
      return listing;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") listing.names.emplace_back(name);
    }
    ::closedir(dir);
    return listing;
  }

  // Copies a file to a new private file (mode 0600: it holds the user's history); 0 or errno.
  int copy_private(const fs::path& from, const fs::path& to) const {
    // The source is opened before the target is touched, so an unreadable source leaves nothing
    // behind at the target path.
    if (const int refused = refusal(from, ImportTools::Access::Open)) return refused;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    ::unlink(to.c_str());
    // The unlink above clears a leftover of the same name. O_EXCL then makes the open fail if
    // something has appeared there since, instead of writing into a file this call did not create.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      // Saved first because the close that follows may overwrite errno.
      const int saved = errno;
      ::close(in);
      return saved;
    }
    int failure = 0;
    std::vector<char> buffer(1 << 20);
    while (failure == 0) {
      const ssize_t got = ::read(in, buffer.data(), buffer.size());
      // A read interrupted by a signal has moved no data and is simply repeated.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failure = errno;
      if (got <= 0) break;
      // A write may take fewer bytes than asked. If 1000 bytes were read and the first write takes
      // 600, done becomes 600 and the next write offers the remaining 400.
      for (ssize_t done = 0; done < got && failure == 0;) {
        const ssize_t wrote = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) failure = errno;
        else done += wrote;
      }
    }
    ::close(in);
    // A delayed write error may show up only at close, so it counts as a failed copy unless an
    // earlier error is already recorded.
    if (::close(out) != 0 && failure == 0) failure = errno;
    // A partial copy is removed, so a nonzero answer means the caller has nothing to delete.
    if (failure != 0) ::unlink(to.c_str());
    return failure;
  }

 private:
  const ImportTools& tools_;
};

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// With nothing imported and access refused, the message names the privacy protection alone and
// leaves the note out. In the other cases the counts come first and the note, if there is one,
// follows in parentheses.
std::string summary_message(std::size_t bookmarks, std::size_t history, std::string_view name,
                            const std::optional<std::string>& note, bool blocked) {
  if (bookmarks == 0 && history == 0 && blocked) return fmt::format("{} data is protected by macOS App Privacy.", name);
  std::string message = fmt::format("Imported {} bookmarks and {} history items from {}", bookmarks, history, name);
  if (note) message += fmt::format(" ({})", *note);
  return message;
}

// Bookmarks and history are handled independently: a failure in one adds a note and the other is
// still imported.
ImportSummary import_safari(const fs::path& folder, persistence::BookmarkStore& bookmarks,
                            persistence::HistoryStore& history, const ImportTools& tools) {
  const OtherBrowserFiles files(tools);
  ImportSummary summary{.source = ImportSource::Safari};
  std::vector<std::string> notes;

  const fs::path plist_path = folder / "Bookmarks.plist";
  const bool has_bookmarks = files.exists(plist_path);
  if (has_bookmarks) {
    // There are three outcomes: the converter could not be run, it ran and reported failure, or
    // its standard output holds the JSON.
    auto converted = tools.convert_plist(plist_path);
    if (!converted.has_value()) {
      notes.push_back(fmt::format("plutil error: {}", converted.error().message()));
    } else if (!converted->succeeded()) {
      const std::string error = cdp::utf8_lossy(converted->stderr_text);
      const std::string lower = text::to_ascii_lower(error);
      // The converter reports a refusal only as text, so the reason is searched for there.
      // Lowering the case first lets both "Operation not permitted" and "Permission denied" match.
      if (lower.find("not permitted") != std::string::npos || lower.find("denied") != std::string::npos)
        summary.access_blocked = true;
      notes.push_back(fmt::format("Bookmarks permission restricted ({})", text::trim(error)));
    } else {
      summary.bookmarks_added =
          merge_imported_bookmarks(bookmarks, parse_safari_bookmarks_json(converted->stdout_text));
    }
  }

  const fs::path history_path = folder / "History.db";
  const bool has_history = files.exists(history_path);
  if (has_history) {
    SqliteQueryResult result = query_sqlite_temp(history_path, kSafariHistoryQuery, "Safari", tools);
    if (result.error) notes.push_back(*result.error);
    summary.access_blocked |= result.access_blocked;
    // Rows are filled only after all of the query's error returns, so after an error this merges
    // an empty list and adds 0.
    summary.history_added = merge_imported_history(history, result.rows);
  }

  // exists cannot tell a missing file from one whose metadata is refused. When neither file can be
  // seen, this is treated as refused access so that the caller can ask for the folder.
  if (!has_bookmarks && !has_history) {
    notes.push_back("Safari data not accessible (grant Full Disk Access for orbitnest if needed)");
    summary.access_blocked = true;
  }

  if (notes.empty()) {
    summary.message = fmt::format("Imported {} bookmarks and {} history items from Safari", summary.bookmarks_added,
                                  summary.history_added);
  } else {
    std::string joined;
    // Joins the notes with "; " between them, none before the first.
    for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
    summary.message = fmt::format("Safari import: {} bookmarks, {} history ({})", summary.bookmarks_added,
                                  summary.history_added, joined);
  }
  return summary;
}

// "Default" first, then the other names in byte order.
bool profile_order(const std::string& a, const std::string& b) {
  if ((a == "Default") != (b == "Default")) return a == "Default";
  return a < b;
}

ImportSummary import_chromium(ImportSource source, const fs::path& folder, persistence::BookmarkStore& bookmarks,
                              persistence::HistoryStore& history, const ImportTools& tools) {
  const OtherBrowserFiles files(tools);
  const std::string_view name = display_name(source);
  ImportSummary summary{.source = source};

  // 1. The profile folders.
  std::vector<fs::path> profiles;
  // The folder may be a single profile or the parent of several. Either data file directly inside
  // makes it a profile, and its subfolders are then not searched.
  if (files.exists(folder / "Bookmarks") || files.exists(folder / "History")) {
    profiles.push_back(folder);
  } else {
    const auto listing = files.list(folder);
    if (listing.errno_value != 0) {
      summary.message = fmt::format("Could not open {}: {}", folder.string(), system_text(listing.errno_value));
      summary.access_blocked = is_refusal(listing.errno_value);
      return summary;
    }
    // (sort key, real name): a name that is not UTF-8 sorts as the empty name.
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const auto& entry : listing.names) {
      const fs::path path = folder / entry;
      if (!files.is_directory(path)) continue;
      // Folders with the usual profile names are taken even when they are empty; one with another
      // name must hold at least one of the two files. This keeps out the many other folders that
      // sit beside the profiles.
      const bool profile_name = entry == "Default" || entry.starts_with("Profile ");
      if (profile_name || files.exists(path / "Bookmarks") || files.exists(path / "History"))
        keyed.emplace_back(text::is_valid_utf8(entry) ? entry : std::string(), entry);
    }
    // Names that are not UTF-8 share the empty key, and the stable sort keeps them in listing
    // order. The real name travels along because the key cannot be used to build their path.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return profile_order(a.first, b.first); });
    for (const auto& [key, real] : keyed) profiles.push_back(folder / real);
    if (profiles.empty() && files.is_directory(folder / "Default")) profiles.push_back(folder / "Default");
    if (profiles.empty()) {
      summary.message = fmt::format("No Bookmarks or History found inside {}", folder.string());
      return summary;
    }
  }

  // 2-3. Bookmarks of every profile, and Arc's sidebar.
  std::optional<std::string> note;
  // Items of all profiles are gathered before one merge. Since "Default" comes first in a listed
  // folder, its title and folder win when another profile has the same address.
  std::vector<ImportedBookmark> items;
  for (const auto& profile : profiles) {
    const files::FileRead read = files.read(profile / "Bookmarks");
    // A profile without a bookmarks file is normal and leaves no note.
    if (read.missing()) continue;
    if (read.access_refused()) {
      summary.access_blocked = true;
      // Only the first problem is kept as the note; later ones still set access_blocked where it
      // applies.
      if (!note) note = fmt::format("macOS blocked direct access to {} Bookmarks", name);
      continue;
    }
    if (!read.ok() || !text::is_valid_utf8(read.bytes)) {
      if (!note)
        note = fmt::format("Bookmarks error: {}",
                           read.ok() ? std::string("the file is not UTF-8 text") : system_text(read.errno_value));
      continue;
    }
    auto parsed = parse_chromium_bookmarks_json(read.bytes, name);
    items.insert(items.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
  }
  if (source == ImportSource::Arc) {
    // The sidebar file is looked for in the folder and then one level up, which for the default
    // location "Arc/User Data" is "Arc". The first readable UTF-8 file ends the search, even if it
    // yields no tabs.
    for (const fs::path& candidate : {folder / "StorableSidebar.json", folder.parent_path() / "StorableSidebar.json"}) {
      const files::FileRead read = files.read(candidate);
      if (!read.ok() || !text::is_valid_utf8(read.bytes)) continue;
      auto parsed = parse_arc_sidebar_tabs_json(read.bytes);
      items.insert(items.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
      break;
    }
  }
  // 4.
  summary.bookmarks_added = merge_imported_bookmarks(bookmarks, items);

  // 5. History of every profile.
  for (const auto& profile : profiles) {
    const fs::path database = profile / "History";
    if (!files.exists(database)) continue;
    SqliteQueryResult result = query_sqlite_temp(database, kChromiumHistoryQuery, name, tools);
    if (result.error && !note) note = *result.error;
    summary.access_blocked |= result.access_blocked;
    // The merge reads the store's entries anew for each profile, so addresses already there after
    // an earlier profile are skipped.
    summary.history_added += merge_imported_history(history, result.rows);
  }

  // 6.
  summary.message = summary_message(summary.bookmarks_added, summary.history_added, name, note, summary.access_blocked);
  return summary;
}

// A clock set before 1970 gives a negative count, which the cast would turn into a huge number; 0
// is used instead.
std::uint64_t now_unix_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

}  // namespace

ImportTools::ImportTools() : convert_plist(&plist::convert_file_to_json) {}

std::string_view display_name(ImportSource source) {
  switch (source) {
    case ImportSource::Chrome:
      return "Chrome";
    case ImportSource::Arc:
      return "Arc";
    case ImportSource::Safari:
      return "Safari";
  }
  // Reached only by a value that matches no enumerator.
  return "Chrome";
}

std::optional<ImportSource> import_source_from_tag(std::int64_t tag) {
  // The bounds mirror the enumerator values 0 to 2 and must be checked before the cast, which
  // checks nothing. A new source needs a higher bound here.
  if (tag < 0 || tag > 2) return std::nullopt;
  return static_cast<ImportSource>(tag);
}

// For Chrome and Arc this is the parent of the profile folders, not a profile itself, so
// import_chromium normally has to list it.
std::optional<fs::path> default_profile_dir(ImportSource source) {
  const auto home = user_dirs::home_dir();
  if (!home) return std::nullopt;
  switch (source) {
    case ImportSource::Chrome:
      return *home / "Library/Application Support/Google/Chrome";
    case ImportSource::Arc:
      return *home / "Library/Application Support/Arc/User Data";
    case ImportSource::Safari:
      return *home / "Library/Safari";
  }
  return std::nullopt;
}

ImportSummary import_from_source(ImportSource source, persistence::BookmarkStore& bookmarks,
                                 persistence::HistoryStore& history, const ImportTools& tools) {
  const auto folder = default_profile_dir(source);
  if (!folder) return ImportSummary{.message = "Could not locate home directory.", .source = source};
  return import_from_directory(source, *folder, bookmarks, history, tools);
}

ImportSummary import_from_directory(ImportSource source, const fs::path& folder, persistence::BookmarkStore& bookmarks,
                                    persistence::HistoryStore& history, const ImportTools& tools) {
  if (!OtherBrowserFiles(tools).exists(folder))
    return ImportSummary{.message = fmt::format("No {} profile found at {}", display_name(source), folder.string()),
                         .source = source};
  if (source == ImportSource::Safari) return import_safari(folder, bookmarks, history, tools);
  return import_chromium(source, folder, bookmarks, history, tools);
}

std::optional<fs::path> copy_sqlite_companion(const fs::path& database, const fs::path& temp_copy,
                                              std::string_view suffix, const ImportTools& tools) {
  const OtherBrowserFiles files(tools);
  fs::path from = database;
  // Appends to the file name without a separator: "History" becomes "History-wal". SQLite finds
  // these files by the database's own name, so the copy's companion must be named after the copy
  // in the same way.
  from += suffix;
  if (!files.exists(from)) return std::nullopt;
  fs::path to = temp_copy;
  to += suffix;
  // A failed copy is answered like a missing companion, and the query then runs without it.
  if (files.copy_private(from, to) != 0) return std::nullopt;
  return to;
}

// The order matters: the database copy must exist before its companions and the tool are of use,
// and the copies are deleted before the output is examined. Rows and error exclude each other in
// the result.
SqliteQueryResult query_sqlite_temp(const fs::path& database, std::string_view query, std::string_view display_name,
                                    const ImportTools& tools) {
  const OtherBrowserFiles files(tools);
  SqliteQueryResult result;
  const fs::path temp_dir = tools.temp_dir.empty() ? fs::temp_directory_path() : tools.temp_dir;
  // The time in nanoseconds gives successive queries different file names.
  const fs::path copy = temp_dir / fmt::format("ob_import_{}.sqlite", now_unix_ns());

  // 1.
  if (const int failure = files.copy_private(database, copy); failure != 0) {
    if (is_refusal(failure)) {
      result.error = fmt::format("macOS blocked direct access to {} data", display_name);
      result.access_blocked = true;
    } else {
      result.error = fmt::format("Could not read database {}: {}", database.string(), system_text(failure));
    }
    return result;
  }
  // 2.
  std::vector<fs::path> companions;
  for (std::string_view suffix : {"-wal", "-shm"})
    if (auto companion = copy_sqlite_companion(database, copy, suffix, tools)) companions.push_back(*companion);
  // 3.
  auto output = process::run_process(tools.sqlite3_path, {"-readonly", "-json", copy.string(), std::string(query)});
  // 4.
  ::unlink(copy.c_str());
  // Deleting here, before the tool's result is looked at, spares each of the returns below its own
  // cleanup.
  for (const auto& companion : companions) ::unlink(companion.c_str());

  // 5.
  if (!output.has_value()) {
    result.error = fmt::format("sqlite3 failed: {}", output.error().message());
    return result;
  }
  if (!output->succeeded()) {
    result.error = fmt::format("sqlite3 query failed: {}", text::trim(cdp::utf8_lossy(output->stderr_text)));
    return result;
  }
  const std::string stdout_text = cdp::utf8_lossy(output->stdout_text);
  // sqlite3 prints nothing at all, not an empty array, when no row matches. That is an empty
  // history rather than an error, and the strict parser would reject it.
  if (text::trim(stdout_text).empty()) return result;
  auto value = json::parse_strict(text::trim(stdout_text));
  if (!value.has_value() || !value->is_array()) {
    result.error = fmt::format("invalid sqlite3 JSON: {}",
                               value.has_value() ? std::string("not an array") : value.error().message());
    return result;
  }
  // 6.
  for (const auto& element : *value) {
    if (!element.is_object()) continue;
    const auto url = element.find("url");
    // A row without a text address is dropped, while a null or missing title only becomes empty.
    if (url == element.end() || !url->is_string()) continue;
    const auto title = element.find("title");
    result.rows.push_back({url->get<std::string>(),
                           title != element.end() && title->is_string() ? title->get<std::string>() : std::string()});
  }
  return result;
}

std::size_t merge_imported_bookmarks(persistence::BookmarkStore& store, const std::vector<ImportedBookmark>& items) {
  std::size_t added = 0;
  for (const auto& item : items) {
    const std::string url = trimmed(item.url);
    // The store is asked again for each item, so an address added earlier in this same loop is
    // found as well. An empty address skips the lookup and is left to add_with_folder, whose
    // answer decides whether it counts.
    if (!url.empty() && store.is_bookmarked(url)) continue;
    if (store.add_with_folder(item.url, item.title, item.folder)) ++added;
  }
  return added;
}

std::size_t merge_imported_history(persistence::HistoryStore& store, const std::vector<HistoryRow>& rows) {
  std::set<std::string, std::less<>> known;
  // This snapshot is not extended in the loop, so repeated addresses among the rows each record a
  // visit. If A and B are new, rows A, B, A give three visits and the answer 3.
  for (const auto& entry : store.entries) known.insert(entry.url);
  std::size_t added = 0;
  // Both history queries return the newest row first, so walking backwards records the most recent
  // visit last.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (!persistence::is_trackable_url(row->url) || known.contains(row->url)) continue;
    store.record_visit(row->url, row->title);
    ++added;
  }
  return added;
}

}  // namespace orbitnest::importer
