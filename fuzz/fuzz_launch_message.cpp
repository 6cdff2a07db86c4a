// Bad input never breaks what the running browser reads from a later start: any bytes are a
// launch's message or none, and a message read back is what the start sends for its URLs.
// The input is read twice: whole, as what came on the socket, and split at NUL bytes, as the URLs
// a start hands over.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/launch_handoff.h"

namespace {

using orbitnest::appkit::launch_message;
using orbitnest::appkit::urls_in_launch_message;

void check(bool condition, const char* what, std::string_view detail) {
  if (condition)
    return;
  std::fprintf(stderr, "fuzz_launch_message: %s: [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // What came on the socket: a message is exactly what its URLs make.
  if (const auto urls = urls_in_launch_message(text)) {
    check(launch_message(*urls) == text, "a message is not what its URLs make", text);
    for (const std::string& url : *urls)
      check(url.find_first_of("\r\n") == std::string::npos, "a URL holds a line break", url);
  }

  // The URLs a start hands over: they come back in order, but for those holding a line break.
  std::vector<std::string> given;
  std::vector<std::string> kept;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\0', start), text.size());
    given.emplace_back(text.substr(start, end - start));
    if (given.back().find_first_of("\r\n") == std::string::npos)
      kept.push_back(given.back());
    start = end + 1;
  }
  const std::string message = launch_message(given);
  const auto read = urls_in_launch_message(message);
  check(read.has_value(), "a start's message does not read", message);
  check(*read == kept, "a start's URLs do not come back", message);
  return 0;
}
