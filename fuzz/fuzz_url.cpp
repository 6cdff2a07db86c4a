// Bad input never breaks the URL layer: parsing with and without a base, the serialization
// reading back as itself, the setters, and form-urlencoded round trips.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace {

using orbitnest::url::Url;

void check(bool condition, const char* what, std::string_view detail) {
  if (condition)
    return;
  std::fprintf(stderr, "fuzz_url: %s: [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// A serialization parses again to itself, with the same components.
void check_stable(const Url& url) {
  auto again = Url::parse(url.href());
  check(again.has_value(), "serialization does not parse", url.href());
  check(again->href() == url.href(), "serialization not stable", url.href());
  check(again->host() == url.host(), "host not stable", url.href());
  check(again->port() == url.port(), "port not stable", url.href());
  check(again->path() == url.path(), "path not stable", url.href());
  check(again->query() == url.query(), "query not stable", url.href());
  check(again->fragment() == url.fragment(), "fragment not stable", url.href());
  check(again->username() == url.username(), "username not stable", url.href());
  check(again->password() == url.password(), "password not stable", url.href());
  // The getters stay inside the serialization and agree with it.
  std::string rebuilt(url.protocol());
  check(url.href().compare(0, rebuilt.size(), rebuilt) == 0, "protocol not a prefix", url.href());
  (void)url.origin();
  (void)url.host_and_port();
  (void)url.search();
  (void)url.hash();
  (void)url.port_or_default();
}

void exercise_setter(Url url, unsigned which, std::string_view value) {
  switch (which % 12) {
    case 0:
      url.set_scheme(value);
      break;
    case 1:
      url.set_username(value);
      break;
    case 2:
      url.set_password(value);
      break;
    case 3:
      url.set_host(value);
      break;
    case 4:
      url.set_hostname(value);
      break;
    case 5:
      url.set_port(value);
      break;
    case 6:
      url.set_pathname(value);
      break;
    case 7:
      url.set_search(value);
      break;
    case 8:
      url.set_hash(value);
      break;
    case 9:
      url.set_query(value);
      break;
    case 10:
      url.set_query_pairs(orbitnest::url::parse_form_urlencoded(value));
      break;
    case 11:
      url.set_href(value);
      break;
  }
  // A setter can leave a serialization that reads back differently, as the standard allows
  // (http://h/c| turned into file://h/c| reads back as file://h/c:), but it always reads
  // back, and from then on it is stable.
  auto again = Url::parse(url.href());
  check(again.has_value(), "serialization after a setter does not parse", url.href());
  check_stable(*again);
}

void check_form_round_trip(std::string_view text) {
  auto pairs = orbitnest::url::parse_form_urlencoded(text);
  std::string serialized = orbitnest::url::serialize_form_urlencoded(pairs);
  check(orbitnest::url::parse_form_urlencoded(serialized) == pairs, "form pairs do not round-trip",
        text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  unsigned control = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The input, then after the first newline-free NUL the second text (a base or a value).
  std::size_t split = rest.find('\0');
  std::string_view input = rest.substr(0, split);
  std::string_view second =
      split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  auto url = Url::parse(input);
  if (url) {
    check_stable(*url);
    exercise_setter(*url, control, second);
  }
  if (split != std::string_view::npos) {
    auto base = Url::parse(second);
    if (base) {
      auto relative = Url::parse(input, *base);
      if (relative)
        check_stable(*relative);
      (void)Url::can_parse(input, second);
    }
  }
  check_form_round_trip(input);
  (void)orbitnest::url::domain_to_ascii(input);
  (void)orbitnest::url::percent_decode(input);
  (void)orbitnest::url::form_urlencode(input);
  return 0;
}
