#pragma once

// Writing a file that holds something private (a key, a store, a staged profile file) from
// nothing: never through a file or link already under its name, never readable by others for a
// moment, and on stable storage before anyone renames it into place.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace orbitnest::files {

struct WriteFailure {
  enum class Step { create, restrict_mode, write, flush, close };
  Step step;
  int errno_value;
};

// Creates `path`, which must not exist (a link under the name is not followed), with `mode`
// from the start and again after the creation mask, writes `bytes`, flushes them to stable
// storage and closes the file. On failure a file it created is removed again; none when all
// went well.
std::optional<WriteFailure> write_new_file(const std::filesystem::path& path,
                                           std::string_view bytes, mode_t mode);

}  // namespace orbitnest::files
