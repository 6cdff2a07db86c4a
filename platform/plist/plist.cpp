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
    case PLIST_STRING: {
      // By pointer and length: the copying accessor asserts (ending the process) when a
      // string holds a NUL byte, which a hostile file can contain.
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      std::string value = text ? std::string(text, length) : std::string();
      // No valid list has one (XML forbids the character), and the library mangles them.
      if (value.find('\0') != std::string::npos) return Error("property list string holds a NUL byte");
      return json::Value(std::move(value));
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
      // Dates, data, UIDs (and keys, which are no values).
      return Error("invalid object in plist for destination format");
  }
}

std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// Whether a binary list holds a UTF-16 string with a U+0000 in it. The library asserts (ending
// the process) when such a string is a dictionary key, so such files are refused before it
// reads them. Every object of the offset table is looked at; anything out of bounds is left
// for the library to refuse.
bool binary_list_has_utf16_nul(std::string_view bytes) {
  constexpr std::size_t kTrailer = 32;
  if (!bytes.starts_with("bplist00") || bytes.size() < 8 + kTrailer) return false;
  const std::size_t trailer = bytes.size() - kTrailer;
  const std::size_t offset_size = static_cast<std::uint8_t>(bytes[trailer + 6]);
  const std::uint64_t count = read_be(bytes, trailer + 8, 8);
  const std::uint64_t table = read_be(bytes, trailer + 24, 8);
  if (offset_size == 0 || offset_size > 8 || table >= trailer || count > (trailer - table) / offset_size) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = read_be(bytes, table + i * offset_size, offset_size);
    if (at >= trailer) continue;
    const auto marker = static_cast<std::uint8_t>(bytes[at]);
    if ((marker >> 4) != 0x6) continue;
    std::uint64_t units = marker & 0x0f;
    std::uint64_t pos = at + 1;
    if (units == 0x0f) {
      if (pos >= trailer) continue;
      const auto int_marker = static_cast<std::uint8_t>(bytes[pos]);
      const std::size_t int_size = std::size_t{1} << (int_marker & 0x0f);
      if ((int_marker >> 4) != 0x1 || int_size > 8 || pos + 1 + int_size > trailer) continue;
      units = read_be(bytes, pos + 1, int_size);
      pos += 1 + int_size;
    }
    if (units > (trailer - pos) / 2) continue;
    for (std::uint64_t u = 0; u < units; ++u)
      if (bytes[pos + 2 * u] == 0 && bytes[pos + 2 * u + 1] == 0) return true;
  }
  return false;
}

}  // namespace

Result<std::string> to_json_text(std::string_view file_bytes) {
  if (file_bytes.size() > std::numeric_limits<uint32_t>::max()) return Error("property list too large");
  if (binary_list_has_utf16_nul(file_bytes)) return Error("property list string holds a NUL byte");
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
