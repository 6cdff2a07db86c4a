#pragma once

// URLs as the WHATWG URL Standard defines them: parsing (with or without a base), the
// serialization, its components, the setters the browser uses, and the
// application/x-www-form-urlencoded format of query strings.
//
// Input and output are UTF-8. A Url is a plain value: copy it freely; the string views its
// getters return stay valid until the Url is changed or destroyed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::url {

class Url {
 public:
  // The basic URL parser without a state override. A failure names the reason
  // ("invalid URL: relative URL without a base", "invalid URL: invalid host", ...).
  static Result<Url> parse(std::string_view input);
  static Result<Url> parse(std::string_view input, const Url& base);
  static Result<Url> parse(std::string_view input, std::string_view base);
  // Whether `input` parses (against `base` when given), without keeping the result.
  static bool can_parse(std::string_view input,
                        std::optional<std::string_view> base = std::nullopt);

  // The serialization ("href").
  const std::string& href() const { return href_; }

  // Components, in the standard's terms. The scheme comes without ":", the query without "?",
  // the fragment without "#".
  std::string_view scheme() const;
  std::string_view protocol() const;  // scheme followed by ":"
  std::string_view username() const;
  std::string_view password() const;
  bool has_credentials() const { return !username().empty() || !password().empty(); }
  // The serialized host ("example.com", "192.0.2.1", "[::1]"), absent for a null host.
  // An empty host (file:///x) is present and empty.
  std::optional<std::string_view> host() const;
  // The host and the port when there is one, as in "example.com:8080".
  std::string_view host_and_port() const;
  // The explicit port; absent when none was given or it was the scheme's default.
  std::optional<std::uint16_t> port() const;
  // The explicit port, else the default of a special scheme (80, 443, 21, ...).
  std::optional<std::uint16_t> port_or_default() const;
  // The serialized path: "/a/b" for hierarchical URLs, the opaque path for "mailto:x@y".
  std::string_view path() const;
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  // "?query" or the empty text when the query is absent or empty, as in the standard's
  // `search` getter; likewise "#fragment" for `hash`.
  std::string_view search() const;
  std::string_view hash() const;
  std::string origin() const;

  bool is_special() const;
  bool has_opaque_path() const;
  // http, https, ws, wss, ftp, file, or anything else.
  bool scheme_is(std::string_view lower_case_scheme) const { return scheme() == lower_case_scheme; }

  // The standard's setters ("protocol", "host", "query" and so on). Each gives false and
  // leaves the URL unchanged when the standard ignores the new value.
  bool set_href(std::string_view input);
  // Changing http to https also drops a port that is the new scheme's default.
  bool set_scheme(std::string_view scheme);
  bool set_username(std::string_view username);
  bool set_password(std::string_view password);
  bool set_host(std::string_view host);
  bool set_hostname(std::string_view hostname);
  bool set_port(std::string_view port);
  bool set_pathname(std::string_view path);
  // Absent removes the query (no "?"); present sets it, percent-encoding as the standard says.
  void set_query(std::optional<std::string_view> query);
  // The `search` setter: a leading "?" is ignored; the empty text removes the query.
  void set_search(std::string_view search);
  void set_fragment(std::optional<std::string_view> fragment);
  void set_hash(std::string_view hash);

  // The query parsed as application/x-www-form-urlencoded pairs (empty when there is none).
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
  // Replaces the query with the serialization of these pairs; an empty list removes the query.
  void set_query_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  // The serialization, and where each component lies within it.
  std::string href_;
  std::uint32_t scheme_end_ = 0;      // index of ':'
  std::uint32_t username_start_ = 0;  // after "//" (or after ':' when there is no authority)
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = UINT32_MAX;     // index of '?', or UINT32_MAX
  std::uint32_t fragment_start_ = UINT32_MAX;  // index of '#', or UINT32_MAX
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool has_opaque_path_ = false;

  // Where the path ends: at the query, else at the fragment, else at the end.
  std::size_t path_end() const;
  std::string_view slice(std::size_t begin, std::size_t end) const;

  friend class UrlBuilder;
  friend class UrlAssembler;
};

// application/x-www-form-urlencoded, both ways ("a=1&b=%20" <-> {"a","1"},{"b"," "}).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);
std::string serialize_form_urlencoded(
    const std::vector<std::pair<std::string, std::string>>& pairs);
// The byte serializer of one name or value: space becomes "+", and everything but ASCII
// alphanumerics and "*-._" is percent-encoded.
std::string form_urlencode(std::string_view bytes);
// Percent-decoding of bytes ("%41" -> "A"; "%" followed by non-hex stays as it is).
std::string percent_decode(std::string_view input);

// The standard's "domain to ASCII" with beStrict false: all-ASCII domains are lower-cased and
// checked; others go through UTS #46 (ICU). Fails on forbidden code points and IDNA errors.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace orbitnest::url
