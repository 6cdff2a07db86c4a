// Feeds arbitrary bytes to what the DevTools client reads from outside: the endpoint's target
// listing, the site-data snapshot text and the lossy UTF-8 decoding of every message. Errors
// are fine; crashes, hangs and text that is not valid UTF-8 are not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/cdp/site_storage.h"
#include "core/cdp/targets.h"
#include "core/cdp/utf8_lossy.h"
#include "platform/base/text.h"

using namespace orbitnest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = cdp::utf8_lossy(bytes);
  if (!text::is_valid_utf8(text))
    std::abort();
  if (text::is_valid_utf8(bytes) && text != bytes)
    std::abort();
  if (cdp::utf8_lossy(text) != text)
    std::abort();

  if (auto targets = cdp::parse_targets(bytes)) {
    for (const auto& target : *targets) {
      if (!text::is_valid_utf8(target.id) || !text::is_valid_utf8(target.url))
        std::abort();
    }
  }
  if (auto snapshot = cdp::site_storage_from_json_text(bytes)) {
    // What was read writes back to text that reads as the same snapshot.
    auto again = cdp::site_storage_from_json_text(cdp::to_json_text(*snapshot));
    if (!again || !(*again == *snapshot))
      std::abort();
  }
  return 0;
}
