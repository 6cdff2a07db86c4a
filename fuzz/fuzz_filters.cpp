// Feeds arbitrary bytes to the filter engine: the bytes up to the first NUL are a filter list,
// the rest holds the request address, the page address and the resource type, one per line.
// The engine is built and asked about the request; the answer must be consistent (a match
// names its filter). Nothing may crash, read out of bounds or hang.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/filters/filters.h"

using namespace orbitnest::filters;

namespace {

std::string_view next_line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string_view list = input.substr(0, split);
  std::string_view rest = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  std::string url(next_line(rest));
  std::string source(next_line(rest));
  std::string type(next_line(rest));
  if (url.empty()) url = "https://ads.example.com/banner/ad.js?x=1";

  FilterSet set;
  set.add_list(list);
  auto engine = Engine::build(std::move(set));
  auto request = Request::make(url, source, type, "GET");
  if (!request.has_value()) return 0;
  CheckResult answer = engine->check(*request);
  if (answer.matched && !answer.filter.has_value()) std::abort();
  if (answer.exception.has_value() && !answer.filter.has_value()) std::abort();
  return 0;
}
