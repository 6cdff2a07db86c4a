#include "platform/json/json.h"

#include <limits>
#include <unordered_set>

namespace orbitnest::json {
namespace {

// Thrown from the parser callback to abandon a parse the library itself would accept.
struct StrictnessViolation {
  std::string message;
};

template <typename Int>
Result<void> read_integer(const Value& value, Int& out, const char* expected) {
  const auto fail = [&] { return Error("invalid type: " + describe_type(value) + ", expected " + expected); };
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
      return Error("invalid value: integer " + std::to_string(n) + ", expected " + expected);
    out = static_cast<Int>(n);
    return {};
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<Int>) {
      if (n < 0) return Error("invalid value: integer " + std::to_string(n) + ", expected " + expected);
      if (static_cast<std::uint64_t>(n) > std::numeric_limits<Int>::max())
        return Error("invalid value: integer " + std::to_string(n) + ", expected " + expected);
    } else {
      if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max())
        return Error("invalid value: integer " + std::to_string(n) + ", expected " + expected);
    }
    out = static_cast<Int>(n);
    return {};
  }
  return fail();
}

}  // namespace

Result<Value> parse_strict(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Error("byte-order mark before the JSON value");

  std::vector<std::unordered_set<std::string>> open_objects;
  const Value::parser_callback_t check = [&](int depth, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
      case Value::parse_event_t::array_start:
        if (depth >= kMaxDepth)
          throw StrictnessViolation{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
        if (event == Value::parse_event_t::object_start) open_objects.emplace_back();
        break;
      case Value::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Value::parse_event_t::key: {
        auto& key = parsed.get_ref<const std::string&>();
        if (!open_objects.back().insert(key).second)
          throw StrictnessViolation{"duplicate field \"" + key + "\""};
        break;
      }
      default:
        break;
    }
    return true;
  };

  try {
    return Value::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true,
                        /*ignore_comments=*/false);
  } catch (const StrictnessViolation& violation) {
    return Error(violation.message);
  } catch (const Value::exception& e) {
    return Error(e.what());
  }
}

Result<std::string> to_pretty_text(const Value& value) {
  try {
    return value.dump(2, ' ', /*ensure_ascii=*/false, Value::error_handler_t::strict);
  } catch (const Value::exception& e) {
    return Error(e.what());
  }
}

Result<std::string> to_compact_text(const Value& value) {
  try {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::strict);
  } catch (const Value::exception& e) {
    return Error(e.what());
  }
}

std::string describe_type(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::string: return "a string";
    case Value::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Value::value_t::object: return "an object";
    case Value::value_t::array: return "an array";
    case Value::value_t::binary: return "binary data";
    case Value::value_t::discarded: return "nothing";
  }
  return "an unknown value";
}

Result<void> read_json(const Value& value, bool& out) {
  if (!value.is_boolean()) return Error("invalid type: " + describe_type(value) + ", expected a boolean");
  out = value.get<bool>();
  return {};
}

Result<void> read_json(const Value& value, std::string& out) {
  if (!value.is_string()) return Error("invalid type: " + describe_type(value) + ", expected a string");
  out = value.get_ref<const std::string&>();
  return {};
}

Result<void> read_json(const Value& value, std::uint8_t& out) { return read_integer(value, out, "u8"); }
Result<void> read_json(const Value& value, std::uint16_t& out) { return read_integer(value, out, "u16"); }
Result<void> read_json(const Value& value, std::uint32_t& out) { return read_integer(value, out, "u32"); }
Result<void> read_json(const Value& value, std::uint64_t& out) { return read_integer(value, out, "u64"); }
Result<void> read_json(const Value& value, std::int32_t& out) { return read_integer(value, out, "i32"); }
Result<void> read_json(const Value& value, std::int64_t& out) { return read_integer(value, out, "i64"); }

Result<void> read_json(const Value& value, double& out) {
  if (!value.is_number()) return Error("invalid type: " + describe_type(value) + ", expected f64");
  out = value.get<double>();
  return {};
}

Result<void> read_json(const Value& value, Value& out) {
  out = value;
  return {};
}

ObjectReader::ObjectReader(const Value& value) {
  if (value.is_object()) {
    object_ = &value;
  } else {
    error_ = Error("invalid type: " + describe_type(value) + ", expected an object");
  }
}

const Value* ObjectReader::find(std::string_view key) const {
  if (!object_) return nullptr;
  for (const auto& [name, member] : object_->get_ref<const Value::object_t&>()) {
    if (name == key) return &member;
  }
  return nullptr;
}

void ObjectReader::fail(Error error) {
  if (!error_) error_ = std::move(error);
}

Result<void> ObjectReader::result() const {
  if (error_) return *error_;
  return {};
}

}  // namespace orbitnest::json
