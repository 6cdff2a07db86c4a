#pragma once

// The file handling under every store of the data folder, without any JSON: where a store file
// lies, how it is read, and how new contents replace it. Stores use it through the templates of
// core/persistence/json_store.h; this header stays light so that any file may include it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// The whole file as bytes; none when it is missing or unreadable. (The JSON parser rejects
// text that is not UTF-8.)
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// What a save does when the file it is about to replace did not load.
enum class OnUnloadableTarget {
  Replace,    // the target loaded (or is missing): simply replace it
  KeepAside,  // the target exists but did not load: keep it beside the new one first
};

// Replaces `target` with `text` in one step, so readers see the old file or the new one and
// never a part: creates the missing folders (0777 before the creation mask), writes a
// temporary file that is created with mode 0600 and flushed to stable storage, then renames it
// over the target (which therefore has mode 0600). With KeepAside, the old target is first kept
// under the name of unloadable_copy_path, so a save never destroys a file the user may still
// recover by hand. A failed save leaves the old target as it was.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view text,
                               OnUnloadableTarget on_unloadable = OnUnloadableTarget::Replace);

// Where a file that did not load is kept before a save replaces it:
// "history.json" -> "history.json.unreadable-<unix ms>".
std::filesystem::path unloadable_copy_path(const std::filesystem::path& target,
                                           std::uint64_t unix_ms);

}  // namespace orbitnest::persistence
