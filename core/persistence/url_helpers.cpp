#include "core/persistence/url_helpers.h"

#include <system_error>

#include "core/newtab/newtab.h"
#include "core/state/clock.h"
#include "platform/base/text.h"

namespace orbitnest::persistence {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNumberedNames = 9999;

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

fs::path unique_download_path(const fs::path& folder, std::string_view suggested_name) {
  std::string_view last = suggested_name;
  if (auto slash = last.find_last_of("/\\"); slash != std::string_view::npos) last.remove_prefix(slash + 1);
  std::string without_nul;
  for (char c : last)
    if (c != '\0') without_nul.push_back(c);
  std::string_view cleaned = text::trim(without_nul);
  while (cleaned.starts_with('.')) cleaned.remove_prefix(1);
  const std::string name = cleaned.empty() ? "download" : std::string(cleaned);

  const fs::path first = folder / name;
  if (!path_has_metadata(first)) return first;

  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (std::size_t n = 1; n <= kMaxNumberedNames; ++n) {
    std::string numbered = stem + " (" + std::to_string(n) + ")";
    if (!extension.empty()) numbered += "." + extension;
    fs::path candidate = folder / numbered;
    if (!path_has_metadata(candidate)) return candidate;
  }
  return folder / (stem + "-" + std::to_string(state::now_unix_ms()));
}

}  // namespace orbitnest::persistence
