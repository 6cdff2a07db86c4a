#pragma once

// Whether a file or folder held open is still the one at its path: a path may be removed and
// made again, or replaced by a link, between the open and its use.

#include <filesystem>

namespace orbitnest::files {

// True when the open descriptor `held` is the file at `path` (not followed if it is a link),
// and that file is not removed.
bool still_at(int held, const std::filesystem::path& path);

}  // namespace orbitnest::files
