/*
 * Derives a PDF's name from its address and tells a real title from an address used as one, by
 * string comparison alone.
 */
#include "platform/cef/targets/pdf_title.h"

#include "platform/url/url.h"

namespace orbitnest::cef::detail {

namespace {

std::string_view without_scheme(std::string_view url) {
  if (auto colon = url.find("://"); colon != std::string_view::npos)
    return url.substr(colon + 3);
  return url;
}

}  // namespace

std::string pdf_title_from_address(std::string_view url) {
  // Cut first, so that a slash in the query is not taken for the path's: "/a.pdf?next=/b" gives
  // "a.pdf".
  const std::string_view address = url.substr(0, url.find_first_of("?#"));
  const std::string_view after_scheme = without_scheme(address);
  // The host is no file name: "http://example.org" names none.
  const auto path_start = after_scheme.find('/');
  if (path_start != std::string_view::npos) {
    const std::string_view path = after_scheme.substr(path_start);
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    if (!name.empty())
      return url::percent_decode(name);
  }
  return std::string(without_scheme(url));
}

bool is_viewer_title(std::string_view title, std::string_view url) {
  if (title.empty() || title == url)
    return false;
  const std::string_view short_form = without_scheme(url);
  // The engine's stand-in leaves out a lone trailing slash as well.
  return title != short_form &&
         !(short_form.ends_with('/') && title == short_form.substr(0, short_form.size() - 1));
}

}  // namespace orbitnest::cef::detail
