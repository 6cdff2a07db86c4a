#pragma once

// The folder of the user's own where a program keeps what lives only while it runs (its sockets,
// its locks): the desktop's runtime folder ($XDG_RUNTIME_DIR) when it is one no other user can
// write to, else a folder of the program's own in the temporary folder ($TMPDIR, else /tmp),
// made for this user and mode 0700. When somebody else took that folder's name first (another
// user, a link, a folder open to others), one of the same kind in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache) stands in: nobody else can take a name there, and every
// start of the program looks in the same places in the same order, so each finds the folder
// the first one chose. No other user of the machine can make, replace or reach anything in it.

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::appkit {

// `fallback_name` names the program's own folders ("<fallback_name>-<uid>" in the temporary
// folder, "<fallback_name>-runtime" in the cache folder). An error, saying why each was
// refused, when none can be had safely: made by somebody else, a link, or letting others in.
Result<std::filesystem::path> user_runtime_folder(std::string_view fallback_name);

}  // namespace orbitnest::appkit
