// The JSON form of the boost store and its file "boosts.json".

#include "core/persistence/entries_json.h"
#include "core/persistence/json_store.h"
#include "core/power/boost_store.h"

namespace orbitnest::power {

// The chain names all six members as required, so no default is filled in here, and the outcome is
// asked for once, after the last member.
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

// The keys have to stay equal to those read_json requires, or a saved boost could not be read
// back.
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
  return persistence::read_entries_object(value, store.entries);
}

json::Value to_json(const BoostStore& store) { return persistence::entries_object_to_json(store.entries); }

namespace {
// Shared by load and save, so both work on the same file.
constexpr std::string_view kFileName = "boosts.json";
}  // namespace

// value_or drops the reason of a failed load and puts a store without entries in its place.
BoostStore BoostStore::load() {
  return persistence::load_json_named<BoostStore>(kFileName).value_or(BoostStore{});
}

// Writes the whole store each time and, unlike load, hands the outcome to the caller.
Result<void> BoostStore::save() const { return persistence::save_json_named(kFileName, *this); }

}  // namespace orbitnest::power
