// The JSON form of the boost store and its file "boosts.json".

#include "core/persistence/json_store.h"
#include "core/power/boost_store.h"

namespace orbitnest::power {

Result<void> read_json(const json::Value& value, BoostEntry& entry) {
  json::ObjectReader reader(value);
  reader.required("id", entry.id)
      .required("name", entry.name)
      .required("domain_pattern", entry.domain_pattern)
      .required("css", entry.css)
      .required("js", entry.js)
      .required("enabled", entry.enabled);
  return reader.result();
}

json::Value to_json(const BoostEntry& entry) {
  json::Value value = json::Value::object();
  value["id"] = entry.id;
  value["name"] = entry.name;
  value["domain_pattern"] = entry.domain_pattern;
  value["css"] = entry.css;
  value["js"] = entry.js;
  value["enabled"] = entry.enabled;
  return value;
}

Result<void> read_json(const json::Value& value, BoostStore& store) {
  json::ObjectReader reader(value);
  reader.optional("entries", store.entries);
  return reader.result();
}

json::Value to_json(const BoostStore& store) {
  json::Value entries = json::Value::array();
  for (const auto& entry : store.entries) entries.push_back(to_json(entry));
  json::Value value = json::Value::object();
  value["entries"] = std::move(entries);
  return value;
}

namespace {
constexpr std::string_view kFileName = "boosts.json";
}  // namespace

BoostStore BoostStore::load() {
  return persistence::load_json_named<BoostStore>(kFileName).value_or(BoostStore{});
}

Result<void> BoostStore::save() const { return persistence::save_json_named(kFileName, *this); }

}  // namespace orbitnest::power
