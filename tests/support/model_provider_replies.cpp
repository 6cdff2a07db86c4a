#include "tests/support/model_provider_replies.h"

#include <nlohmann/json.hpp>

namespace orbitnest::testing {
namespace {

using nlohmann::ordered_json;

std::string sse(std::string_view event, const ordered_json& data) {
  std::string text;
  if (!event.empty()) text += "event: " + std::string(event) + "\n";
  return text + "data: " + data.dump() + "\n\n";
}

ordered_json openai_chunk(const ordered_json& delta, const ordered_json& finish_reason) {
  return ordered_json{{"id", "chatcmpl-test"},
                      {"object", "chat.completion.chunk"},
                      {"created", 1760000000},
                      {"model", "test-model"},
                      {"choices", ordered_json::array({ordered_json{
                                      {"index", 0}, {"delta", delta}, {"finish_reason", finish_reason}}})}};
}

}  // namespace

std::string model_reply_body(ModelDialect dialect, std::string_view text) {
  if (dialect == ModelDialect::Anthropic) {
    return ordered_json{
        {"id", "msg_test"},
        {"type", "message"},
        {"role", "assistant"},
        {"model", "test-model"},
        {"content", ordered_json::array({ordered_json{{"type", "text"}, {"text", text}}})},
        {"stop_reason", "end_turn"},
        {"stop_sequence", nullptr},
        {"usage", ordered_json{{"input_tokens", 12}, {"output_tokens", 7}}}}
        .dump();
  }
  return ordered_json{
      {"id", "chatcmpl-test"},
      {"object", "chat.completion"},
      {"created", 1760000000},
      {"model", "test-model"},
      {"choices", ordered_json::array({ordered_json{{"index", 0},
                                                    {"message", {{"role", "assistant"}, {"content", text}}},
                                                    {"finish_reason", "stop"}}})},
      {"usage", ordered_json{{"prompt_tokens", 12}, {"completion_tokens", 7}, {"total_tokens", 19}}}}
      .dump();
}

std::vector<std::string> model_stream_events(ModelDialect dialect, const std::vector<std::string>& pieces) {
  std::vector<std::string> events;
  if (dialect == ModelDialect::Anthropic) {
    events.push_back(sse("message_start",
                         {{"type", "message_start"},
                          {"message",
                           {{"id", "msg_test"}, {"type", "message"}, {"role", "assistant"},
                            {"content", ordered_json::array()}, {"model", "test-model"},
                            {"stop_reason", nullptr}, {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}}));
    events.push_back(sse("content_block_start", {{"type", "content_block_start"},
                                                 {"index", 0},
                                                 {"content_block", {{"type", "text"}, {"text", ""}}}}));
    events.push_back(sse("ping", {{"type", "ping"}}));
    for (const auto& piece : pieces) {
      events.push_back(sse("content_block_delta", {{"type", "content_block_delta"},
                                                   {"index", 0},
                                                   {"delta", {{"type", "text_delta"}, {"text", piece}}}}));
    }
    events.push_back(sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}));
    events.push_back(sse("message_delta", {{"type", "message_delta"},
                                           {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                           {"usage", {{"output_tokens", 7}}}}));
    events.push_back(sse("message_stop", {{"type", "message_stop"}}));
    return events;
  }
  events.push_back(sse("", openai_chunk({{"role", "assistant"}, {"content", ""}}, nullptr)));
  for (const auto& piece : pieces) events.push_back(sse("", openai_chunk({{"content", piece}}, nullptr)));
  events.push_back(sse("", openai_chunk(ordered_json::object(), "stop")));
  events.push_back("data: [DONE]\n\n");
  return events;
}

ScriptedResponse model_reply(ModelDialect dialect, std::string_view text) {
  return ScriptedResponse::json(model_reply_body(dialect, text));
}

ScriptedResponse model_stream(ModelDialect dialect, const std::vector<std::string>& pieces,
                              std::chrono::milliseconds pause) {
  return ScriptedResponse::event_stream(model_stream_events(dialect, pieces), pause);
}

ScriptedResponse model_error(ModelDialect dialect, int status, std::string_view message) {
  if (dialect == ModelDialect::Anthropic) {
    return ScriptedResponse::json(
        ordered_json{{"type", "error"}, {"error", {{"type", "authentication_error"}, {"message", message}}}}.dump(),
        status);
  }
  return ScriptedResponse::json(
      ordered_json{{"error", {{"message", message}, {"type", "invalid_request_error"}, {"code", nullptr}}}}.dump(),
      status);
}

}  // namespace orbitnest::testing
