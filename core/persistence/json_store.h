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

// The record in the file, or none when the file is missing, unreadable, too large, not UTF-8,
// not exactly one JSON value, or does not read as the record (a missing required key, a key
// twice, a value of the wrong type or range). A damaged file (there, but not the record) is
// moved aside whole and the user is told where (set_damaged_store_file_aside); a file that
// cannot be read stays and is told of too.
template <typename Record>
std::optional<Record> load_json_from(const std::filesystem::path& path) {
  StoreFileRead file = read_store_file(path);
  std::optional<Record> record;
  if (file.text) {
    if (auto value = json::parse_strict(*file.text)) {
      using json::read_json;
      if (Record read{}; read_json(*value, read)) record = std::move(read);
    }
  }
  if (((file.text && !record) || file.oversized) && set_damaged_store_file_aside(path))
    return record;
  if (file.stamp) note_store_file_loaded(path, *file.stamp, record.has_value());
  return record;
}

// Writes the record as pretty JSON (two-space indent, no final newline) over `path` in one
// step (see write_file_atomic). When the file it replaces exists but did not load as this
// record, that file is kept beside it first, so one bad value never costs a whole store. The
// load's verdict decides; only a file no load or save of this process has seen is loaded here
// (and set aside when damaged, as any load does).
template <typename Record>
Result<void> save_json_atomic(const std::filesystem::path& path, const Record& record) {
  auto text = json::to_pretty_text(to_json(record));
  if (!text) return std::move(text).error();
  SaveTargetVerdict verdict = judge_save_target(path);
  if (verdict == SaveTargetVerdict::Unknown) {
    // A damaged file goes aside in this load; one that cannot be read stays to be kept aside.
    (void)load_json_from<Record>(path);
    verdict = judge_save_target(path);
    if (verdict == SaveTargetVerdict::Unknown)
      verdict = SaveTargetVerdict::KeepAside;
  }
  OB_TRY(write_file_atomic(path, *text,
                           verdict == SaveTargetVerdict::KeepAside ? OnUnloadableTarget::KeepAside
                                                                   : OnUnloadableTarget::Replace));
  note_store_file_saved(path);
  return {};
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
