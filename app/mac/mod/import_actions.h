#pragma once

// Importing another browser's bookmarks and history from the settings window. Main thread
// only; the import itself runs here, including the tools it starts.

#include <optional>

#include "core/importer/importer.h"

namespace orbitnest::mac {

// The tools the imports use; none puts back the real ones (tests).
void set_import_tools_for_testing(std::optional<importer::ImportTools> tools);

}  // namespace orbitnest::mac
