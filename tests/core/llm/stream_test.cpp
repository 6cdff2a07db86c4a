/*
 * Checks how model replies are read, first one line at a time through parse_sse_delta, then end to
 * end through stream_chat_completion against a local HTTP server. An end-to-end test scripts a
 * reply for /chat, calls the fixture's stream helper, and compares the returned text or error and,
 * where it matters, the pieces handed to the callback on the way. The scripted replies cover event
 * streams, plain JSON bodies, error statuses, cut connections, oversized bodies and redirects. The
 * reply must be set on the server before stream is called, because the request goes out inside
 * that call.
 */
#include "core/llm/stream.h"

#include <gtest/gtest.h>

#include "core/config/app_config.h"
#include "core/llm/provider.h"
#include "tests/support/http_test_server.h"

namespace orbitnest::llm {
namespace {

using config::AppConfig;
using config::ProviderKind;
using testing::HttpTestServer;
using testing::ScriptedResponse;

// Nullopt means that a line delivers no text, which covers protocol lines such as [DONE],
// unparsable JSON and an empty content string alike. The data: prefix may be missing or indented,
// and outer whitespace is dropped, but the space in " there" survives because it is inside the
// JSON string. The last row feeds an OpenAI-shaped delta to the Anthropic kind and gets nothing,
// so the provider kind picks the shape to look for, not the payload.
TEST(SseDeltaTest, OneLine) {
  struct Case {
    ProviderKind kind;
    const char* line;
    std::optional<std::string> piece;
  } cases[] = {
      {ProviderKind::OpenAi, R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", "Hi"},
      {ProviderKind::OpenAi, R"(  data:{"choices":[{"delta":{"content":" there"}}]}  )", " there"},
      {ProviderKind::OpenAi, R"({"choices":[{"delta":{"content":"bare"}}]})", "bare"},
      {ProviderKind::OpenAi, R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt},
      {ProviderKind::OpenAi, R"(data: {"choices":[{"delta":{"content":""}}]})", std::nullopt},
      {ProviderKind::OpenAi, R"(data: {"choices":[]})", std::nullopt},
      {ProviderKind::OpenAi, R"(data: {"error":{"message":"x"}})", std::nullopt},
      {ProviderKind::OpenAi, "data: [DONE]", std::nullopt},
      {ProviderKind::OpenAi, "data:", std::nullopt},
      {ProviderKind::OpenAi, "data: not json", std::nullopt},
      {ProviderKind::OpenAi, ": keep-alive", std::nullopt},
      {ProviderKind::OpenAi, "event: message", std::nullopt},
      {ProviderKind::OpenAi, "id: 4", std::nullopt},
      {ProviderKind::OpenAi, "   ", std::nullopt},
      {ProviderKind::Anthropic, R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"A"}})", "A"},
      {ProviderKind::Anthropic, R"(data: {"type":"content_block_delta","delta":{"partial_json":"{"}})", std::nullopt},
      {ProviderKind::Anthropic, R"(data: {"type":"message_start","message":{}})", std::nullopt},
      {ProviderKind::Anthropic, R"(data: {"choices":[{"delta":{"content":"wrong dialect"}}]})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sse_delta(c.kind, c.line), c.piece) << c.line;
}

// GoogleTest builds a new fixture for each test, so no scripted reply or collected piece leaks
// from one test to the next. Tests that loop over cases share one server and rely on a later on()
// call replacing the earlier /chat reply.
class StreamTest : public ::testing::Test {
 protected:
  // The URL is stored under the provider's own map_key, so the request for the active kind lands
  // on the test server. Only Anthropic is given a key; the default Ollama runs without one, and
  // its scripted replies use the OpenAI shape.
  AppConfig config(ProviderKind kind = ProviderKind::Ollama) {
    AppConfig config;
    config.active_provider = kind;
    config.base_urls[std::string(config::provider_info(kind).map_key)] = server.url("/chat");
    if (kind == ProviderKind::Anthropic) config.set_api_key(kind, "k");
    return config;
  }
  // Clearing first means chunks holds only the pieces of the latest call, which matters to tests
  // that call this in a loop. Pieces can be present even when the result is an error, since the
  // callback runs while the reply is still being read.
  Result<std::string> stream(const AppConfig& config) {
    chunks.clear();
    return stream_chat_completion(config, "system", {ChatMessage::text("user", "q")},
                                  [this](const std::string& piece) { chunks.push_back(piece); });
  }
  HttpTestServer server;
  std::vector<std::string> chunks;
};

// Chunked framing announces no total length. Tests that need a promised length change the framing
// on the returned object before handing it to the server.
ScriptedResponse with_content_type(std::string type, std::vector<std::string> pieces) {
  ScriptedResponse response;
  response.headers = {{"content-type", std::move(type)}};
  response.pieces = std::move(pieces);
  response.framing = ScriptedResponse::Framing::Chunked;
  return response;
}

TEST_F(StreamTest, EventStreamPiecesArriveInOrder) {
  // The [DONE] marker yields no text and does not end the reading, so "lo" after it still counts.
  // The unparsable line is skipped without failing the call. The last line has no line break, so
  // what is left at the end of the body must be parsed too, or the "!" would be lost.
  server.on("/chat", with_content_type("Text/Event-Stream; charset=utf-8",
                                       {": comment\n",
                                        "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n",
                                        "data: [DONE]\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\r\n",
                                        "data: not json\n",
                                        "data: {\"choices\":[{\"delta\":{\"content\":\"!\"}}]}"}));
  auto answer = stream(config());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Hello!");
  EXPECT_EQ(chunks, (std::vector<std::string>{"Hel", "lo", "!"}));
  // The search is for the exact serialized form, with no space after the colon, so a change in how
  // the request JSON is printed would fail here too.
  auto body = server.requests().at(0).body;
  EXPECT_NE(body.find(R"("stream":true)"), std::string::npos);
}

// The first line looks like the start of a JSON body and the second is a data line with no text in
// it. The answer still comes out as "AB", so one usable data line is enough to treat the reply as
// a stream, whatever its content type says.
TEST_F(StreamTest, DataLinesWinOverAJsonContentType) {
  server.on("/chat", with_content_type("application/json",
                                       {"{\"ignored\": true,\n", " data: {\"x\":1}\n",
                                        "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"A\"}}\n",
                                        " data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"B\"}}\n"}));
  auto answer = stream(config(ProviderKind::Anthropic));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "AB");
}

// The JSON document is spread over three lines, none of which yields a delta alone, so the lines
// have to be kept and parsed together at the end. The text then comes from message.content instead
// of delta.content, and it reaches the callback as a single piece, so a caller that only listens
// for pieces still gets the answer.
TEST_F(StreamTest, PlainJsonReplyIsTheFallback) {
  server.on("/chat", with_content_type("application/json",
                                       {"{\"choices\": [\n", "  {\"message\": {\"content\": \"Whole answer\"}}\n", "]}"}));
  auto answer = stream(config());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Whole answer");
  EXPECT_EQ(chunks, std::vector<std::string>{"Whole answer"});
}

// The rows fail at different stages. A stream whose only delta is empty counts as an empty
// response, while a body without data lines is tried as one JSON document and fails either on
// parsing or on the missing field. The byte 0xFF can't occur in UTF-8, and it fails the line read
// instead of being skipped as bad JSON would be.
TEST_F(StreamTest, Failures) {
  struct Case {
    ScriptedResponse response;
    std::string message;
  } cases[] = {
      {with_content_type("text/event-stream", {"data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n"}),
       "Ollama returned an empty response stream"},
      {with_content_type("text/plain", {"<html>nope</html>\n"}), "model endpoint returned non-JSON fallback body"},
      {with_content_type("application/json", {"{\"choices\":[]}"}),
       "OpenAI-compatible response missing choices[0].message.content"},
      {ScriptedResponse::text("rate limited", 429), "Ollama returned HTTP 429: rate limited"},
      {with_content_type("text/event-stream", {"data: {\"choices\":[{\"delta\":{\"content\":\"\xFF\"}}]}\n"}),
       "failed reading stream line"},
  };
  for (auto& c : cases) {
    server.on("/chat", c.response);
    auto answer = stream(config());
    ASSERT_FALSE(answer) << c.message;
    EXPECT_EQ(answer.error().message(), c.message);
  }
}

TEST_F(StreamTest, StatusesOtherThanSuccessBelow400AreReadAsTheStream) {
  auto response = with_content_type("text/event-stream",
                                    {"data: {\"choices\":[{\"delta\":{\"content\":\"Multiple\"}}]}\r\n",
                                     "data: {\"choices\":[{\"delta\":{\"content\":\" choices\"}}]}"});
  // 300 lies between success and the errors that start at 400, and this reply has no Location
  // header, so its body is read like that of a 200.
  response.status = 300;
  server.on("/chat", response);
  auto answer = stream(config());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "Multiple choices");
  EXPECT_EQ(chunks, (std::vector<std::string>{"Multiple", " choices"}));
}

TEST_F(StreamTest, ErrorStatusWithACutOffBodyStillNamesTheStatus) {
  auto response = ScriptedResponse::text(std::string(100, 'x'), 503);
  // The body breaks off after 10 of its 100 bytes. The status must not be hidden by that second
  // failure, and none of the partial body is quoted, so the message ends right after the colon and
  // space.
  response.drop_after_body_bytes = 10;
  server.on("/chat", response);
  auto answer = stream(config());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "Ollama returned HTTP 503: ");
}

TEST_F(StreamTest, ConnectionCutMidStreamKeepsDeliveredPieces) {
  auto response = with_content_type("text/event-stream",
                                    {"data: {\"choices\":[{\"delta\":{\"content\":\"part\"}}]}\n",
                                     std::string(200, 'x')});
  response.framing = ScriptedResponse::Framing::ContentLength;
  // The first line is 49 bytes long with its break, so a cut at 60 lets it through whole and falls
  // 11 bytes into the x's. The announced length is what makes the early close detectable. The
  // piece already delivered is not taken back.
  response.drop_after_body_bytes = 60;
  server.on("/chat", response);
  auto answer = stream(config());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(), "failed reading stream line");
  EXPECT_EQ(chunks, std::vector<std::string>{"part"});
}

