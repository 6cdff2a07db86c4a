#include "core/persistence/url_helpers.h"

#include <system_error>
#include <utility>

#include "core/newtab/newtab.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNumberedNames = 9999;

// A longer last part is no extension anyone would miss, and keeping it could leave no name.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

// The first bytes of the text, at most `max_bytes`, ending at a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "stem" and ".ext" of a name; no extension for a name without a dot past its first character,
// or with a long last part.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kMaxKeptExtensionBytes)
    return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

// The stem cut so that it fits with `rest` after it, trailing spaces and dots of the cut away.
std::string fitted(std::string_view stem, std::string_view rest, std::size_t max_bytes) {
  if (stem.size() + rest.size() <= max_bytes) return std::string(stem) + std::string(rest);
  std::string_view cut = utf8_prefix(stem, max_bytes > rest.size() ? max_bytes - rest.size() : 0);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '.')) cut.remove_suffix(1);
  return std::string(cut) + std::string(rest);
}

bool path_has_metadata(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  return !error && fs::exists(status);
}

}  // namespace

bool is_trackable_url(std::string_view address) {
  const std::string_view trimmed = text::trim(address);
  if (trimmed.empty() || newtab::is_newtab_uri(trimmed)) return false;
  // Runs for every entry at every omnibar keystroke: no copy of the address is made.
  const auto starts_with = [&](std::string_view prefix) {
    return trimmed.size() >= prefix.size() && text::equals_ignore_ascii_case(trimmed.substr(0, prefix.size()), prefix);
  };
  return !starts_with("ob://") && !starts_with("data:") && !starts_with("about:");
}

std::string_view extract_host(std::string_view address) {
  std::string_view rest = address;
  if (auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 3);
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.size() >= 4 && host.starts_with("www.")) host.remove_prefix(4);
  return host;
}

std::string format_domain(std::string_view address) { return std::string(extract_host(text::trim(address))); }

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  const auto [stem, extension] = split_extension(name);
  if (extension.size() >= max_bytes) return std::string(utf8_prefix(name, max_bytes));
  return fitted(stem, extension, max_bytes);
}

fs::path unique_download_path(const fs::path& folder, std::string_view suggested_name) {
  std::string_view last = suggested_name;
  if (auto slash = last.find_last_of("/\\"); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  std::string without_nul;
  for (char c : last)
    if (c != '\0') without_nul.push_back(c);
  std::string_view cleaned = text::trim(without_nul);
  while (cleaned.starts_with('.')) cleaned.remove_prefix(1);
  const std::string name = fit_file_name(cleaned.empty() ? "download" : cleaned);

  const fs::path first = folder / name;
  if (!path_has_metadata(first)) return first;

  const auto dot = name.rfind('.');
  const std::string_view stem = std::string_view(name).substr(0, dot);
  std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  if (extension == ".") extension = {};
  // A name cut to fit is cut further so that its number fits too.
  for (std::size_t n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string number = " (" + std::to_string(n) + ")";
    fs::path candidate =
        folder / (fitted(stem, number + std::string(extension), kMaxFileNameBytes));
    if (!path_has_metadata(candidate)) return candidate;
  }
  return folder / fitted(stem, "-" + std::to_string(state::now_unix_ms()), kMaxFileNameBytes);
}

}  // namespace orbitnest::persistence
