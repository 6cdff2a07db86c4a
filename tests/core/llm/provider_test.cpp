/*
 * Follows a model request from settings to answer: the active provider's settings become headers
 * and a JSON body, the reply's status and body are read, and the answer text is turned into an
 * agent step. Tests that need the network script a reply on a local HTTP server, point the
 * provider's endpoint at it, and check the result, the recorded requests, or both. The rest call
 * the payload, request, status and extraction functions directly. API keys can also come from the
 * process environment, so the fixture clears those variables before each test.
 */
#include "core/llm/provider.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/config/app_config.h"
#include "core/llm/agent_step.h"
#include "platform/json/json.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::llm {
namespace {

using config::AppConfig;
using config::ProviderKind;
using testing::HttpTestServer;
using testing::ScriptedResponse;

// The headers this client sets itself, in the order they were sent.
std::vector<std::pair<std::string, std::string>> provider_headers(const testing::RecordedRequest& request) {
  // Spelled in lower case because names are lowered before the search. Headers outside this list,
  // such as Host or Content-Length, drop out, so a test can compare the remaining list exactly.
  static const std::string ours[] = {"content-type", "authorization", "x-api-key",
                                     "anthropic-version", "http-referer", "x-title"};
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    // std::tolower is undefined for negative values, which a plain char may hold, hence the cast
    // to unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find(std::begin(ours), std::end(ours), lower) != std::end(ours)) kept.emplace_back(lower, value);
  }
  return kept;
}

// Makes the kind active and stores the endpoint under that kind's map_key. No API key is set; a
// test that needs one calls set_api_key afterwards.
AppConfig config_for(ProviderKind kind, const std::string& endpoint) {
  AppConfig config;
  config.active_provider = kind;
  config.base_urls[std::string(config::provider_info(kind).map_key)] = endpoint;
  return config;
}

// GoogleTest builds a new fixture object for each test, so the server starts with no scripted
// replies and no recorded requests. Checks such as request_count() being 0, or requests()[0] being
// the first call, rely on that.
class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so a key set by one test would otherwise still
    // be there for the next one run in it.
    for (const char* name : {"OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "OPENROUTER_API_KEY"})
      unsetenv(name);
  }
  HttpTestServer server;
};

