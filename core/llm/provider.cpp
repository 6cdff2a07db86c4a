/*
 * Builds the one POST that asks the configured provider for a completion, sends it, and takes the
 * answer text out of the reply. build_chat_payload and extract_completion_text both branch on the
 * provider kind, so a reply must be read with the kind its payload was built for. A caller builds
 * the payload, sends it through send_provider_request or read_provider_reply, checks the status
 * itself with check_reply_status, then parses the body and extracts the text. Nothing is kept
 * between calls.
 */
#include "core/llm/provider.h"

#include <fmt/format.h>

#include "core/config/app_config.h"
#include "platform/base/text.h"
#include "platform/http/body_cap.h"
#include "platform/json/json.h"

namespace orbitnest::llm {
namespace {

using config::ProviderKind;

// Keys are added in lexicographic order, so the compact body is the same byte for byte on every
// run (the providers themselves do not care about the order).
json::Value openai_content(const ChatMessage& message) {
  // A message without an image goes out as a plain string; with one it becomes an array of blocks,
  // text before image. The image travels inline as a data URL, so its base64 must come without a
  // prefix.
  if (!message.image) return message.content;
  json::Value text_block = json::Value::object();
  text_block["text"] = message.content;
  text_block["type"] = "text";
  json::Value url = json::Value::object();
  url["url"] = "data:image/jpeg;base64," + *message.image;
  json::Value image_block = json::Value::object();
  image_block["image_url"] = std::move(url);
  image_block["type"] = "image_url";
  return json::Value::array({std::move(text_block), std::move(image_block)});
}

json::Value message_object(std::string_view role, json::Value content) {
  json::Value value = json::Value::object();
  value["content"] = std::move(content);
  value["role"] = role;
  return value;
}

}  // namespace

std::string_view provider_display_name(ProviderKind kind) {
  return config::provider_info(kind).display_name;
}

std::string system_text(const config::AppConfig& config, std::string_view base_system_prompt) {
  // Trimming first makes a setting of blanks count as none, so the heading is not added over
  // nothing.
  const auto extra = text::trim(config.agent_system_prompt);
  if (extra.empty()) return std::string(base_system_prompt);
  return fmt::format("{}\n\nAdditional user instructions:\n{}", base_system_prompt, extra);
}

// Makes the same choice as openai_content, but the image block comes first and the base64 data
// stands in its own field next to the media type, with no data URL.
json::Value format_anthropic_content(const ChatMessage& message) {
  if (!message.image) return message.content;
  json::Value source = json::Value::object();
  source["data"] = *message.image;
  source["media_type"] = "image/jpeg";
  source["type"] = "base64";
  json::Value image_block = json::Value::object();
  image_block["source"] = std::move(source);
  image_block["type"] = "image";
  json::Value text_block = json::Value::object();
  text_block["text"] = message.content;
  text_block["type"] = "text";
  return json::Value::array({std::move(image_block), std::move(text_block)});
}

json::Value build_chat_payload(const config::AppConfig& config, std::string_view base_system_prompt,
                               const std::vector<ChatMessage>& messages, bool stream) {
  const ProviderKind kind = config.active_provider;
  const std::string system = system_text(config, base_system_prompt);
  json::Value list = json::Value::array();
  json::Value payload = json::Value::object();

  if (kind == ProviderKind::Anthropic) {
    for (const auto& message : messages) {
      // The system text goes in the top-level field below, so a message with this role is left out
      // and its content is not sent. The OpenAI-compatible branch passes such messages through
      // after its own system entry.
      if (message.role == "system") continue;
      list.push_back(message_object(message.role, format_anthropic_content(message)));
    }
    payload["max_tokens"] = 2048;
    payload["messages"] = std::move(list);
    payload["model"] = config.model_for(kind);
    if (stream) payload["stream"] = true;
    payload["system"] = system;
    return payload;
  }

  list.push_back(message_object("system", system));
  for (const auto& message : messages) list.push_back(message_object(message.role, openai_content(message)));
  payload["messages"] = std::move(list);
  payload["model"] = config.model_for(kind);
  if (stream) payload["stream"] = true;
  payload["temperature"] = 0.2;
  return payload;
}

Result<http::Request> prepare_provider_request(const config::AppConfig& config, const json::Value& payload) {
  const ProviderKind kind = config.active_provider;
  const auto key = config.effective_api_key(kind);
  // These two kinds may run without a key; one that is set is still sent to them.
  const bool local = kind == ProviderKind::Ollama || kind == ProviderKind::LmStudio;
  if (!key && !local)
    return Error(fmt::format(
        "Missing API key for {}. Open Settings in the Agent drawer to add a key, or switch to Ollama.",
        provider_display_name(kind)));

  auto body = json::to_compact_text(payload);
  if (!body) return std::move(body).error().context("could not write the model request");

  http::Request request;
  request.method = http::Method::Post;
  // Used as it stands: no path is appended here, so the configured URL must be the full endpoint.
  request.url = config.active_base_url();
  request.body = std::move(*body);
  request.timeout = kProviderTimeout;
  request.max_body_bytes = kMaxReplyBodyBytes;
  // The key and the whole conversation go only to the endpoint the user set.
  request.follow_redirects = false;
  request.headers.push_back({"content-type", "application/json"});
  // Only the default branch can be reached without a key, for the two local kinds; the others have
  // passed the check above with one.
  switch (kind) {
    case ProviderKind::Anthropic:
      if (key) request.headers.push_back({"x-api-key", *key});
      // Anthropic's API wants its version named in each request.
      request.headers.push_back({"anthropic-version", "2023-06-01"});
      break;
    case ProviderKind::OpenRouter:
      if (key) request.headers.push_back({"authorization", "Bearer " + *key});
      request.headers.push_back({"http-referer", "https://localhost/orbitnest"});
      request.headers.push_back({"x-title", "orbitnest"});
      break;
    default:
      if (key) request.headers.push_back({"authorization", "Bearer " + *key});
      break;
  }
  return request;
}

Result<void> refuse_redirect(ProviderKind kind, std::string_view endpoint, const http::Response& reply) {
  // Has to come before check_reply_status, which lets statuses below 400 pass: a 302 would count
  // as a success and its body be read as an answer.
  if (reply.redirect_url.empty()) return {};
  return Error(fmt::format("{} at {} redirected the request to {}, which is not followed",
                           provider_display_name(kind), endpoint, reply.redirect_url));
}

// Takes no stop token, and words each failed send as a failure to reach the provider, even one
// that came while the body was read.
Result<http::Response> send_provider_request(const config::AppConfig& config, const json::Value& payload) {
  auto request = prepare_provider_request(config, payload);
  if (!request) return std::move(request).error();
  auto reply = http::send(*request);
  if (!reply)
    return std::move(reply).error().context(
        fmt::format("Failed to reach {} at {}", provider_display_name(config.active_provider), request->url));
  if (auto followed = refuse_redirect(config.active_provider, request->url, *reply); !followed)
    return followed.error();
  return reply;
}

Result<http::Response> read_provider_reply(const config::AppConfig& config, const json::Value& payload,
                                           const std::stop_token& stop) {
  auto request = prepare_provider_request(config, payload);
  if (!request) return std::move(request).error();
  // Set before the send, so that a stop request can end the exchange while http::send blocks.
  request->stop = stop;
  auto reply = http::send(*request);
  if (!reply) {
    // Once the reply's headers are in, the provider was reached: what failed is its body (cut
    // off, or longer than the cap).
    if (http::failed_reading_body(reply.error()))
      return std::move(reply).error().context("failed to read model response body");
    return std::move(reply).error().context(
        fmt::format("Failed to reach {} at {}", provider_display_name(config.active_provider), request->url));
  }
  if (auto followed = refuse_redirect(config.active_provider, request->url, *reply); !followed)
    return followed.error();
  return reply;
}

Result<void> check_reply_status(ProviderKind kind, int status, std::string_view body) {
  // 399 passes and 400 fails. The quoted body is cut to 280 characters so a long error page does
  // not fill the message.
  if (status < 400) return {};
  return Error(fmt::format("{} returned HTTP {}: {}", provider_display_name(kind), status,
                           text::first_chars(body, 280)));
}

Result<std::string> extract_completion_text(ProviderKind kind, const json::Value& reply) {
  if (kind == ProviderKind::Anthropic) {
    const Error missing("Anthropic response missing text content");
    if (!reply.is_object()) return missing;
    auto content = reply.find("content");
    if (content == reply.end() || !content->is_array()) return missing;
    // The first text block wins. With a block of another type, then texts "A" and "B", the answer
    // is "A"; a text block without a string text ends the search with the error.
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      auto type = block.find("type");
      if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "text") continue;
      auto text = block.find("text");
      if (text == block.end() || !text->is_string()) return missing;
      return text->get<std::string>();
    }
    return missing;
  }

  const Error missing("OpenAI-compatible response missing choices[0].message.content");
  if (!reply.is_object()) return missing;
  auto choices = reply.find("choices");
  // Each level is checked for its type before it is searched, and an empty list is refused before
  // index 0 is read. Only the first choice counts.
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return missing;
  const auto& first = (*choices)[0];
  if (!first.is_object()) return missing;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return missing;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return missing;
  return content->get<std::string>();
}

}  // namespace orbitnest::llm
