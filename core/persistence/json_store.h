#pragma once

// The lenient load and the atomic save that every JSON store of the data folder uses.
//
// This header pulls in the JSON layer: include it from .cpp files only.
//
// A record type `R` brings its own JSON form, found by argument-dependent lookup in R's
// namespace:
//
//   Result<void> read_json(const json::Value& value, R& record);  // strict reading, defaults
//   json::Value to_json(const R& record);                          // keys in the record's order
//
// and must be default-constructible. A store then offers, with its own file name:
//
//   static R load()               { return persistence::load_json_named<R>("x.json").value_or(R{}); }
//   static R load_from(path)      { return persistence::load_json_from<R>(path).value_or(R{}); }
//   Result<void> save() const     { return persistence::save_json_named("x.json", *this); }
//   Result<void> save_to(path) const { return persistence::save_json_atomic(path, *this); }

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/persistence/store_file.h"
#include "platform/json/json.h"

namespace orbitnest::persistence {

// The record in the file, or none when the file is missing, unreadable, not UTF-8, not exactly
// one JSON value, or does not read as the record (a missing required key, a key twice, a value
// of the wrong type or range). Never reports why and never touches the file.
template <typename Record>
std::optional<Record> load_json_from(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  auto value = json::parse_strict(*text);
  if (!value) return std::nullopt;
  Record record{};
  using json::read_json;
  if (!read_json(*value, record)) return std::nullopt;
  return record;
}

// Writes the record as pretty JSON (two-space indent, no final newline) over `path` in one
// step (see write_file_atomic). When the file it replaces exists but does not load as this
// record, that file is kept beside it first, so one bad value never costs a whole store.
template <typename Record>
Result<void> save_json_atomic(const std::filesystem::path& path, const Record& record) {
  auto text = json::to_pretty_text(to_json(record));
  if (!text) return std::move(text).error();
  std::error_code ignored;
  const bool target_unloadable =
      std::filesystem::exists(path, ignored) && !load_json_from<Record>(path).has_value();
  return write_file_atomic(path, *text,
                           target_unloadable ? OnUnloadableTarget::KeepAside
                                             : OnUnloadableTarget::Replace);
}

// load_json_from for a file of the data folder; none without a data folder.
template <typename Record>
std::optional<Record> load_json_named(std::string_view file_name) {
  auto path = data_file_path(file_name);
  if (!path) return std::nullopt;
  return load_json_from<Record>(*path);
}

// save_json_atomic for a file of the data folder; fails with kNoDataFolderMessage without one.
template <typename Record>
Result<void> save_json_named(std::string_view file_name, const Record& record) {
  auto path = data_file_path(file_name);
  if (!path) return Error(std::string(kNoDataFolderMessage));
  return save_json_atomic(*path, record);
}

}  // namespace orbitnest::persistence
