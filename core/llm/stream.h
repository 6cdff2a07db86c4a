#pragma once

// Streamed answers: the reply read as server-sent events line by line, each piece of answer
// text handed on as soon as its line is complete. A provider that ignores the request for a
// stream and sends one ordinary JSON reply is answered all the same.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"
#include "core/llm/chat_message.h"
#include "platform/base/result.h"

namespace orbitnest::config {
struct AppConfig;
}

namespace orbitnest::llm {

// Called on the calling thread, in arrival order, never with empty text.
using ChunkCallback = std::function<void(const std::string& piece)>;

// The whole answer: the pieces joined, or the answer of a plain JSON reply. A stop request of
// `stop` ends the exchange at once.
Result<std::string> stream_chat_completion(const config::AppConfig& config,
                                           std::string_view base_system_prompt,
                                           const std::vector<ChatMessage>& messages,
                                           const ChunkCallback& on_chunk,
                                           const std::stop_token& stop = {});

// The answer text carried by one line of the stream, if any.
std::optional<std::string> parse_sse_delta(config::ProviderKind kind, std::string_view line);

}  // namespace orbitnest::llm