TEST_F(ProviderTest, RequestBodiesAndHeadersOfEveryKind) {
  // This reply has the choices shape, yet it serves the Anthropic case as well:
  // send_provider_request does not extract the answer text.
  server.on("/chat", ScriptedResponse::json(R"({"choices":[{"message":{"content":"ok"}}]})"));
  const std::vector<ChatMessage> messages = {
      ChatMessage::text("system", "old system"),
      ChatMessage::text("user", "hi"),
      ChatMessage::with_image("user", "look", "QUJD"),
  };
  struct Case {
    ProviderKind kind;
    std::optional<std::string> stored_key;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  // Bodies are compared as text, with object members sorted by name. Here the base prompt comes
  // first and the conversation's own system message stays in the list. The Anthropic body differs:
  // the base prompt moves to the top-level "system", "old system" is left out, and the image part
  // goes before the text part.
  const std::string openai_messages =
      R"([{"content":"base","role":"system"},{"content":"old system","role":"system"},{"content":"hi","role":"user"},)"
      R"({"content":[{"text":"look","type":"text"},{"image_url":{"url":"data:image/jpeg;base64,QUJD"},"type":"image_url"}],"role":"user"}])";
  // Header lists are compared in order too. Without a stored key, Ollama's request carries no
  // authorization header at all, while a key stored for LM Studio is sent as a bearer token.
  const Case cases[] = {
      {ProviderKind::OpenAi, "sk-1", {{"content-type", "application/json"}, {"authorization", "Bearer sk-1"}},
       R"({"messages":)" + openai_messages + R"(,"model":"gpt-4.1-mini","temperature":0.2})"},
      {ProviderKind::Anthropic, "ak", {{"content-type", "application/json"}, {"x-api-key", "ak"}, {"anthropic-version", "2023-06-01"}},
       R"({"max_tokens":2048,"messages":[{"content":"hi","role":"user"},)"
       R"({"content":[{"source":{"data":"QUJD","media_type":"image/jpeg","type":"base64"},"type":"image"},{"text":"look","type":"text"}],"role":"user"}],)"
       R"("model":"claude-sonnet-4-20250514","system":"base"})"},
      {ProviderKind::Gemini, "g", {{"content-type", "application/json"}, {"authorization", "Bearer g"}},
       R"({"messages":)" + openai_messages + R"(,"model":"gemini-2.5-flash","temperature":0.2})"},
      {ProviderKind::OpenRouter, "or",
       {{"content-type", "application/json"}, {"authorization", "Bearer or"},
        {"http-referer", "https://localhost/orbitnest"}, {"x-title", "orbitnest"}},
       R"({"messages":)" + openai_messages + R"(,"model":"anthropic/claude-sonnet-4","temperature":0.2})"},
      {ProviderKind::Ollama, std::nullopt, {{"content-type", "application/json"}},
       R"({"messages":)" + openai_messages + R"(,"model":"qwen2.5:7b","temperature":0.2})"},
      {ProviderKind::LmStudio, "local", {{"content-type", "application/json"}, {"authorization", "Bearer local"}},
       R"({"messages":)" + openai_messages + R"(,"model":"local-model","temperature":0.2})"},
  };
  for (const auto& c : cases) {
    auto config = config_for(c.kind, server.url("/chat"));
    if (c.stored_key) config.set_api_key(c.kind, *c.stored_key);
    // The server is shared by all the cases, so the check is on growth: exactly one more request
    // means that nothing was sent twice.
    const auto before = server.request_count();
    auto reply = send_provider_request(config, build_chat_payload(config, "base", messages, false));
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(server.request_count(), before + 1);
    const auto request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(provider_headers(request), c.headers) << provider_display_name(c.kind);
    EXPECT_EQ(request.body, c.body) << provider_display_name(c.kind);
  }
}

TEST_F(ProviderTest, KeysComeFromSettingsThenEnvironment) {
  server.on("/chat", ScriptedResponse::json("{}"));
  auto config = config_for(ProviderKind::Anthropic, server.url("/chat"));
  // No key anywhere, or only blanks: refused before anything is sent.
  setenv("ANTHROPIC_API_KEY", "   ", 1);
  auto missing = send_provider_request(config, build_chat_payload(config, "b", {}, false));
  ASSERT_FALSE(missing);
  // The user sees the display name "Claude", not the name of the kind.
  EXPECT_EQ(missing.error().message(),
            "Missing API key for Claude. Open Settings in the Agent drawer to add a key, or switch to Ollama.");
  EXPECT_EQ(server.request_count(), 0u);

  // The same config now finds a key, so the variable is looked up again for each request. Its
  // value is trimmed before use: " env-key " is sent as "env-key".
  setenv("ANTHROPIC_API_KEY", " env-key ", 1);
  ASSERT_TRUE(send_provider_request(config, build_chat_payload(config, "b", {}, false)));
  EXPECT_EQ(server.requests().back().header("x-api-key"), "env-key");

  // The variable is still set at this point, which shows that the stored key wins over it.
  config.set_api_key(ProviderKind::Anthropic, "stored");
  ASSERT_TRUE(send_provider_request(config, build_chat_payload(config, "b", {}, false)));
  EXPECT_EQ(server.requests().back().header("x-api-key"), "stored");
}

TEST_F(ProviderTest, SystemTextAndStreamFlag) {
  AppConfig config;
  config.active_provider = ProviderKind::Anthropic;
  // Text that is blank after trimming counts as no instructions, so the heading for them is left
  // out as well.
  config.agent_system_prompt = " \n ";
  EXPECT_EQ(system_text(config, "base"), "base");
  config.agent_system_prompt = "  Be brief. ";
  EXPECT_EQ(system_text(config, "base"), "base\n\nAdditional user instructions:\nBe brief.");
  // An image with empty data falls back to plain string content instead of a list of parts. The
  // "stream" member is written when the flag is true; the bodies built with false in the test
  // above do not have it.
  auto payload = build_chat_payload(config, "base", {ChatMessage::with_image("user", "x", "")}, true);
  EXPECT_EQ(*json::to_compact_text(payload),
            R"({"max_tokens":2048,"messages":[{"content":"x","role":"user"}],"model":"claude-sonnet-4-20250514",)"
            R"("stream":true,"system":"base\n\nAdditional user instructions:\nBe brief."})");
}

TEST_F(ProviderTest, EndpointFromSettingsTrimmedElseTheDefaultAndOneTimeOut) {
  // An empty or blank entry falls back to the default endpoint. Anything else is trimmed at both
  // ends and used as the complete URL, with no path added.
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "http://127.0.0.1:11434/v1/chat/completions"},
      {"", "http://127.0.0.1:11434/v1/chat/completions"},
      {"  http://10.0.0.2:11434/v1/chat/completions \n", "http://10.0.0.2:11434/v1/chat/completions"},
  };
  for (const auto& [entry, endpoint] : cases) {
    auto config = config_for(ProviderKind::Ollama, entry);
    // Only prepares the request and sends nothing, so the addresses in the table need not answer.
    auto request = prepare_provider_request(config, build_chat_payload(config, "b", {}, false));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->url, endpoint);
    EXPECT_EQ(request->timeout, std::chrono::seconds(90));
    EXPECT_EQ(request->headers, (http::Headers{{"content-type", "application/json"}}));
  }
}

