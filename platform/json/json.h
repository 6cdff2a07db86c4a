#pragma once

// The JSON layer every store, settings file and protocol message goes through.
//
// Values are nlohmann's ordered_json, so objects keep the order their members were added in
// and a record is written in its own key order. This header pulls in the whole library:
// include it from .cpp files, not from headers that many files include.
//
// Reading is strict, because a store that half-reads a damaged file would silently lose data:
// exactly one value, only JSON white space around it, no byte-order mark, no key twice in one
// object, valid UTF-8, at most kMaxDepth levels of nesting; typed reading then rejects values
// of the wrong JSON type and numbers outside the field's range.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::json {

using Value = nlohmann::ordered_json;

// Deeper nesting than this is refused rather than risking the stack on hostile input.
inline constexpr int kMaxDepth = 128;
// The deepest a message of another program (a protocol message, a page's or a model's reply)
// may nest to be read, and the deepest value any text is written from: writing recurses once
// per level, so a value built from hostile input could otherwise end the process.
inline constexpr int kMaxMessageDepth = 1000;

Result<Value> parse_strict(std::string_view text);

// One JSON value as other programs write it (a key given twice keeps its last value), nested
// at most `max_depth` levels (a scalar is 0, "[]" is 1); deeper is an error naming the limit.
Result<Value> parse_message(std::string_view text, int max_depth = kMaxMessageDepth);

// The value of the member `key` of the top-level object of `text`, when it is a number or a
// string: found even in a message too deep to read whole, so that a refusal can name the
// command it refuses. Reads without building anything and without recursing.
std::optional<Value> top_level_member(std::string_view text, std::string_view key);

// How many levels `value` nests (a scalar is 0), counting at most to `limit` + 1. Does not
// recurse, whatever the depth.
int depth_of(const Value& value, int limit = kMaxMessageDepth);

// Two-space indent, ": " between key and value, "[]" and "{}" for empty containers,
// non-ASCII characters as UTF-8, no newline at the end. Fails on strings that are not UTF-8
// and on values nested deeper than kMaxMessageDepth.
Result<std::string> to_pretty_text(const Value& value);
// The same without any white space, for protocol messages.
Result<std::string> to_compact_text(const Value& value);
// Compact text for a protocol message, where text that is not UTF-8 is replaced by U+FFFD
// rather than failing the message. Fails only on values nested deeper than kMaxMessageDepth.
Result<std::string> to_protocol_text(const Value& value);

// What a JSON type is called in error messages: "null", "a string", "an object"...
std::string describe_type(const Value& value);

// Strict typed reading: each gives an error naming what was expected and what was found.
// Records add their own overload `Result<void> read_json(const json::Value&, Record&)` in
// their namespace; the containers below find it by argument-dependent lookup.
Result<void> read_json(const Value& value, bool& out);
Result<void> read_json(const Value& value, std::string& out);
Result<void> read_json(const Value& value, std::uint8_t& out);
Result<void> read_json(const Value& value, std::uint16_t& out);
Result<void> read_json(const Value& value, std::uint32_t& out);
Result<void> read_json(const Value& value, std::uint64_t& out);
Result<void> read_json(const Value& value, std::int32_t& out);
Result<void> read_json(const Value& value, std::int64_t& out);
Result<void> read_json(const Value& value, double& out);
// A copy of the value as it stands, for fields that keep raw JSON.
Result<void> read_json(const Value& value, Value& out);

// null reads as absent.
template <typename T>
Result<void> read_json(const Value& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T item{};
  if (auto r = read_json(value, item); !r) return r;
  out = std::move(item);
  return {};
}

template <typename T>
Result<void> read_json(const Value& value, std::vector<T>& out) {
  if (!value.is_array()) return Error("invalid type: " + describe_type(value) + ", expected an array");
  std::vector<T> items;
  items.reserve(value.size());
  std::size_t index = 0;
  for (const auto& element : value) {
    T item{};
    if (auto r = read_json(element, item); !r)
      return std::move(r).error().context("element " + std::to_string(index));
    items.push_back(std::move(item));
    ++index;
  }
  out = std::move(items);
  return {};
}

template <typename T, typename Compare>
Result<void> read_json(const Value& value, std::map<std::string, T, Compare>& out) {
  if (!value.is_object())
    return Error("invalid type: " + describe_type(value) + ", expected an object");
  std::map<std::string, T, Compare> items;
  for (const auto& [key, element] : value.items()) {
    T item{};
    if (auto r = read_json(element, item); !r)
      return std::move(r).error().context("key \"" + key + "\"");
    items.emplace(key, std::move(item));
  }
  out = std::move(items);
  return {};
}

// Reads the members of one JSON object into a record, stopping at the first failure:
//
//   json::ObjectReader reader(value);
//   reader.required("url", entry.url).optional("visit_count", entry.visit_count);
//   return reader.result();
//
// Keys the record does not ask for are skipped. `optional` leaves the field's default in place
// when the key is missing; a key that is present must hold a value of the field's type
// (null only where the field itself is optional).
class ObjectReader {
 public:
  explicit ObjectReader(const Value& value);

  template <typename T>
  ObjectReader& required(std::string_view key, T& out) {
    if (error_) return *this;
    const Value* member = find(key);
    if (!member) {
      fail(Error("missing field \"" + std::string(key) + "\""));
    } else if (auto r = read_json(*member, out); !r) {
      fail(std::move(r).error().context("field \"" + std::string(key) + "\""));
    }
    return *this;
  }

  template <typename T>
  ObjectReader& optional(std::string_view key, T& out) {
    if (error_) return *this;
    if (const Value* member = find(key)) {
      if (auto r = read_json(*member, out); !r)
        fail(std::move(r).error().context("field \"" + std::string(key) + "\""));
    }
    return *this;
  }

  // The member with this key, or null when there is none (or the value is not an object).
  const Value* find(std::string_view key) const;
  // Records a failure found by the record's own checks; the first failure is kept.
  void fail(Error error);

  bool ok() const { return !error_.has_value(); }
  Result<void> result() const;

 private:
  const Value* object_ = nullptr;
  std::optional<Error> error_;
};

// Parses text and reads it as one record in a single step.
template <typename T>
Result<T> read_text_as(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::move(parsed).error();
  T record{};
  if (auto r = read_json(*parsed, record); !r) return std::move(r).error();
  return record;
}

}  // namespace orbitnest::json
