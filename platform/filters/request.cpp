/*
 * Turns the raw strings of one request into a Request ready for matching. Request::make locates
 * the host with find_host, then stores the address twice in one block, first as given and then in
 * lower case. Lower-casing changes no lengths, so the host's offsets hold in both halves. An
 * address without a host is an error, whereas a source without one just leaves the source host
 * empty.
 */
#include <array>
#include <cstring>

#include "platform/base/text.h"
#include "platform/filters/filters.h"

namespace orbitnest::filters {
namespace {

struct HostSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};

// The host of "scheme://[user@]host[:port]/...", in `address` as given; none without "://".
std::optional<HostSpan> find_host(std::string_view address) {
  std::size_t scheme_end = address.find("://");
  // An address that begins with "://" has no scheme and counts as having no host.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::size_t authority_start = scheme_end + 3;
  std::size_t authority_end = authority_start;
  // Stopping at the first of these keeps an "@" or ":" in the path or query from being read as
  // part of the authority.
  while (authority_end < address.size() && address[authority_end] != '/' && address[authority_end] != '?' &&
         address[authority_end] != '#')
    ++authority_end;
  std::string_view authority = address.substr(authority_start, authority_end - authority_start);
  std::size_t host_start = 0;
  // The last "@" counts, so one inside the user part does not cut the host short.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) host_start = at + 1;
  std::string_view host = authority.substr(host_start);
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets are left out: in "[::1]:8080" the "]" is at 4, so the length is 3 and the span
    // covers "::1".
    return HostSpan{authority_start + host_start + 1, close - 1};
  }
  host = host.substr(0, host.find(':'));
  return HostSpan{authority_start + host_start, host.size()};
}

}  // namespace

// Names are compared exactly, case included; an unknown or empty one gives Other and no error.
ResourceType resource_type_from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, ResourceType>, 12> kNames = {{
      {"document", ResourceType::Document},
      {"subdocument", ResourceType::Subdocument},
      {"stylesheet", ResourceType::Stylesheet},
      {"script", ResourceType::Script},
      {"image", ResourceType::Image},
      {"font", ResourceType::Font},
      {"object", ResourceType::Object},
      {"media", ResourceType::Media},
      {"xhr", ResourceType::Xhr},
      {"ping", ResourceType::Ping},
      {"websocket", ResourceType::Websocket},
      {"other", ResourceType::Other},
  }};
  for (const auto& [text, type] : kNames)
    if (text == name) return type;
  return ResourceType::Other;
}

Result<Request> Request::make(std::string_view url, std::string_view source_url, std::string_view type,
                              std::string_view method) {
  auto host = find_host(url);
  if (!host || host->length == 0) return Error("the request address has no host: " + std::string(url));
  Request request;
  request.url_size_ = url.size();
  // The operation returns the length itself: g++ 12's library may hand it a grown capacity
  // in place of the length asked for.
  request.addresses_.resize_and_overwrite(url.size() * 2, [&](char* block, std::size_t) {
    std::memcpy(block, url.data(), url.size());
    // Branch-free, so that the compiler can lower-case many bytes at once.
    char* lower = block + url.size();
    for (std::size_t i = 0; i < url.size(); ++i) {
      auto c = static_cast<unsigned char>(url[i]);
      // The cast makes the subtraction wrap, so one comparison tests both ends of the range: "Z"
      // gives 25 and gets 32 added, while "@" gives 255 and stays as it is, as do bytes above 127.
      lower[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    return url.size() * 2;
  });
  // Start of the lower-case half; the host offsets are relative to this point.
  const char* lower = request.addresses_.data() + url.size();
  request.host_start_ = host->start;
  request.host_length_ = host->length;
  // A trailing dot names the same host.
  while (request.host_length_ > 1 && lower[request.host_start_ + request.host_length_ - 1] == '.')
    --request.host_length_;
  if (auto source_host = find_host(source_url)) {
    request.source_host_ = text::to_ascii_lower(source_url.substr(source_host->start, source_host->length));
    while (request.source_host_.ends_with('.')) request.source_host_.pop_back();
  }
  request.type_ = resource_type_from_name(type);
  request.method_ = text::to_ascii_upper(method);
  request.is_get_ = request.method_ == "GET";
  return request;
}

}  // namespace orbitnest::filters
