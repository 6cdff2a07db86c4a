// The setters. They are rare next to parsing, so each one takes the URL apart into owned
// components, changes one, and writes the serialization again.

#include <string>

#include "platform/url/url.h"
#include "platform/url/url_internal.h"
#include "platform/url/url_scheme.h"

namespace orbitnest::url {

using detail::Failure;

namespace {

// Owned copies of the parts of a URL, already encoded and without their delimiters. Absent and
// empty differ for the optional ones: an absent host writes no "//" while an empty one does, and
// an empty query still writes "?". For the username and password, empty means there is none.
struct Components {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// Copies the text but keeps absent apart from empty, which a plain string would merge.
std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text)
    return std::nullopt;
  return std::string(*text);
}

// The port state with a state override: leading digits, the rest ignored. Absent when there
// are no digits or the number is out of range.
std::optional<std::uint32_t> leading_port(std::string_view input) {
  std::uint32_t value = 0;
  std::size_t i = 0;
  for (; i < input.size() && detail::is_ascii_digit(input[i]); ++i) {
    value = value * 10 + static_cast<std::uint32_t>(input[i] - '0');
    // Testing after each digit keeps the value from overflowing, however long the input: it is at
    // most 65535 * 10 + 9 before the test. "80a" gives 80 and "65536" gives nothing.
    if (value > 65535)
      return std::nullopt;
  }
  if (i == 0)
    return std::nullopt;
  return value;
}

// Absent stands for the scheme's default, so a default port is never written out. The cast relies
// on the port being at most 65535, which leading_port ensures.
std::optional<std::uint16_t> port_unless_default(std::uint32_t port, std::string_view scheme) {
  if (static_cast<int>(port) == default_port(scheme_type(scheme)))
    return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

namespace {

// Copies each component out, because the getters return views into the string that the caller is
// about to replace.
Components take_apart(const Url& url) {
  Components parts;
  parts.scheme = std::string(url.scheme());
  parts.username = std::string(url.username());
  parts.password = std::string(url.password());
  parts.host = owned(url.host());
  parts.port = url.port();
  parts.path = std::string(url.path());
  parts.opaque_path = url.has_opaque_path();
  parts.query = owned(url.query());
  parts.fragment = owned(url.fragment());
  return parts;
}

}  // namespace

// Writes components back as a Url.
class UrlAssembler {
 public:
  static Url assemble(const Components& parts) {
    Url url;
    std::string& out = url.href_;
    out.reserve(parts.scheme.size() + parts.path.size() + 16 +
                (parts.host ? parts.host->size() : 0));
    out = parts.scheme;
    url.scheme_end_ = static_cast<std::uint32_t>(out.size());
    out += ':';
    if (parts.host) {
      out += "//";
      url.username_start_ = static_cast<std::uint32_t>(out.size());
      out += parts.username;
      url.username_end_ = static_cast<std::uint32_t>(out.size());
      if (!parts.password.empty()) {
        out += ':';
        out += parts.password;
      }
      // Any credentials need the '@', even a password alone: that gives ":pw@", and password()
      // finds its ':' right at username_end_.
      if (out.size() > url.username_start_)
        out += '@';
      url.host_start_ = static_cast<std::uint32_t>(out.size());
      out += *parts.host;
      url.host_end_ = static_cast<std::uint32_t>(out.size());
      url.has_host_ = true;
      if (parts.port) {
        out += ':';
        out += std::to_string(*parts.port);
      }
      url.port_ = parts.port;
    } else {
      auto end = static_cast<std::uint32_t>(out.size());
      // With all four offsets at the same place, the username and password getters give empty
      // text.
      url.username_start_ = url.username_end_ = url.host_start_ = url.host_end_ = end;
      // Without a host, a path beginning with "//" would be read back as an authority. The "/."
      // prevents that and lies before path_start_, so path() does not show it: scheme "a" with
      // path "//b" gives "a:/.//b" and a path from offset 4.
      if (!parts.opaque_path && parts.path.size() > 1 && parts.path[0] == '/' &&
          parts.path[1] == '/') {
        out += "/.";
      }
    }
    url.path_start_ = static_cast<std::uint32_t>(out.size());
    out += parts.path;
    url.has_opaque_path_ = parts.opaque_path;
    if (parts.query) {
      url.query_start_ = static_cast<std::uint32_t>(out.size());
      out += '?';
      out += *parts.query;
    }
    if (parts.fragment) {
      url.fragment_start_ = static_cast<std::uint32_t>(out.size());
      out += '#';
      out += *parts.fragment;
    }
    return url;
  }
};

namespace {

// Whether the URL can have a username, a password or a port.
bool can_have_credentials_or_port(const Url& url) {
  auto host = url.host();
  return host && !host->empty() && !url.scheme_is("file");
}

// Repairs the text first, because append_percent_encoded expects valid UTF-8. Unlike
// prepare_input, this keeps tabs and newlines, which are then encoded: a tab becomes "%09". A '%'
// is not in the userinfo set, so existing escapes stay as they are.
std::string encode_repaired(std::string_view input, detail::EncodeSet set) {
  std::string storage;
  std::string_view text = input;
  if (!detail::is_valid_utf8(input)) {
    detail::append_utf8_repaired(storage, input);
    text = storage;
  }
  std::string out;
  detail::append_percent_encoded(out, text, set);
  return out;
}

}  // namespace

bool Url::set_href(std::string_view input) {
  auto parsed = Url::parse(input);
  // The input is parsed into a separate value, so a failure leaves this URL untouched.
  if (!parsed)
    return false;
  *this = std::move(*parsed);
  return true;
}

bool Url::set_scheme(std::string_view value) {
  std::string storage;
  // Without trimming, a leading space stays and fails the letter test below.
  std::string_view input = detail::prepare_input(value, storage, false);
  if (input.empty() || !detail::is_ascii_alpha(input[0]))
    return false;
  std::size_t end = 1;
  while (end < input.size() && detail::is_scheme_code_point(input[end]))
    ++end;
  // The name may end at the end of the input or at a ':', after which everything is ignored:
  // "https:x" sets "https".
  if (end < input.size() && input[end] != ':')
    return false;
  std::string scheme;
  for (std::size_t i = 0; i < end; ++i)
    scheme += detail::to_ascii_lower(input[i]);

  SchemeType old_type = scheme_type(this->scheme());
  SchemeType new_type = scheme_type(scheme);
  // Special and other schemes follow different parsing rules, so a URL cannot cross between them:
  // http to ws is accepted, http to mailto is refused.
  if ((old_type == SchemeType::other) != (new_type == SchemeType::other))
    return false;
  // A file URL has neither credentials nor a port.
  if ((has_credentials() || port_) && new_type == SchemeType::file)
    return false;
  if (old_type == SchemeType::file && host() && host()->empty())
    return false;

  Components parts = take_apart(*this);
  parts.scheme = std::move(scheme);
  if (parts.port && static_cast<int>(*parts.port) == default_port(new_type))
    parts.port.reset();
  *this = UrlAssembler::assemble(parts);
  return true;
}

bool Url::set_username(std::string_view username) {
  if (!can_have_credentials_or_port(*this))
    return false;
  Components parts = take_apart(*this);
  // The userinfo set includes ':', '@' and '/', so the name cannot end early or run into the
  // password or host: "a:b" is stored as "a%3Ab". Empty input removes the username.
  parts.username = encode_repaired(username, detail::kUserinfo);
  *this = UrlAssembler::assemble(parts);
  return true;
}

bool Url::set_password(std::string_view password) {
  if (!can_have_credentials_or_port(*this))
    return false;
  Components parts = take_apart(*this);
  // Encoded with the same set as the username; empty input removes the password together with its
  // ':'.
  parts.password = encode_repaired(password, detail::kUserinfo);
  *this = UrlAssembler::assemble(parts);
  return true;
}

namespace {

// The host and hostname setters: the host state with a state override. Gives whether the URL
// changed (a bad port after a good host still changes the host, as the standard has it).
bool set_host_components(Components& parts, std::string_view input, bool hostname_only) {
  bool special = scheme_type(parts.scheme) != SchemeType::other;
  // A file URL has no port, so a ':' is not split off here but goes to the host parser with the
  // rest. An empty host is allowed, and "localhost" is stored as empty.
  if (parts.scheme == "file") {
    std::size_t end = input.find_first_of("/\\?#");
    std::string_view buffer = input.substr(0, end);
    std::string host;
    if (!buffer.empty()) {
      if (detail::append_host(host, buffer, true) != Failure::none)
        return false;
      if (host == "localhost")
        host.clear();
    }
    parts.host = std::move(host);
    return true;
  }
  // The colons of an IPv6 address are not port separators: in "[::1]:8080" the scan passes the
  // bracketed part and stops at the ':' at offset 5.
  bool inside_brackets = false;
  std::size_t end = 0;
  for (; end < input.size(); ++end) {
    char c = input[end];
    if (c == ':' && !inside_brackets)
      break;
    // A backslash counts as a slash only in special URLs; elsewhere it stays in the host text.
    if (c == '/' || c == '?' || c == '#' || (c == '\\' && special))
      break;
    if (c == '[')
      inside_brackets = true;
    if (c == ']')
      inside_brackets = false;
  }
  std::string_view buffer = input.substr(0, end);
  bool at_port = end < input.size() && input[end] == ':';
  if (at_port) {
    // A port needs a host before it, so ":80" is refused. The hostname setter refuses a port
    // outright, so "h:80" changes nothing there.
    if (buffer.empty() || hostname_only)
      return false;
  } else {
    if (special && buffer.empty())
      return false;
    // A non-special URL may have an empty host, but not while it has credentials or a port, which
    // need a host.
    if (buffer.empty() && (!parts.username.empty() || !parts.password.empty() || parts.port)) {
      return false;
    }
  }
  std::string host;
  if (!buffer.empty() && detail::append_host(host, buffer, special) != Failure::none)
    return false;
  parts.host = std::move(host);
  if (at_port) {
    // Without usable digits, as in "h:" or "h:99999", the old port stays. A default port clears
    // it: "h:80" on an http URL leaves none.
    if (auto port = leading_port(input.substr(end + 1))) {
      parts.port = port_unless_default(*port, parts.scheme);
    }
  }
  return true;
}

}  // namespace

bool Url::set_host(std::string_view host) {
  // An opaque path, as in "mailto:x@y", leaves no place for an authority.
  if (has_opaque_path_)
    return false;
  std::string storage;
  std::string_view input = detail::prepare_input(host, storage, false);
  Components parts = take_apart(*this);
  // On failure only the local parts may have changed, and they are dropped, so the URL stays as it
  // was.
  if (!set_host_components(parts, input, false))
    return false;
  *this = UrlAssembler::assemble(parts);
  return true;
}

bool Url::set_hostname(std::string_view hostname) {
  if (has_opaque_path_)
    return false;
  std::string storage;
  std::string_view input = detail::prepare_input(hostname, storage, false);
  Components parts = take_apart(*this);
  // Differs from set_host only in this flag, which makes any port in the input a failure.
  if (!set_host_components(parts, input, true))
    return false;
  *this = UrlAssembler::assemble(parts);
  return true;
}

bool Url::set_port(std::string_view port) {
  if (!can_have_credentials_or_port(*this))
    return false;
  std::string storage;
  std::string_view input = detail::prepare_input(port, storage, false);
  Components parts = take_apart(*this);
  // Tests the raw argument, not the prepared one. Empty text removes the port, but a lone tab is
  // not empty: it is stripped to nothing, has no digits and is refused.
  if (port.empty()) {
    parts.port.reset();
  } else {
    auto value = leading_port(input);
    if (!value)
      return false;
    // "8080abc" sets 8080, and "80" on an http URL leaves no explicit port.
    parts.port = port_unless_default(*value, parts.scheme);
  }
  *this = UrlAssembler::assemble(parts);
  return true;
}

bool Url::set_pathname(std::string_view path) {
  if (has_opaque_path_)
    return false;
  std::string storage;
  std::string_view input = detail::prepare_input(path, storage, false);
  Components parts = take_apart(*this);
  bool special = is_special();
  std::string new_path;
  std::size_t pos = 0;
  if (special) {
    // append_path writes a "/" before each segment, so one leading separator is skipped: "a" and
    // "/a" both give "/a", where keeping it would add an empty segment.
    if (!input.empty() && (input[0] == '/' || input[0] == '\\'))
      pos = 1;
    // new_path holds nothing but the path, so the path begins at 0 in it. The final true keeps '?'
    // and '#' as part of the path instead of ending it.
    detail::append_path(new_path, 0, input, pos, true, scheme_is("file"), true);
  } else if (input.empty()) {
    if (!parts.host)
      new_path = "/";
  } else {
    if (input[0] == '/')
      pos = 1;
    detail::append_path(new_path, 0, input, pos, false, false, true);
  }
  parts.path = std::move(new_path);
  *this = UrlAssembler::assemble(parts);
  return true;
}

void Url::set_query(std::optional<std::string_view> query) {
  Components parts = take_apart(*this);
  if (!query) {
    parts.query.reset();
  } else {
    std::string storage;
    std::string_view input = detail::prepare_input(*query, storage, false);
    std::string encoded;
    // Both sets encode '#', so a query cannot start a fragment. The special one also encodes the
    // apostrophe: "a'b" becomes "a%27b" in an https URL and stays as it is in a non-special one.
    detail::append_percent_encoded(encoded, input,
                                   is_special() ? detail::kSpecialQuery : detail::kQuery);
    parts.query = std::move(encoded);
  }
  *this = UrlAssembler::assemble(parts);
}

void Url::set_search(std::string_view search) {
  if (search.empty())
    return set_query(std::nullopt);
  if (search.front() == '?')
    search.remove_prefix(1);
  set_query(search);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  Components parts = take_apart(*this);
  if (!fragment) {
    parts.fragment.reset();
  } else {
    std::string storage;
    std::string_view input = detail::prepare_input(*fragment, storage, false);
    std::string encoded;
    // '#' is not in the fragment set and stays as it is. That is unambiguous, since fragment()
    // takes everything from the first '#' to the end of href.
    detail::append_percent_encoded(encoded, input, detail::kFragment);
    parts.fragment = std::move(encoded);
  }
  *this = UrlAssembler::assemble(parts);
}

void Url::set_hash(std::string_view hash) {
  if (hash.empty())
    return set_fragment(std::nullopt);
  // As with set_search, a lone "#" leaves an empty fragment in href, while empty text removes it.
  if (hash.front() == '#')
    hash.remove_prefix(1);
  set_fragment(hash);
}

void Url::set_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Components parts = take_apart(*this);
  if (pairs.empty()) {
    parts.query.reset();
  } else {
    // The form serializer does its own encoding, so its result goes in directly: the pair "a b"
    // and "1" becomes "a+b=1".
    parts.query = serialize_form_urlencoded(pairs);
  }
  *this = UrlAssembler::assemble(parts);
}

}  // namespace orbitnest::url
