/*
 * Builds the address a custom search engine opens, putting the encoded query into its template.
 */
#include "core/config/app_config.h"

#include "platform/base/text.h"
#include "platform/url/url.h"

namespace orbitnest::config {

std::string CustomSearchEngine::resolve(std::string_view query) const {
  const std::string encoded = url::form_urlencode(text::trim(query));
  const auto replace_all = [&](std::string_view placeholder) {
    std::string result;
    std::string_view rest = url_template;
    // Only the remaining template is searched, so inserted query text is never taken for a
    // placeholder.
    for (auto at = rest.find(placeholder); at != std::string_view::npos; at = rest.find(placeholder)) {
      result.append(rest.substr(0, at)).append(encoded);
      rest.remove_prefix(at + placeholder.size());
    }
    return result.append(rest);
  };
  // "{query}" takes precedence: a template holding both forms keeps its "%s" unchanged.
  if (url_template.find("{query}") != std::string::npos) return replace_all("{query}");
  if (url_template.find("%s") != std::string::npos) return replace_all("%s");
  return url_template + encoded;
}

}  // namespace orbitnest::config
