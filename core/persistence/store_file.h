#pragma once

// The file handling under every store of the data folder, without any JSON: where a store file
// lies, how it is read, and how new contents replace it. Stores use it through the templates of
// core/persistence/json_store.h; this header stays light so that any file may include it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::persistence {

// What every store's save answers when there is no data folder.
inline constexpr std::string_view kNoDataFolderMessage = "could not locate user data directory";

// The user's application-data folder joined with "orbitnest"; none when the home folder cannot
// be determined. Nothing is created or checked.
std::optional<std::filesystem::path> data_dir();
// data_dir() joined with `name`.
std::optional<std::filesystem::path> data_file_path(std::string_view name);

// The file a save writes before it renames it over `target`: the target with its extension
// replaced by "json.tmp" ("session.json" -> "session.json.tmp").
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// No store comes near this size; a larger file is not read, and the next save keeps it aside.
inline constexpr std::uint64_t kMaxStoreFileBytes = std::uint64_t{64} << 20;

// Which file lies at a path, and whether it changed: two equal stamps mean the same file with
// the same bytes, as far as a save needs to know.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// What a load found at a store's path.
struct StoreFileRead {
  std::optional<std::string> text;  // the bytes; none when the file is missing or unreadable
  std::optional<FileStamp> stamp;   // the file read (or refused); none when it is missing
  bool oversized = false;           // a plain file too large to be a store: not read
};

// Reads a store file whole. A file that exists but cannot be read (a folder under the name,
// no permission, a read error) or is larger than kMaxStoreFileBytes gives no text and is
// reported through report_store_problem. (The JSON parser rejects text that is not UTF-8.)
StoreFileRead read_store_file(const std::filesystem::path& path);

// A load's verdict on the file it read, so that the next save knows whether the file it
// replaces loaded without reading it again.
void note_store_file_loaded(const std::filesystem::path& path, const FileStamp& stamp, bool loaded);
// After a save: the file now at `path` is the one written, which loads.
void note_store_file_saved(const std::filesystem::path& path);

// What a save does with the file at `path`, from what the last load or save of it saw.
enum class SaveTargetVerdict {
  Replace,    // missing, not a plain file (the rename will say why), or seen to load
  KeepAside,  // seen not to load, or too large to be a store
  Unknown,    // never seen as it is now: the caller loads it once to decide
};
SaveTargetVerdict judge_save_target(const std::filesystem::path& path);

// Where problems met while loading store files go: by default a diagnostic line on standard
// error while ORBITNEST_DEBUG is set. A null reporter restores the default.
using StoreProblemReporter = void (*)(std::string_view message);
void set_store_problem_reporter(StoreProblemReporter reporter);
void report_store_problem(std::string_view message);

// What a save does when the file it is about to replace did not load.
enum class OnUnloadableTarget {
  Replace,    // the target loaded (or is missing): simply replace it
  KeepAside,  // the target exists but did not load: keep it beside the new one first
};

// Replaces `target` with `text` in one step, so readers see the old file or the new one and
// never a part: creates the missing folders (0777 before the creation mask), writes a
// temporary file that is created with mode 0600 and flushed to stable storage, then renames it
// over the target (which therefore has mode 0600), through files::replace_file. With KeepAside,
// the old target is first kept under the name of unloadable_copy_path, so a save never destroys
// a file the user may still recover by hand. A failed save leaves the old target as it was, and
// neither the temporary file nor a kept copy behind.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                               OnUnloadableTarget on_unloadable = OnUnloadableTarget::Replace);

// Where a file that did not load is kept before a save replaces it:
// "history.json" -> "history.json.unreadable-<unix ms>".
std::filesystem::path unloadable_copy_path(const std::filesystem::path& target,
                                           std::uint64_t unix_ms);

// A store file that a load could not use, for the user to be told in a window: which file, and
// where its bytes are now.
struct StoreFileNotice {
  std::filesystem::path path;
  // Damaged: its bytes are not the store (not UTF-8, not one JSON value, not the store's shape,
  // or far too large). Otherwise it could not be read at all.
  bool damaged = true;
  // Where a damaged file was moved; none when it could not be moved (it stays at `path`).
  std::optional<std::filesystem::path> kept_at;
  // The system's reason why it could not be read, or not be moved aside.
  std::string reason;
  friend bool operator==(const StoreFileNotice&, const StoreFileNotice&) = default;
};

// The notice in words, e.g. "bookmarks.json was damaged; the old copy is kept at <path>".
std::string store_file_notice_text(const StoreFileNotice& notice);

// A load met a damaged store file: it is moved aside under the name of unloadable_copy_path
// (never over another file), so the store starts empty, nothing the file held is lost, and the
// next start meets no damage again. The user is told once (take_store_file_notices). Gives
// where the file went; none when it could not be moved, and then the next save keeps it aside.
std::optional<std::filesystem::path> set_damaged_store_file_aside(
    const std::filesystem::path& path);

// The notices of the loads since the last call, oldest first. A file is told of once for each
// state it is found in, however often it is loaded.
std::vector<StoreFileNotice> take_store_file_notices();
// Called (on the loading thread, after the notice is kept) whenever a load makes a notice; none
// stops the calls.
using StoreFileNoticeListener = void (*)();
void set_store_file_notice_listener(StoreFileNoticeListener listener);

}  // namespace orbitnest::persistence
