/*
 * Turns a request's addresses and type into a yes or no from the filter engine: a cheap test drops
 * requests that need no check, the source page is chosen, and the engine is asked.
 */
#include "core/adblock/decision.h"

#include "platform/filters/filters.h"

namespace orbitnest::adblock {
namespace {

bool is_http_address(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

}  // namespace

bool is_checked_request(std::string_view url, std::string_view resource_type) {
  return url.size() >= 7 && resource_type != "document" && is_http_address(url);
}

std::string_view request_source(std::string_view url, std::string_view frame_url) {
  return is_http_address(frame_url) ? frame_url : url;
}

bool engine_blocks(const filters::Engine& engine, std::string_view url, std::string_view source,
                   std::string_view resource_type) {
  auto request = filters::Request::make(url, source, resource_type, "GET");
  if (!request.has_value()) return false;
  filters::CheckResult answer = engine.check(*request);
  // `matched` alone blocks; otherwise a filter that was found blocks only when no exception came
  // with it.
  return answer.matched || (answer.filter.has_value() && !answer.exception.has_value());
}

}  // namespace orbitnest::adblock