TEST_F(ProviderTest, UnreachableEndpointAndStatusRule) {
  // The test expects that nothing listens on port 1 of this machine, so the connection itself
  // fails.
  auto config = config_for(ProviderKind::Ollama, "http://127.0.0.1:1/v1/chat/completions");
  auto unreachable = send_provider_request(config, build_chat_payload(config, "b", {}, false));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message(), "Failed to reach Ollama at http://127.0.0.1:1/v1/chat/completions");
  // The message names just the provider and the endpoint; the reason for the failure is kept in
  // the causes.
  EXPECT_FALSE(unreachable.error().causes().empty());

  const std::string page = "<html>" + std::string(400, 'x') + "</html>";
  // The page is 413 bytes long and the message quotes the first 280: "<html>" and 274 of the x's.
  EXPECT_EQ(check_reply_status(ProviderKind::OpenRouter, 401, page).error().message(),
            "OpenRouter returned HTTP 401: " + page.substr(0, 280));
  // A redirect status passes this check. It is send_provider_request that refuses redirects, with
  // a message of its own.
  EXPECT_TRUE(check_reply_status(ProviderKind::OpenAi, 302, "moved"));
}

TEST_F(ProviderTest, ExtractsTheAnswerText) {
  // An empty optional means that extraction must fail. For Anthropic the first block of type
  // "text" gives the answer, so "A" is returned without "B" and the tool_use block is passed over.
  // An empty string is a valid answer, but a number or null in its place counts as missing.
  struct Case {
    ProviderKind kind;
    const char* reply;
    std::optional<std::string> answer;
  } cases[] = {
      {ProviderKind::Anthropic, R"({"content":[{"type":"tool_use"},{"type":"text","text":"A"},{"type":"text","text":"B"}]})", "A"},
      {ProviderKind::Anthropic, R"({"content":[{"type":"text","text":""}]})", ""},
      {ProviderKind::Anthropic, R"({"content":[{"type":"text","text":5}]})", std::nullopt},
      {ProviderKind::Anthropic, R"({"content":"text"})", std::nullopt},
      {ProviderKind::Anthropic, R"({})", std::nullopt},
      {ProviderKind::OpenAi, R"({"choices":[{"message":{"content":"O"}}]})", "O"},
      {ProviderKind::Ollama, R"({"choices":[]})", std::nullopt},
      {ProviderKind::Gemini, R"({"choices":[{"message":{"content":null}}]})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = extract_completion_text(c.kind, *json::parse_strict(c.reply));
    if (c.answer) {
      ASSERT_TRUE(answer) << c.reply;
      EXPECT_EQ(*answer, *c.answer);
    } else {
      ASSERT_FALSE(answer) << c.reply;
      EXPECT_EQ(answer.error().message(), c.kind == ProviderKind::Anthropic
                                              ? "Anthropic response missing text content"
                                              : "OpenAI-compatible response missing choices[0].message.content");
    }
  }
}

TEST_F(ProviderTest, StepRequestEndToEnd) {
  auto config = config_for(ProviderKind::Anthropic, server.url("/v1/messages"));
  config.set_api_key(ProviderKind::Anthropic, "k");
  // Replies are handed out in this order, one for each request_next_step call below, so the calls
  // and their expected results must stay in step with the list.
  server.on_sequence("/v1/messages", {
      ScriptedResponse::json(R"({"content":[{"type":"text","text":"Sure:\n```json\n{\"thought\":\"t\",\"action\":{\"type\":\"click\",\"element_id\":2}}\n```"}]})"),
      ScriptedResponse::text("<html>oops</html>", 200),
      ScriptedResponse::text("bad gateway", 502),
      ScriptedResponse::json(R"({"content":[{"type":"text","text":"no json here"}]})"),
  });
  const std::vector<ChatMessage> messages = {ChatMessage::text("user", "User goal: x")};
  auto step = request_next_step(config, messages);
  ASSERT_TRUE(step) << step.error();
  EXPECT_EQ(step->action, (RawAgentAction{RawAgentAction::Click{2}}));
  auto body = *json::parse_strict(server.requests()[0].body);
  // The config has no extra user instructions, so the system text is the agent prompt with nothing
  // appended.
  EXPECT_EQ(body["system"], std::string(agent_system_prompt()));

  // Status 200 passes the status check, so the HTML is only refused when it is parsed as JSON. The
  // 502 after it is reported by its status, although its body is not JSON either.
  EXPECT_EQ(request_next_step(config, messages).error().message(), "model endpoint returned non-JSON response");
  EXPECT_EQ(request_next_step(config, messages).error().message(), "Claude returned HTTP 502: bad gateway");
  // The provider's reply is well formed this time; the fault lies in the answer text, and the
  // message from parse_agent_step comes through unchanged.
  EXPECT_EQ(request_next_step(config, messages).error().message(),
            "model did not return valid agent JSON: no json here");
}

TEST_F(ProviderTest, StepRequestBodyCutOffIsAReadFailure) {
  auto config = config_for(ProviderKind::Ollama, server.url("/v1/chat/completions"));
  // Both statuses give the same message: a body that cannot be read whole is reported as such,
  // even when the status alone would have been an error.
  for (int status : {200, 500}) {
    auto cut = ScriptedResponse::json(R"({"choices":[{"message":{"content":"never whole"}}]})", status);
    cut.drop_after_body_bytes = 12;
    server.on("/v1/chat/completions", cut);
    auto step = request_next_step(config, {ChatMessage::text("user", "x")});
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().message(), "failed to read model response body") << status;
    EXPECT_FALSE(step.error().causes().empty());
  }
}

