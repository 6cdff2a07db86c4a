#include "core/state/omnibar_input.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/config/app_config.h"
#include "core/newtab/newtab.h"
#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::state {
namespace {

constexpr std::array<std::string_view, 6> kTypedSchemes = {"http://", "https://", "file://",
                                                           "about:",  "data:",    "chrome://"};

// The first white-space character (Unicode White_Space) of the text: byte offset and length.
std::optional<std::pair<std::size_t, std::size_t>> first_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = std::min<std::size_t>(lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1,
                                                     text.size() - i);
    if (text::trim(text.substr(i, length)).empty()) return std::make_pair(i, length);
    i += length;
  }
  return std::nullopt;
}

bool has_white_space(std::string_view text) { return first_white_space(text).has_value(); }

}  // namespace

bool is_local_server_input(std::string_view lowered) {
  for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    if (lowered == host) return true;
    if (lowered.starts_with(host) && (lowered[host.size()] == ':' || lowered[host.size()] == '/')) return true;
  }
  return false;
}

bool is_host_like_input(std::string_view trimmed) {
  return !has_white_space(trimmed) && trimmed.find('.') != std::string_view::npos && !trimmed.starts_with('.') &&
         !trimmed.ends_with('.');
}

std::string resolve_omnibar_input_with_config(std::string_view input, const config::AppConfig& config) {
  const std::string_view trimmed = text::trim(input);
  if (auto space = first_white_space(trimmed)) {
    const std::string_view first_word = trimmed.substr(0, space->first);
    const std::string_view rest = text::trim(trimmed.substr(space->first + space->second));
    for (const auto& engine : config.custom_search_engines) {
      if (text::equals_ignore_ascii_case(engine.keyword, first_word)) {
        if (!rest.empty()) return engine.resolve(rest);
        break;
      }
    }
  }
  return resolve_omnibar_input_with_options(trimmed, config.theme_mode, config.search_engine);
}

std::string resolve_omnibar_input_with_options(std::string_view input, config::ThemeMode theme,
                                               config::SearchEngine engine) {
  const std::string_view trimmed = text::trim(input);
  if (trimmed.empty() || text::equals_ignore_ascii_case(trimmed, newtab::kNewtabUri))
    return newtab::newtab_data_uri_with_engine(static_cast<std::uint8_t>(theme), engine);
  const std::string lowered = text::to_ascii_lower(trimmed);
  for (std::string_view scheme : kTypedSchemes)
    if (lowered.starts_with(scheme)) return std::string(trimmed);
  if (is_local_server_input(lowered)) return "http://" + std::string(trimmed);
  if (is_host_like_input(trimmed)) return "https://" + std::string(trimmed);
  return std::string(config::search_url_prefix(engine)) + url::form_urlencode(trimmed);
}

}  // namespace orbitnest::state
