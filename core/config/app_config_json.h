#pragma once

// The JSON form of the settings record, as config.json holds it.

#include "core/config/app_config.h"
#include "platform/base/result.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::config {

// Each enumeration as its stored text; any other text, or a number, is an error.
json::Value to_json(ProviderKind kind);
json::Value to_json(SearchEngine engine);
json::Value to_json(ThemeMode mode);
json::Value to_json(SidebarPosition position);
json::Value to_json(StartupBehavior behavior);
Result<void> read_json(const json::Value& value, ProviderKind& out);
Result<void> read_json(const json::Value& value, SearchEngine& out);
Result<void> read_json(const json::Value& value, ThemeMode& out);
Result<void> read_json(const json::Value& value, SidebarPosition& out);
Result<void> read_json(const json::Value& value, StartupBehavior& out);

// Missing members are true; unknown ones are skipped.
json::Value to_json(const SafeguardPolicy& policy);
Result<void> read_json(const json::Value& value, SafeguardPolicy& out);

// All three members are required.
json::Value to_json(const CustomSearchEngine& engine);
Result<void> read_json(const json::Value& value, CustomSearchEngine& out);

// All 40 keys in field order. Reading: a missing key keeps its default, an unknown key is
// skipped, null or a wrong type anywhere is an error.
json::Value to_json(const AppConfig& config);
Result<void> read_json(const json::Value& value, AppConfig& out);

}  // namespace orbitnest::config
