#pragma once

// Replacing a file in one step through a temporary file beside it: readers see the old file or
// the new one and never a part, a power loss leaves one of the two, and nothing of an attempt
// that failed stays behind. Every writer that replaces a whole file goes through here.

#include <filesystem>
#include <optional>
#include <string_view>

#include <sys/types.h>

namespace orbitnest::files {

struct ReplaceFailure {
  enum class Step {
    clear,   // a stale file under the temporary name could not be removed
    create,  // the temporary file could not be created (EEXIST: the name is taken)
    write,   // it could not be written, given its mode, flushed or closed
    rename,  // it could not be renamed over the target
  };
  Step step;
  int errno_value;
};

// What is under the temporary name already: a stale file of the caller's own (left by an
// interrupted replacement, possibly a link planted there), removed first; or someone else's,
// which is left alone and fails the replacement at `create` with EEXIST.
enum class StaleTemporary { remove, keep };

// Writes `bytes` to `temporary` from nothing (write_new_file: never through a file or link
// already there, with `mode` from the start, flushed) and renames it over `target`, then flushes
// the folder so that the rename lasts. When a step fails, the temporary file is gone and the
// target is as it was.
std::optional<ReplaceFailure> replace_file(const std::filesystem::path& target,
                                           const std::filesystem::path& temporary,
                                           std::string_view bytes,
                                           mode_t mode,
                                           StaleTemporary stale = StaleTemporary::remove);

}  // namespace orbitnest::files
