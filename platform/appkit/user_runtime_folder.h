#pragma once

// The folder of the user's own where a program keeps what lives only while it runs (its sockets,
// its locks): the desktop's runtime folder ($XDG_RUNTIME_DIR) when it is one no other user can
// write to, else a folder of the program's own in the temporary folder ($TMPDIR, else /tmp),
// made for this user and mode 0700. No other user of the machine can make, replace or reach
// anything in it.

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::appkit {

// `fallback_name` names the temporary folder's folder ("<fallback_name>-<uid>"). An error when
// neither folder can be had safely: the temporary one is made by somebody else, is a link, or
// lets others in.
Result<std::filesystem::path> user_runtime_folder(std::string_view fallback_name);

}  // namespace orbitnest::appkit
