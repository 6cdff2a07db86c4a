#pragma once

// Property lists (Apple's binary "bplist00" form and the XML form) read into JSON, for the
// importer's reading of Safari bookmarks. On macOS this is what "/usr/bin/plutil -convert json
// -o - <file>" prints; this machine has no such tool, so libplist does the reading in process
// and the result is shaped the same: compact JSON on success, an error text otherwise.
// Dictionaries become objects, arrays arrays, strings strings, booleans booleans, integers and
// reals numbers; dates, data and UIDs have no JSON form, so, as with that tool, a list holding
// one does not convert.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/process/run_process.h"

namespace orbitnest::plist {

// The JSON text of a property list given as the bytes of its file.
Result<std::string> to_json_text(std::string_view file_bytes);

// Converts the file the way the command-line converter does: exit status 0 with the JSON on
// standard output, or 1 with "<path>: <reason>" on standard error (an unreadable file gives
// the system's reason, such as "Permission denied"). Never fails to "start".
Result<process::ProcessOutput> convert_file_to_json(const std::filesystem::path& path);

}  // namespace orbitnest::plist
