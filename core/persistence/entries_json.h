#pragma once

// The JSON form shared by the list stores of the data folder: one object whose "entries" array
// holds the records in list order ("entries" missing reads as an empty list). The entry type
// brings its own read_json and to_json, found by argument-dependent lookup.
//
// This header pulls in the JSON layer: include it from .cpp files only.

#include <vector>

#include "platform/json/json.h"

namespace orbitnest::persistence {

template <typename Entry>
Result<void> read_entries_object(const json::Value& value, std::vector<Entry>& entries) {
  json::ObjectReader reader(value);
  reader.optional("entries", entries);
  return reader.result();
}

template <typename Entry>
json::Value entries_object_to_json(const std::vector<Entry>& entries) {
  json::Value list = json::Value::array();
  for (const auto& entry : entries) list.push_back(to_json(entry));
  json::Value value = json::Value::object();
  value["entries"] = std::move(list);
  return value;
}

}  // namespace orbitnest::persistence
