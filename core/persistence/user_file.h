#pragma once

// Replacing a file in a folder the user chose (an exported backup, say). The folder is the
// user's: no name beside the target may be taken for granted, so the new contents go to a
// temporary file under a fresh name that is created exclusively, and only that file is ever
// renamed or removed.

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::persistence {

// Creates the target's folder when missing, writes `text` (mode 0600, flushed) to a new hidden
// file beside the target and renames it over the target. On failure the target is as it was
// and the temporary file is gone.
Result<void> replace_user_file(const std::filesystem::path& target, std::string_view text);

}  // namespace orbitnest::persistence