// A reply of `size` bytes exactly that reads as an answer.
std::string answer_of_size(std::size_t size) {
  // The fixed head and tail take 40 bytes and the rest is filled with a's. The size must be at
  // least 40, because the subtraction is unsigned and would wrap around to a huge count.
  const std::string head = R"({"choices":[{"message":{"content":")";
  const std::string tail = R"("}}]})";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST_F(ProviderTest, StepReplyBodyIsCappedAtTenMebibytesInclusive) {
  auto config = config_for(ProviderKind::Ollama, server.url("/v1/chat/completions"));
  // Ten mebibytes are 10 * 1024 * 1024 = 10485760 bytes: that size is read, one byte more is
  // refused. Content-Length announces the size ahead of the body, while a chunked body shows it
  // only as the bytes are counted, so the limit is tried with both.
  const struct {
    std::size_t size;
    ScriptedResponse::Framing framing;
    bool read;
  } cases[] = {
      {kMaxReplyBodyBytes, ScriptedResponse::Framing::ContentLength, true},
      {kMaxReplyBodyBytes, ScriptedResponse::Framing::Chunked, true},
      {kMaxReplyBodyBytes + 1, ScriptedResponse::Framing::ContentLength, false},
      {kMaxReplyBodyBytes + 1, ScriptedResponse::Framing::Chunked, false},
  };
  for (const auto& c : cases) {
    auto reply = ScriptedResponse::json(answer_of_size(c.size));
    reply.framing = c.framing;
    server.on("/v1/chat/completions", reply);
    auto body = read_provider_reply(config, build_chat_payload(config, "b", {}, false));
    if (c.read) {
      ASSERT_TRUE(body) << c.size << ": " << body.error();
      // The full size must arrive; a body silently cut to the limit would not do.
      EXPECT_EQ(body->body.size(), c.size);
    } else {
      ASSERT_FALSE(body) << c.size;
      EXPECT_EQ(body.error().message(), "failed to read model response body");
      // The limit is named in the full error text, not in message(), which stays the same as for
      // other failed reads.
      EXPECT_NE(body.error().to_string().find("exceeds 10485760 bytes"), std::string::npos) << body.error();
    }
  }
}