// A plain JSON reply over many lines is held whole, so it has the whole-reply cap.
TEST_F(StreamTest, PlainReplyOverManyLinesIsCappedAtTenMebibytesInclusive) {
  const std::string head = "{\"choices\":[{\"message\":{\"content\":\"x\"}}],\"pad\":[\n";
  const std::string tail = "0]}";
  const std::string row = "0,\n";
  // Builds valid JSON of exactly the requested size: head, as many 3-byte rows as fit, 0 to 2
  // spaces to fill up, then the tail. At the cap without a final break, 10485760 - 49 - 3 leaves
  // 10485708 bytes, which is 3495236 rows and no spaces; with a break it is one byte less, so one
  // row fewer and 2 spaces.
  auto body_of_size = [&](std::size_t size, bool final_break) {
    std::string body = head;
    // The arithmetic is unsigned, so size must be at least the length of head, tail and the
    // optional break, or it would wrap around.
    const std::size_t rest = size - head.size() - tail.size() - (final_break ? 1 : 0);
    for (std::size_t i = 0; i + row.size() <= rest; i += row.size()) body += row;
    body.append(size - body.size() - tail.size() - (final_break ? 1 : 0), ' ');
    body += tail;
    if (final_break) body += "\n";
    return body;
  };
  // The cap is inclusive, and a body that reaches it with its final break is still read. The last
  // row uses cap + 2 so that cap + 1 bytes stand before the break, which is too long whether or
  // not the break is counted.
  const struct {
    std::size_t size;
    bool final_break;
    bool read;
  } cases[] = {
      {kMaxReplyBodyBytes, false, true},
      {kMaxReplyBodyBytes, true, true},
      {kMaxReplyBodyBytes + 1, false, false},
      {kMaxReplyBodyBytes + 2, true, false},
  };
  for (const auto& c : cases) {
    const std::string body = body_of_size(c.size, c.final_break);
    ASSERT_EQ(body.size(), c.size);
    server.on("/chat", with_content_type("application/json", {body}));
    auto answer = stream(config());
    if (c.read) {
      ASSERT_TRUE(answer) << c.size << ": " << answer.error();
      EXPECT_EQ(*answer, "x");
    } else {
      ASSERT_FALSE(answer) << c.size;
      EXPECT_EQ(answer.error().message(), "failed reading stream line");
      // The top message is the same as for a lost connection; only the full error text names the
      // size limit as the cause.
      EXPECT_NE(answer.error().to_string().find("exceeds 10485760 bytes"), std::string::npos) << answer.error();
    }
  }
}

