#pragma once

// Replies of language-model providers as their real services send them, for local test servers
// (tests/support/http_test_server.h) that stand in for a provider: the Anthropic Messages
// format and the OpenAI-compatible chat-completions format, each as one complete JSON reply and
// as a server-sent event stream.
//
//   server.on("/v1/messages", testing::model_reply(testing::ModelDialect::Anthropic, "Hello"));
//   server.on("/v1/chat/completions",
//             testing::model_stream(testing::ModelDialect::OpenAiCompatible, {"Hel", "lo"}));

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_test_server.h"

namespace orbitnest::testing {

enum class ModelDialect { Anthropic, OpenAiCompatible };

// The body of a complete reply whose answer is `text`.
std::string model_reply_body(ModelDialect dialect, std::string_view text);
// The events of a streamed reply whose answer is `pieces` joined, one event per element: the
// framing events the service sends around the text (message start and stop, role and finish
// chunks, "[DONE]") included.
std::vector<std::string> model_stream_events(ModelDialect dialect, const std::vector<std::string>& pieces);

ScriptedResponse model_reply(ModelDialect dialect, std::string_view text);
ScriptedResponse model_stream(ModelDialect dialect, const std::vector<std::string>& pieces,
                              std::chrono::milliseconds pause = {});
// An error reply the way the services send one.
ScriptedResponse model_error(ModelDialect dialect, int status, std::string_view message);

}  // namespace orbitnest::testing
