#include "platform/plist/plist.h"

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

#include "platform/files/read_file.h"
#include "platform/json/json.h"

namespace orbitnest::plist {
namespace {

// Deeper nesting than this is refused, as the JSON layer refuses it.
constexpr int kMaxDepth = json::kMaxDepth;

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

struct CharsFree {
  void operator()(char* text) const { free(text); }
};
using CharsPtr = std::unique_ptr<char, CharsFree>;

Result<json::Value> convert(plist_t node, int depth) {
  if (depth > kMaxDepth) return Error("property list nested too deeply");
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      json::Value object = json::Value::object();
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      std::unique_ptr<void, decltype(&free)> iter_owner(iter, &free);
      while (true) {
        char* raw_key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &raw_key, &value);
        CharsPtr key(raw_key);
        if (!key || !value) break;
        object[key.get()] = OB_TRY(convert(value, depth + 1));
      }
      return object;
    }
    case PLIST_ARRAY: {
      json::Value array = json::Value::array();
      const uint32_t size = plist_array_get_size(node);
      for (uint32_t i = 0; i < size; ++i) array.push_back(OB_TRY(convert(plist_array_get_item(node, i), depth + 1)));
      return array;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      char* raw = nullptr;
      if (plist_get_node_type(node) == PLIST_STRING)
        plist_get_string_val(node, &raw);
      else
        plist_get_key_val(node, &raw);
      CharsPtr text(raw);
      return json::Value(std::string(text ? text.get() : ""));
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return json::Value(value != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The binary form keeps signed 64-bit integers; the reader hands them over as their bits.
      return json::Value(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      if (!std::isfinite(value)) return Error("invalid object in plist for destination format");
      return json::Value(value);
    }
    default:
      // Dates, data and UIDs.
      return Error("invalid object in plist for destination format");
  }
}

}  // namespace

Result<std::string> to_json_text(std::string_view file_bytes) {
  if (file_bytes.size() > std::numeric_limits<uint32_t>::max()) return Error("property list too large");
  plist_t raw = nullptr;
  plist_from_memory(file_bytes.data(), static_cast<uint32_t>(file_bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root) return Error("not a property list");
  const json::Value value = OB_TRY(convert(root.get(), 0));
  return json::to_compact_text(value);
}

Result<process::ProcessOutput> convert_file_to_json(const std::filesystem::path& path) {
  process::ProcessOutput output;
  auto fail = [&](const std::string& reason) {
    output.exit_code = 1;
    output.stderr_text = path.string() + ": " + reason + "\n";
    return output;
  };
  const files::FileRead read = files::read_file_bytes(path);
  if (!read.ok()) return fail(system_error(read.errno_value).message());
  auto text = to_json_text(read.bytes);
  if (!text.has_value()) return fail(text.error().message());
  output.exit_code = 0;
  output.stdout_text = std::move(*text);
  return output;
}

}  // namespace orbitnest::plist
