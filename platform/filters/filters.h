#pragma once

// A content-blocking engine for filter lists in the Adblock Plus filter syntax, used through
// four operations: start an empty `FilterSet`, `add_list` texts to it, `Engine::build` an
// engine from it, and `Engine::check` one `Request`.
//
// Supported: network filters with "||" host anchors, "|" start and end anchors, "^"
// separators, "*" wildcards, "@@" exceptions, regular expressions between slashes, and the
// options $important, $match-case, $third-party / $~third-party (first and third party told
// apart by registrable domain), $domain= with "~" exclusions, $method=, the resource types
// with their negations, and $redirect= / $rewrite= (decided as blocks). Lines it does not
// support (cosmetic "##" rules, $popup, $csp, $generichide, unknown options, malformed
// patterns) are skipped without a word.
//
// A built engine never changes; share it read-only between any number of threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace orbitnest::filters {

enum class ResourceType : std::uint8_t {
  Document,
  Subdocument,
  Stylesheet,
  Script,
  Image,
  Font,
  Object,
  Media,
  Xhr,
  Ping,
  Websocket,
  Other,
};

// "document", "subdocument", "stylesheet", "script", "image", "font", "object", "media",
// "xhr", "ping", "websocket", "other"; anything else is Other.
ResourceType resource_type_from_name(std::string_view name);

// One request as the engine sees it. Only the scheme and host of the two addresses are
// parsed; the rest is matched as text.
class Request {
 public:
  // Fails when `url` has no "scheme://host" form. A `source_url` without a host is accepted
  // and counts as a page of no site (every request from it is third-party).
  static Result<Request> make(std::string_view url, std::string_view source_url, std::string_view type,
                              std::string_view method);

  std::string_view url() const { return std::string_view(addresses_).substr(0, url_size_); }
  // The address in ASCII lower case, as most filters match it.
  std::string_view url_lower() const { return std::string_view(addresses_).substr(url_size_); }
  // Lower case, without port or brackets.
  std::string_view host() const { return url_lower().substr(host_start_, host_length_); }
  // Where the host starts in `url_lower`.
  std::size_t host_start() const { return host_start_; }
  const std::string& source_host() const { return source_host_; }
  ResourceType type() const { return type_; }
  bool is_get() const { return is_get_; }
  // The method upper-cased.
  const std::string& method() const { return method_; }

 private:
  // The address as given, then in lower case: one block for both.
  std::string addresses_;
  std::size_t url_size_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_length_ = 0;
  std::string source_host_;
  std::string method_;
  ResourceType type_ = ResourceType::Other;
  bool is_get_ = true;
};

struct ParsedFilter;

// Filters gathered from any number of list texts, not yet indexed.
class FilterSet {
 public:
  FilterSet();
  ~FilterSet();
  FilterSet(FilterSet&&) noexcept;
  FilterSet& operator=(FilterSet&&) noexcept;
  FilterSet(const FilterSet&) = delete;
  FilterSet& operator=(const FilterSet&) = delete;

  // Adds every network filter of the text; returns how many lines were taken as filters.
  std::size_t add_list(std::string_view text);
  // Adds one line; false when it is not a supported network filter.
  bool add_filter(std::string_view line);
  std::size_t size() const;

 private:
  friend class Engine;
  // Copies of the texts given, which the parsed filters point into.
  std::deque<std::string> texts_;
  std::vector<ParsedFilter> filters_;
};

struct CheckResult {
  // Whether the request is to be blocked: a blocking filter matched and no exception did,
  // or an $important blocking filter matched.
  bool matched = false;
  // The text of a blocking filter that matched, if any. Views into the engine: valid while
  // the engine lives.
  std::optional<std::string_view> filter;
  // The text of an exception filter that matched, if any (looked for only after a block).
  std::optional<std::string_view> exception;
};

class Engine {
 public:
  // Indexes the filters for lookup; the set is consumed.
  static std::shared_ptr<const Engine> build(FilterSet set);

  CheckResult check(const Request& request) const;

  // Number of network filters the engine holds.
  std::size_t filter_count() const;

  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  struct Impl;

 private:
  explicit Engine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbitnest::filters
