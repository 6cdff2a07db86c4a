// Feeds arbitrary bytes to what reads a language model's replies: the act step reader (a step
// that reads must write back and read again to the same step), every line as a streamed event
// of both wire formats, and the answer text of a complete reply. Nothing may crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/config/enums.h"
#include "core/llm/agent_step.h"
#include "core/llm/provider.h"
#include "core/llm/stream.h"
#include "platform/json/json.h"

using namespace orbitnest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto step = llm::parse_agent_step(text)) {
    auto written = llm::to_compact_json(*step);
    if (!written) std::abort();
    auto again = llm::parse_agent_step(*written);
    if (!again || !(*again == *step)) std::abort();
  }

  for (auto kind : {config::ProviderKind::Anthropic, config::ProviderKind::OpenAi}) {
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto newline = rest.find('\n');
      (void)llm::parse_sse_delta(kind, rest.substr(0, newline));
      rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    }
    if (auto reply = json::parse_strict(text)) (void)llm::extract_completion_text(kind, *reply);
  }
  return 0;
}
