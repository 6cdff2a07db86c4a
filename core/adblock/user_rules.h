#pragma once

// The user's own rule file the shield reads, written as the rules editor saves it.

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::adblock {

// Writes the rules editor's text, untrimmed, to "adblock_rules.txt" in the data folder,
// creating the folder first, and replaces the old file in one step as every store does
// (persistence::write_file_atomic: a private temporary file, flushed, renamed into place, so
// the file has mode 0600 and a link under its name is replaced, not written through). Fails
// with "could not locate adblock_rules.txt path" without a data folder. The caller reloads
// the engine.
Result<void> write_user_rules(std::string_view text);

}  // namespace orbitnest::adblock
