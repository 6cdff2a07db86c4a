#pragma once

// The rule files the shield reads: writing the user's own rules, as the rules editor saves
// them, and the plain whole-file write the filter-list download uses too.

#include <filesystem>
#include <string_view>

#include "platform/base/result.h"

namespace orbitnest::adblock {

// Writes `contents` to `path`, replacing it whole in place (no temporary file). A failure
// carries the system's own message.
Result<void> write_rule_file(const std::filesystem::path& path, std::string_view contents);

// Writes the rules editor's text, untrimmed, to "adblock_rules.txt" in the data folder,
// creating the folder first (a failure there shows up as the write's). Fails with "could not
// locate adblock_rules.txt path" without a data folder. The caller reloads the engine.
Result<void> write_user_rules(std::string_view text);

}  // namespace orbitnest::adblock