TEST_F(StreamTest, ConnectionLostAfterTheHeadersIsAFailedLineRead) {
  for (auto framing : {ScriptedResponse::Framing::ContentLength, ScriptedResponse::Framing::Chunked}) {
    auto cut = with_content_type("text/event-stream", {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"});
    cut.framing = framing;
    // Zero lets the headers out and none of the body. Both framings must notice: one falls short
    // of its announced length, the other never gets its closing chunk. Otherwise the reply would
    // pass for an empty stream.
    cut.drop_after_body_bytes = 0;
    server.on("/chat", cut);
    auto answer = stream(config());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message(), "failed reading stream line") << answer.error();
  }
}

TEST_F(StreamTest, RedirectsAreNotFollowed) {
  HttpTestServer elsewhere;
  // The second server would answer with a usable stream, so a client that followed the redirect
  // would succeed and fail the test. Following a 307 or 308 would also send the prompt on to the
  // other address, as those keep the method and body.
  elsewhere.set_fallback([](const testing::RecordedRequest&) {
    return with_content_type("text/event-stream", {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n"});
  });
  for (int status : {301, 302, 303, 307, 308}) {
    server.on("/chat", ScriptedResponse::redirect(elsewhere.url("/chat"), status));
    auto answer = stream(config());
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error().message(), "Ollama at " + server.url("/chat") + " redirected the request to " +
                                            elsewhere.url("/chat") + ", which is not followed");
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);
  EXPECT_TRUE(chunks.empty());
}

}  // namespace
}  // namespace orbitnest::llm