// The server answered: a connection lost before the body's first byte is a failed read.
TEST_F(ProviderTest, ConnectionLostAfterTheHeadersIsAReadFailure) {
  auto config = config_for(ProviderKind::Ollama, server.url("/v1/chat/completions"));
  // The two framings reveal a lost body differently: fewer bytes than Content-Length promised, or
  // no closing chunk.
  for (auto framing : {ScriptedResponse::Framing::ContentLength, ScriptedResponse::Framing::Chunked}) {
    auto cut = ScriptedResponse::json(R"({"choices":[{"message":{"content":"never sent"}}]})");
    cut.framing = framing;
    cut.drop_after_body_bytes = 0;
    server.on("/v1/chat/completions", cut);
    auto step = request_next_step(config, {ChatMessage::text("user", "x")});
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().message(), "failed to read model response body") << step.error();
  }
}

// The key and the conversation never reach the host a provider's endpoint redirects to.
TEST_F(ProviderTest, RedirectsAreNotFollowedAndNameTheirTarget) {
  HttpTestServer elsewhere;
  // Any path here answers with a valid step, so a redirect that was followed would succeed and
  // fail the assertions below.
  elsewhere.set_fallback([](const testing::RecordedRequest&) {
    return ScriptedResponse::json(R"({"content":[{"type":"text","text":"{\"action\":{\"type\":\"done\",\"summary\":\"s\"}}"}]})");
  });
  auto config = config_for(ProviderKind::Anthropic, server.url("/v1/messages"));
  config.set_api_key(ProviderKind::Anthropic, "secret-key");
  const std::vector<ChatMessage> messages = {ChatMessage::with_image("user", "goal", "QUJD")};
  // Under HTTP, 307 and 308 ask the client to repeat the same method and body, while after 303 it
  // fetches the target with GET. None of them may be followed.
  for (int status : {301, 302, 303, 307, 308}) {
    for (const std::string& target : {elsewhere.url("/v1/messages"), std::string("/moved")}) {
      server.on("/v1/messages", ScriptedResponse::redirect(target, status));
      // A relative target is reported as a full URL on the endpoint's own host: "/moved" becomes
      // server.url("/moved").
      const std::string absolute = target.starts_with("/") ? server.url(target) : target;
      const std::string message = "Claude at " + server.url("/v1/messages") + " redirected the request to " +
                                  absolute + ", which is not followed";
      auto sent = send_provider_request(config, build_chat_payload(config, "b", messages, false));
      ASSERT_FALSE(sent) << status;
      EXPECT_EQ(sent.error().message(), message);
      auto step = request_next_step(config, messages);
      ASSERT_FALSE(step) << status;
      EXPECT_EQ(step.error().message(), message);
    }
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);
  // The relative target points back to the first server, so the count on the other one cannot show
  // whether it was followed; the recorded paths can.
  for (const auto& request : server.requests()) EXPECT_EQ(request.path(), "/v1/messages");
}

}  // namespace
}  // namespace orbitnest::llm
