// The component getters: views into the serialization.

#include <string>

#include "platform/url/url.h"
#include "platform/url/url_internal.h"
#include "platform/url/url_scheme.h"

namespace orbitnest::url {

using detail::kAbsent;

// Offsets past the text are pulled back to its end, and an end before the beginning is raised to
// it. So substr cannot throw, the length cannot wrap around, and a bad range gives an empty view.
std::string_view Url::slice(std::size_t begin, std::size_t end) const {
  if (begin > href_.size())
    begin = href_.size();
  if (end > href_.size())
    end = href_.size();
  if (end < begin)
    end = begin;
  return std::string_view(href_).substr(begin, end - begin);
}

std::size_t Url::path_end() const {
  // When both are present the query comes before the fragment, so its offset has to be tested
  // first.
  if (query_start_ != kAbsent)
    return query_start_;
  if (fragment_start_ != kAbsent)
    return fragment_start_;
  return href_.size();
}

std::string_view Url::scheme() const {
  return slice(0, scheme_end_);
}

std::string_view Url::protocol() const {
  return slice(0, href_.empty() ? 0 : scheme_end_ + 1);
}

std::string_view Url::username() const {
  return slice(username_start_, username_end_);
}

std::string_view Url::password() const {
  // "user:pass@host": the password lies between the ':' after the username and the '@'.
  if (username_end_ < host_start_ && username_end_ < href_.size() && href_[username_end_] == ':') {
    return slice(username_end_ + 1, host_start_ - 1);
  }
  return {};
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_)
    return std::nullopt;
  return slice(host_start_, host_end_);
}

std::string_view Url::host_and_port() const {
  if (!has_host_)
    return {};
  // With a port, the text between host_end_ and path_start_ is ":8080", so ending at path_start_
  // takes it in.
  return slice(host_start_, port_ ? path_start_ : host_end_);
}

std::optional<std::uint16_t> Url::port() const {
  return port_;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_)
    return port_;
  int port = default_port(scheme_type(scheme()));
  // The file scheme and all non-special schemes give -1, which must not reach the narrowing cast.
  if (port < 0)
    return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::string_view Url::path() const {
  return slice(path_start_, path_end());
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == kAbsent)
    return std::nullopt;
  // A bare "?" gives a present, empty query here, whereas search() gives empty text for it.
  return slice(query_start_ + 1, fragment_start_ != kAbsent ? fragment_start_ : href_.size());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == kAbsent)
    return std::nullopt;
  return slice(fragment_start_ + 1, href_.size());
}

std::string_view Url::search() const {
  if (query_start_ == kAbsent)
    return {};
  std::string_view with_mark =
      slice(query_start_, fragment_start_ != kAbsent ? fragment_start_ : href_.size());
  return with_mark.size() > 1 ? with_mark : std::string_view();
}

std::string_view Url::hash() const {
  if (fragment_start_ == kAbsent)
    return {};
  std::string_view with_mark = slice(fragment_start_, href_.size());
  return with_mark.size() > 1 ? with_mark : std::string_view();
}

std::string Url::origin() const {
  switch (scheme_type(scheme())) {
    case SchemeType::http:
    case SchemeType::https:
    case SchemeType::ws:
    case SchemeType::wss:
    case SchemeType::ftp: {
      std::string origin(scheme());
      origin += "://";
      origin += host_and_port();
      return origin;
    }
    default:
      break;
  }
  if (scheme() == "blob") {
    auto inner = Url::parse(path());
    if (inner && (inner->scheme_is("http") || inner->scheme_is("https")))
      return inner->origin();
  }
  return "null";
}

bool Url::is_special() const {
  return scheme_type(scheme()) != SchemeType::other;
}

bool Url::has_opaque_path() const {
  return has_opaque_path_;
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  auto text = query();
  if (!text)
    return {};
  return parse_form_urlencoded(*text);
}

}  // namespace orbitnest::url
