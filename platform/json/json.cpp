/*
 * Reads JSON text into values, moves values into typed fields and writes values back as text,
 * turning the library's exceptions into Error results. parse_message and parse_strict each hand
 * parse_checked a callback with their own rules. top_level_member uses the library's event
 * interface instead, so it can pick one member out of text that would be refused as a whole. The
 * read_json overloads check the JSON type before storing, and ObjectReader finds the members they
 * are applied to and keeps the first failure.
 */
#include "platform/json/json.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace orbitnest::json {
namespace {

// Thrown from the parser callback to abandon a parse the library itself would accept.
struct StrictnessViolation {
  std::string message;
};

// The parser stores 5 as unsigned and -5 as signed, while a value built in code from a signed int
// is signed even when positive, so both forms are range-checked. 300 read as u8 fails because it
// is above 255. On failure `out` keeps its old value.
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
    // Split by the target's sign so that no negative number is compared with an unsigned limit,
    // where -1 would convert to a huge value.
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
  // Reached by floating-point numbers too: 1.0 is not accepted as an integer.
  return fail();
}

Error too_deep(int max_depth) {
  return Error("nesting deeper than " + std::to_string(max_depth) + " levels");
}

// Finds one member of the top-level object while the library's parser walks the text; the
// parser keeps its own open levels in a list, so no depth of input reaches the stack.
class TopLevelMemberFinder : public nlohmann::json_sax<Value> {
 public:
  explicit TopLevelMemberFinder(std::string_view key) : key_(key) {}

  std::optional<Value> found;

  bool null() override { return scalar(Value()); }
  bool boolean(bool value) override { return scalar(Value(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Value(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Value(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(Value(value)); }
  bool string(string_t& value) override { return scalar(Value(value)); }
  bool binary(binary_t&) override { return scalar(Value()); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Depth 1 means directly inside the top-level container: in {"a":{"id":1},"id":2} a search for
  // id skips the 1 and finds the 2.
  bool key(string_t& name) override {
    wanted_ = depth_ == 1 && name == key_;
    return true;
  }
  // Returning false ends the parse without throwing, and what was found before the bad text is
  // kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // A key given twice keeps its last number or string; a later null or boolean leaves the earlier
  // find in place.
  bool scalar(Value value) {
    if (wanted_ && depth_ == 1 && !value.is_null() && !value.is_boolean())
      found = std::move(value);
    wanted_ = false;
    return true;
  }
  bool open() {
    wanted_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  // A view, not a copy: the key's text must outlive the finder.
  std::string_view key_;
  int depth_ = 0;
  bool wanted_ = false;
};

Result<std::string> bounded_dump(const Value& value, int indent, Value::error_handler_t on_bad_text) {
  // The depth is measured before dump, whose recursion could otherwise exhaust the stack. With the
  // strict handler, dump throws on bad UTF-8, and that becomes the error.
  if (depth_of(value) > kMaxMessageDepth)
    return too_deep(kMaxMessageDepth);
  try {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, on_bad_text);
  } catch (const Value::exception& e) {
    return Error(e.what());
  }
}

// Parses with `check` watching every event; what it refuses, and what the parser refuses, is the
// error.
Result<Value> parse_checked(std::string_view text, const Value::parser_callback_t& check) {
  try {
    return Value::parse(text.begin(), text.end(), check, /*allow_exceptions=*/true,
                        /*ignore_comments=*/false);
  } catch (const StrictnessViolation& violation) {
    return Error(violation.message);
  } catch (const Value::exception& e) {
    return Error(e.what());
  }
}

}  // namespace

Result<Value> parse_message(std::string_view text, int max_depth) {
  // `depth` counts the containers already open: with a limit of 1, the outer array of [[]] starts
  // at 0 and passes, the inner one starts at 1 and is refused.
  const Value::parser_callback_t check = [&](int depth, Value::parse_event_t event, Value&) {
    if ((event == Value::parse_event_t::object_start || event == Value::parse_event_t::array_start) &&
        depth >= max_depth)
      throw StrictnessViolation{too_deep(max_depth).to_string()};
    // False would drop the value from the result instead of failing the parse.
    return true;
  };
  return parse_checked(text, check);
}

std::optional<Value> top_level_member(std::string_view text, std::string_view key) {
  TopLevelMemberFinder finder(key);
  try {
    // Not strict, so text after the value is no error; a cut-off {"id":7,"x": still gives 7 for
    // id.
    Value::sax_parse(text.begin(), text.end(), &finder, Value::input_format_t::json,
                     /*strict=*/false);
  } catch (const Value::exception&) {
  }
  return std::move(finder.found);
}

int depth_of(const Value& value, int limit) {
  // Each entry is a container still to look into, with the depth of its own contents.
  std::vector<std::pair<const Value*, int>> open;
  int deepest = 0;
  if (value.is_structured())
    open.emplace_back(&value, 1);
  while (!open.empty()) {
    const auto [container, depth] = open.back();
    open.pop_back();
    deepest = std::max(deepest, depth);
    // Children lie one level below their parent, so the first depth over the limit is exactly
    // limit + 1, and the rest of the value need not be visited.
    if (deepest > limit)
      return deepest;
    for (const Value& member : *container)
      if (member.is_structured())
        open.emplace_back(&member, depth + 1);
  }
  return deepest;
}

Result<Value> parse_strict(std::string_view text) {
  // The library would skip the mark silently, so it has to be looked for before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return Error("byte-order mark before the JSON value");

  // The keys seen so far, one set per open object, innermost last. {"a":{"a":1}} passes because
  // each a lands in its own set; {"a":1,"a":2} is refused at the second key. Arrays add no set, so
  // their end must not pop one.
  std::vector<std::unordered_set<std::string>> open_objects;
  const Value::parser_callback_t check = [&](int depth, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
      case Value::parse_event_t::array_start:
        if (depth >= kMaxDepth)
          throw StrictnessViolation{too_deep(kMaxDepth).to_string()};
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

  return parse_checked(text, check);
}

Result<std::string> to_pretty_text(const Value& value) {
  return bounded_dump(value, 2, Value::error_handler_t::strict);
}

Result<std::string> to_compact_text(const Value& value) {
  return bounded_dump(value, -1, Value::error_handler_t::strict);
}

Result<std::string> to_protocol_text(const Value& value) {
  return bounded_dump(value, -1, Value::error_handler_t::replace);
}

// Booleans and numbers are quoted with their value, as in boolean `true`, but a string is named by
// type only, so its text stays out of the message.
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

// Integers are accepted: 3 reads as 3.0, and one beyond 2^53 may be rounded, 9007199254740993
// becoming 9007199254740992.
Result<void> read_json(const Value& value, double& out) {
  if (!value.is_number()) return Error("invalid type: " + describe_type(value) + ", expected f64");
  out = value.get<double>();
  return {};
}

Result<void> read_json(const Value& value, Value& out) {
  out = value;
  return {};
}

// Keeps a pointer, not a copy, so the value must outlive the reader. For a non-object the error is
// set here, and required and optional then do nothing.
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

// Returns a copy, so the reader keeps its error and can be asked again.
Result<void> ObjectReader::result() const {
  if (error_) return *error_;
  return {};
}

}  // namespace orbitnest::json
