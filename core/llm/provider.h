#pragma once

// The request side of the language-model client: the request body in the two wire dialects
// (Anthropic Messages, and the OpenAI-compatible chat completions that every other provider
// kind speaks), the one POST to the configured provider, the status rule, and the answer text
// of a complete reply. Everything here blocks: call it from an agent thread.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"
#include "core/llm/chat_message.h"
#include "platform/base/result.h"
#include "platform/http/http.h"
#include "platform/json/json_fwd.h"

namespace orbitnest::config {
struct AppConfig;
}

namespace orbitnest::llm {

// One exchange with a provider, from connecting to the last byte of a streamed reply.
inline constexpr std::chrono::seconds kProviderTimeout{90};
// A whole reply body read as text is capped at 10 MiB; a body of exactly that size is read.
inline constexpr std::size_t kMaxReplyBodyBytes = 10 * 1024 * 1024;

// "OpenAI", "Claude", "Gemini", "OpenRouter", "Ollama", "LM Studio".
std::string_view provider_display_name(config::ProviderKind kind);

// The base prompt, followed by the user's additional instructions when the settings hold any.
std::string system_text(const config::AppConfig& config, std::string_view base_system_prompt);

json::Value build_chat_payload(const config::AppConfig& config, std::string_view base_system_prompt,
                               const std::vector<ChatMessage>& messages, bool stream);
json::Value format_anthropic_content(const ChatMessage& message);

// The POST that send_provider_request makes: endpoint, headers in their order, compact body,
// time-out. Fails without network traffic when a remote provider has no key.
Result<http::Request> prepare_provider_request(const config::AppConfig& config, const json::Value& payload);
// Sends the request and reads the whole reply; the status is not looked at. Redirects are not
// followed: a redirect is an error naming its target (the key and the conversation would
// otherwise go to that host).
Result<http::Response> send_provider_request(const config::AppConfig& config, const json::Value& payload);

// The error of a reply that is a redirect; success for any other reply.
Result<void> refuse_redirect(config::ProviderKind kind, std::string_view endpoint, const http::Response& reply);

// Sends the request and reads the whole reply body (at most kMaxReplyBodyBytes). Unlike
// send_provider_request, a failure once the reply's headers are in (a cut-off or oversized
// body) is "failed to read model response body", not a failure to reach the provider. A stop
// request of `stop` ends the exchange at once.
Result<http::Response> read_provider_reply(const config::AppConfig& config, const json::Value& payload,
                                           const std::stop_token& stop = {});

// "{} returned HTTP {}: {}" for a status of 400 or more; success below.
Result<void> check_reply_status(config::ProviderKind kind, int status, std::string_view body);

Result<std::string> extract_completion_text(config::ProviderKind kind, const json::Value& reply);

}  // namespace orbitnest::llm
