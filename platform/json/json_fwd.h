#pragma once

// Declarations of the JSON layer for headers: records can declare their readers and writers
// without pulling in the whole library. Definitions include "platform/json/json.h".

#include <nlohmann/json_fwd.hpp>

namespace orbitnest::json {
using Value = nlohmann::ordered_json;
}  // namespace orbitnest::json
