/*
 * Sends one chat request with streaming asked for and turns the reply into answer text, whichever
 * of two shapes it arrives in. stream_chat_completion builds the request, then
 * http::send_streaming drives two callbacks that share local state: on_start notes the status and
 * content type, and on_line sorts each line. Event-stream lines go through parse_sse_delta, and
 * their text is both passed to the caller's callback and joined into the answer. Other lines are
 * held and, if no event-stream sign ever appears, parsed together as one JSON reply once the
 * exchange is over.
 */
#include "core/llm/stream.h"

#include <fmt/format.h>

#include "core/config/app_config.h"
#include "core/llm/provider.h"
#include "platform/base/text.h"
#include "platform/json/json.h"

namespace orbitnest::llm {
namespace {

using config::ProviderKind;

// Whether the content-type says "event-stream"; only a value of visible ASCII and tabs counts.
bool is_event_stream(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  for (char c : *content_type) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return text::contains(text::to_ascii_lower(*content_type), "event-stream");
}

// The result points into `object`, so it is valid only while that value lives unchanged. Asking a
// non-object gives null instead of failing, so nested lookups need only a null check between
// steps.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Lines with no answer text give nothing rather than an error, so role announcements, "event:"
// lines, blank separators and malformed JSON are passed over and the stream goes on. A bare line
// starting with "{" is read as if it had the "data:" prefix.
std::optional<std::string> parse_sse_delta(ProviderKind kind, std::string_view line) {
  const auto trimmed = text::trim(line);
  if (trimmed.empty()) return std::nullopt;
  std::string_view payload;
  if (trimmed.starts_with("data:")) {
    payload = text::trim(trimmed.substr(5));
    if (payload.empty()) return std::nullopt;
  } else if (trimmed.starts_with("{")) {
    payload = trimmed;
  } else {
    return std::nullopt;
  }
  if (payload == "[DONE]") return std::nullopt;

  auto value = json::parse_strict(payload);
  if (!value) return std::nullopt;

  // Points into `value`, which is why the text is copied out before returning.
  const json::Value* piece = nullptr;
  if (kind == ProviderKind::Anthropic) {
    const auto* type = member(*value, "type");
    // Anthropic streams several event types; only this one is read for text, so start, stop and
    // ping events are dropped here.
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "content_block_delta")
      return std::nullopt;
    if (const auto* delta = member(*value, "delta")) piece = member(*delta, "text");
  } else {
    const auto* choices = member(*value, "choices");
    // The emptiness test must come before the `[0]` below, since some chunks carry an empty
    // choices array. Only the first choice is read.
    if (!choices || !choices->is_array() || choices->empty()) return std::nullopt;
    if (const auto* delta = member((*choices)[0], "delta")) piece = member(*delta, "content");
  }
  if (!piece || !piece->is_string() || piece->get_ref<const std::string&>().empty()) return std::nullopt;
  return piece->get<std::string>();
}

// Pieces may already have gone to on_chunk when an error is returned, for example if the
// connection breaks halfway. The partial answer is then not returned, so a caller that shows
// pieces live must expect a failure after them.
Result<std::string> stream_chat_completion(const config::AppConfig& config,
                                           std::string_view base_system_prompt,
                                           const std::vector<ChatMessage>& messages,
                                           const ChunkCallback& on_chunk,
                                           const std::stop_token& stop) {
  const ProviderKind kind = config.active_provider;
  const auto payload = build_chat_payload(config, base_system_prompt, messages, /*stream=*/true);
  auto request = prepare_provider_request(config, payload);
  if (!request) return std::move(request).error();
  request->stop = stop;

  // Stays false until a reply head arrives, which later separates "could not reach the provider"
  // from "the reply broke off".
  bool replied = false;
  bool event_stream = false;
  bool bad_line = false;
  bool fallback_too_long = false;
  std::string fallback;
  std::string answer;

  int status = 0;
  const auto on_start = [&](int reply_status, const http::Headers& headers) {
    replied = true;
    status = reply_status;
    for (const auto& header : headers) {
      if (text::equals_ignore_ascii_case(header.name, "content-type")) {
        event_stream = is_event_stream(header.value);
        break;
      }
    }
  };
  // Returning false refuses the line, and the reason is left in a flag because the callback has no
  // other way to report it. The same lambda is used again below for bodies that arrive whole.
  const auto on_line = [&](std::string_view line) {
    // Checking line by line is sound because a line break byte never occurs inside a multi-byte
    // UTF-8 character.
    if (!text::is_valid_utf8(line)) {
      bad_line = true;
      return false;
    }
    if (!event_stream && !line.starts_with("data:") && !line.starts_with("event:")) {
      // A whole reply is held, so it has the cap of any whole reply. Each line held so far
      // stood for at least its text and a line break; the last line's break is not counted.
      if (fallback.size() + line.size() > kMaxReplyBodyBytes) {
        fallback_too_long = true;
        return false;
      }
      // The break is put back so that JSON spread over several lines is parsed with its original
      // separation.
      fallback.append(line);
      fallback.push_back('\n');
      return true;
    }
    // One "data:" or "event:" line settles the format even without the right content type. From
    // then on nothing more is held, and what was held before is not used.
    event_stream = true;
    if (auto piece = parse_sse_delta(kind, line)) {
      answer += *piece;
      on_chunk(*piece);
    }
    return true;
  };

  auto reply = http::send_streaming(*request, on_line, on_start);
  // The flags come before `reply`, since a refused line is the real cause whatever the transfer
  // itself reports.
  if (bad_line) return Error("failed reading stream line", Error("stream line is not valid UTF-8"));
  if (fallback_too_long)
    return Error("failed reading stream line",
                 Error(fmt::format("response body exceeds {} bytes", kMaxReplyBodyBytes)));
  if (!reply) {
    if (!replied)
      return std::move(reply).error().context(
          fmt::format("Failed to reach {} at {}", provider_display_name(kind), request->url));
    // An error status whose body could not be read is still reported by its status.
    if (auto rejected = check_reply_status(kind, status, ""); !rejected) return rejected.error();
    return std::move(reply).error().context("failed reading stream line");
  }
  if (auto followed = refuse_redirect(kind, request->url, *reply); !followed) return followed.error();
  if (auto rejected = check_reply_status(kind, reply->status, reply->body); !rejected) return rejected.error();
  if (reply->status < 200 || reply->status >= 300) {
    // Any other status below 400 counts as success too; its body arrives whole, not by lines.
    std::string_view rest = reply->body;
    // A trailing line break yields no extra empty line: "a\r\nb\n" is fed as "a" and then "b".
    while (!rest.empty()) {
      const auto newline = rest.find('\n');
      std::string_view line = rest.substr(0, newline);
      rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!on_line(line)) break;
    }
    if (bad_line) return Error("failed reading stream line", Error("stream line is not valid UTF-8"));
    if (fallback_too_long)
      return Error("failed reading stream line",
                   Error(fmt::format("response body exceeds {} bytes", kMaxReplyBodyBytes)));
  }

  // Reached with text only when no line looked like a stream, so the held lines are the entire
  // body.
  if (!event_stream && !text::trim(fallback).empty()) {
    auto value = json::parse_strict(fallback);
    if (!value) return std::move(value).error().context("model endpoint returned non-JSON fallback body");
    auto whole = extract_completion_text(kind, *value);
    if (!whole) return std::move(whole).error();
    if (!whole->empty()) {
      on_chunk(*whole);
      answer += *whole;
    }
  }
  // A stream that ends without any text, such as one holding only "[DONE]", counts as a failure.
  if (answer.empty()) return Error(fmt::format("{} returned an empty response stream", provider_display_name(kind)));
  return answer;
}

}  // namespace orbitnest::llm
