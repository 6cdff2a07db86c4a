/*
 * Drives the HTTP client against a scripted server on loopback, covering whole replies, delivery
 * line by line and, for cancellation, downloads. A test first registers an answer for a path, then
 * sends its request, then compares the reply with what the server recorded. A status such as 404
 * still counts as a reply, whereas a refused connection, a time-out, a stop request or an
 * oversized body is an error. For errors, failed_reading_body separates those met while reading
 * the body from those met before an answer came.
 */
#include "platform/http/body_cap.h"
#include "platform/http/download.h"
#include "platform/http/http.h"

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/http_test_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::http {
namespace {

using std::chrono::milliseconds;
using testing::HttpTestServer;
using testing::ScriptedResponse;

// GoogleTest builds a new fixture for each test, so each test has a server of its own and its
// request counts start from nothing.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpTestServer server;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    if (const char* old = ::getenv(name))
      old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was not set before is removed again, since an empty value is not the same as
    // an absent one.
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object. The string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(HttpClientTest, GetSendsHeadersAndReturnsTheReply) {
  server.on("/hello", ScriptedResponse::text("hi there"));
  auto reply = get(server.url("/hello?x=1"), {{"user-agent", "orbitnest/0.1"}, {"X-Token", "t"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "hi there");
  // Header lookup ignores case, both on the reply and on the requests that the server recorded.
  EXPECT_EQ(reply->header("CONTENT-TYPE"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply->url, server.url("/hello?x=1"));

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].target, "/hello?x=1");
  EXPECT_EQ(received[0].path(), "/hello");
  EXPECT_EQ(received[0].header("User-Agent"), "orbitnest/0.1");
  EXPECT_EQ(received[0].header("x-token"), "t");
  // The test never set this header; the client adds it on its own.
  EXPECT_EQ(received[0].header("accept-encoding"), "gzip");
}

TEST_F(HttpClientTest, PostSendsItsBodyWithoutWaitingForContinue) {
  server.on("POST", "/echo", ScriptedResponse::json(R"({"ok":true})", 201));
  const std::string body(200'000, 'b');  // large enough that a client might ask to continue
  auto reply = post(server.url("/echo"), body, {{"content-type", "application/json"}});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, R"({"ok":true})");
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, body);
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  // With an "Expect: 100-continue" header, a client holds its body back until the server agrees or
  // a wait runs out.
  EXPECT_FALSE(received[0].header("expect"));
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesNotErrors) {
  for (int status : {400, 404, 500, 503}) {
    // The same path is registered anew on each round, so the latest answer has to replace the one
    // before.
    server.on("/status", ScriptedResponse::text("server says no", status));
    auto reply = get(server.url("/status"));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->status, status);
    EXPECT_EQ(reply->body, "server says no");
    EXPECT_FALSE(reply->is_success());
  }
}

TEST_F(HttpClientTest, FollowsUpToTenRedirects) {
  // Counts down to zero: "n=10" redirects to "n=9" and so on until "n=0" answers, which makes ten
  // redirects and eleven requests.
  server.on_request("/hop", [&](const testing::RecordedRequest& request) {
    const int n = std::stoi(request.target.substr(request.target.find('=') + 1));
    if (n == 0)
      return ScriptedResponse::text("arrived");
    return ScriptedResponse::redirect("/hop?n=" + std::to_string(n - 1));
  });
  auto ten = get(server.url("/hop?n=10"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->body, "arrived");
  // The reply carries the address of the last hop, not the one first asked for.
  EXPECT_EQ(ten->url, server.url("/hop?n=0"));
  EXPECT_EQ(server.request_count(), 11u);

  // One more step needs an eleventh redirect, so the exchange fails instead of returning the last
  // redirect as a reply.
  auto eleven = get(server.url("/hop?n=11"));
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().to_string().find("more than 10 redirects"), std::string::npos)
      << eleven.error();
}

// A request that does not follow redirects gets the redirect itself, with its absolute target,
// and nothing reaches the other host, streamed or not.
TEST_F(HttpClientTest, RedirectsCanBeLeftUnfollowed) {
  HttpTestServer elsewhere;
  elsewhere.set_fallback([](const testing::RecordedRequest&) { return ScriptedResponse::text("taken"); });
  // The first field is what the server sends as its location, the second what the client must
  // report. A relative location is resolved against the address of the request.
  const struct {
    std::string location;
    std::string target;
  } cases[] = {
      {elsewhere.url("/x?y=1"), elsewhere.url("/x?y=1")},
      {"/relative", server.url("/relative")},
  };
  for (const auto& c : cases) {
    for (int status : {301, 302, 303, 307, 308}) {
      server.on("/moved", ScriptedResponse::redirect(c.location, status));
      Request request;
      request.method = Method::Post;
      request.url = server.url("/moved");
      // A 307 or 308 redirect that is followed repeats the method and body, so this text would
      // reach the other host if the flag below were ignored.
      request.body = "secret";
      request.follow_redirects = false;
      auto reply = send(request);
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(reply->status, status);
      EXPECT_EQ(reply->redirect_url, c.target);
      int started = 0;
      // The last callback counts only calls that report the expected status, so a total of one
      // means it was told that status exactly once.
      auto streamed = send_streaming(
          request, [](std::string_view) { return true; },
          [&](int told, const Headers&) { started += told == status; });
      ASSERT_TRUE(streamed) << streamed.error();
      EXPECT_EQ(streamed->redirect_url, c.target);
      EXPECT_EQ(started, 1);
    }
  }
  EXPECT_EQ(elsewhere.request_count(), 0u);
  // Two locations times five statuses times two ways of sending makes twenty requests, none of
  // them to "/relative".
  EXPECT_EQ(server.request_count(), 20u);
  server.on("/moved", ScriptedResponse::redirect(elsewhere.url("/x"), 307));
  auto followed = get(server.url("/moved"));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->body, "taken");
  // This field is filled only for a redirect that was left unfollowed; after following one it is
  // empty.
  EXPECT_EQ(followed->redirect_url, "");
}

TEST_F(HttpClientTest, RedirectsToOtherSchemesAreRefused) {
  // Following this would let a remote server make the client read from the local disk, so the
  // redirect must end in an error.
  server.on("/to-file", ScriptedResponse::redirect("file:///etc/passwd"));
  EXPECT_FALSE(get(server.url("/to-file")));
}

TEST_F(HttpClientTest, TimeOutBoundsTheWholeExchange) {
  auto slow = ScriptedResponse::text("late");
  slow.delay = milliseconds(10'000);
  server.on("/slow", slow);
  const auto started = std::chrono::steady_clock::now();
  // The limit is 300 ms and the server waits 10 seconds. The generous bound of 5 seconds below
  // allows for a busy machine, yet still shows that the client did not wait for the answer.
  auto reply = get(server.url("/slow"), {}, milliseconds(300));
  ASSERT_FALSE(reply);
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(5'000));
  EXPECT_NE(reply.error().to_string().find("timed out after 300 ms"), std::string::npos)
      << reply.error();

  // A body that trickles in slower than the time-out fails too, although bytes keep coming.
  auto trickle = ScriptedResponse::text("");
  // Fifty pieces, 100 ms apart, take about five seconds. A limit on silence alone would not fire
  // at 400 ms, because no gap is that long; only a limit on the whole exchange does.
  trickle.pieces = std::vector<std::string>(50, "x");
  trickle.pause_between_pieces = milliseconds(100);
  server.on("/trickle", trickle);
  EXPECT_FALSE(get(server.url("/trickle"), {}, milliseconds(400)));
}

TEST_F(HttpClientTest, AStopRequestEndsAnExchangeTheServerKeepsWaiting) {
  // Silent before the headers, and silent in the middle of the body.
  auto silent = ScriptedResponse::text("never");
  // The server stalls for ten minutes and the client's own limit is five, so an end within two
  // seconds can only come from the stop request.
  silent.delay = milliseconds(600'000);
  server.on("/silent", silent);
  auto stalled = ScriptedResponse::text("");
  stalled.pieces = {"first piece", "never"};
  stalled.pause_between_pieces = milliseconds(600'000);
  server.on("/stalled", stalled);

  using Exchange = std::function<Result<void>(const Request&)>;
  // Each entry drops its reply and keeps only success or failure, so that the three ways of
  // sending share one signature.
  const std::vector<std::pair<std::string, Exchange>> exchanges = {
      {"send", [](const Request& r) -> Result<void> { OB_TRY(send(r)); return {}; }},
      {"stream", [](const Request& r) -> Result<void> {
         OB_TRY(send_streaming(r, [](std::string_view) { return true; }));
         return {};
       }},
      {"download", [](const Request& r) { return download(r, BodyReceiver{}); }},
  };
  // Runs on across all rounds because the server's count is cumulative. Three exchanges on two
  // paths bring it to six.
  std::size_t expected_requests = 0;
  for (const auto& [name, exchange] : exchanges) {
    for (const std::string path : {"/silent", "/stalled"}) {
      SCOPED_TRACE(name + " " + path);
      std::stop_source stop;
      Request request;
      request.url = server.url(path);
      request.timeout = milliseconds(300'000);
      request.stop = stop.get_token();
      // Empty until the exchange returns. The other thread writes it and this one reads it only
      // after the join, so no lock is needed.
      std::optional<Result<void>> outcome;
      std::thread caller([&] { outcome = exchange(request); });
      // Waits until the server has the request, so that the stop meets an exchange under way and
      // not one still to begin.
      ASSERT_TRUE(server.wait_for_requests(++expected_requests, milliseconds(10'000)));
      std::this_thread::sleep_for(milliseconds(50));  // the client is waiting now
      const auto stopped_at = std::chrono::steady_clock::now();
      stop.request_stop();
      caller.join();
      EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, milliseconds(2'000));
      // Demands both that the exchange returned and that it returned an error.
      ASSERT_TRUE(outcome && !*outcome);
      EXPECT_NE(outcome->error().to_string().find("cancelled"), std::string::npos)
          << outcome->error();
    }
  }

  // Stopped before it began: nothing is sent.
  std::stop_source stopped;
  stopped.request_stop();
  Request request;
  request.url = server.url("/silent");
  request.stop = stopped.get_token();
  EXPECT_FALSE(send(request));
  // The count has not moved, so a token that was already stopped keeps the request from reaching
  // the server.
  EXPECT_EQ(server.request_count(), expected_requests);
}

TEST_F(HttpClientTest, DecodesGzipBodies) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "line " + std::to_string(i) + "\n";
  auto compressed = ScriptedResponse::text(text);
  compressed.gzip = true;
  server.on("/gz", compressed);
  auto reply = get(server.url("/gz"));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, text);
  // The body is decoded but the header stays as the server sent it, so callers must not decode a
  // second time on its account.
  EXPECT_EQ(reply->header("content-encoding"), "gzip");
}

TEST_F(HttpClientTest, BodySizeCapFailsTheExchange) {
  Request request;
  request.url = server.url("/big");
  // The cap is inclusive: a body of 1000 bytes passes and one of 1001 fails, whichever way its
  // length is framed.
  request.max_body_bytes = 1000;

  server.on("/big", ScriptedResponse::text(std::string(1000, 'a')));
  auto at_cap = send(request);
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap->body.size(), 1000u);

  // Announced by its length, sent without a length, and grown by decoding.
  for (auto framing : {ScriptedResponse::Framing::ContentLength, ScriptedResponse::Framing::Chunked,
                       ScriptedResponse::Framing::UntilClose}) {
    auto big = ScriptedResponse::text(std::string(1001, 'a'));
    big.framing = framing;
    server.on("/big", big);
    auto reply = send(request);
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().to_string().find("exceeds 1000 bytes"), std::string::npos)
        << reply.error();
  }
  // A run of one repeated digit shrinks to far less than the cap on the wire, so the limit has to
  // count decoded bytes to catch it.
  auto bomb = ScriptedResponse::text(std::string(100'000, '0'));
  bomb.gzip = true;
  server.on("/big", bomb);
  EXPECT_FALSE(send(request));

  // Without a bound of its own, a caller reading a body as text gets at most 10 MiB.
  constexpr std::size_t kTenMiB = 10 * 1024 * 1024;
  server.on("/big", ScriptedResponse::text(std::string(kTenMiB, 'a')));
  auto ten = get(server.url("/big"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->body.size(), kTenMiB);
  // The default limit is inclusive too: 10,485,760 bytes pass and a single byte more fails.
  server.on("/big", ScriptedResponse::text(std::string(kTenMiB + 1, 'a')));
  EXPECT_FALSE(get(server.url("/big")));
}

TEST_F(HttpClientTest, RefusedPortIsATransportError) {
  auto reply = get("http://127.0.0.1:" + std::to_string(testing::refused_loopback_port()) + "/", {},
                   milliseconds(2000));
  ASSERT_FALSE(reply);
  // The error names the address that was tried, so that a log line can be understood without the
  // request.
  EXPECT_NE(reply.error().to_string().find("request to http://127.0.0.1:"), std::string::npos);
}

TEST_F(HttpClientTest, ServerClosingMidBodyIsAnError) {
  auto cut = ScriptedResponse::text(std::string(10'000, 'z'));
  // The header announces 10,000 bytes and the connection closes after 4,000. A partial body must
  // not pass for a complete one.
  cut.drop_after_body_bytes = 4'000;
  server.on("/cut", cut);
  EXPECT_FALSE(get(server.url("/cut")));

  auto cut_chunked = cut;
  // Without a length, only the missing final chunk shows that the body was cut.
  cut_chunked.framing = ScriptedResponse::Framing::Chunked;
  server.on("/cut", cut_chunked);
  EXPECT_FALSE(get(server.url("/cut")));

  // Here the connection closes without any answer at all.
  server.on("/gone", ScriptedResponse::dropped());
  EXPECT_FALSE(get(server.url("/gone")));
}

// Callers report "could not reach it" and "could not read what came back" apart.
TEST_F(HttpClientTest, FailuresOnTheBodyAreToldFromFailuresToReachTheServer) {
  auto cut = ScriptedResponse::text(std::string(10'000, 'z'));
  cut.drop_after_body_bytes = 4'000;
  server.on("/cut", cut);
  server.on("/big", ScriptedResponse::text(std::string(2'000, 'b')));
  // The client's limit grows with the machine's load, and the server's stalls stay well past it,
  // so that a loaded machine still tells a stalled body from late headers.
  const milliseconds client_limit = testing::scaled(milliseconds(500));
  auto slow = ScriptedResponse::text("");
  slow.pieces = {"start ", "never finished"};
  // Six times the client's limit: at the unscaled 500 ms the stall lasts three seconds, so the
  // time-out falls after "start " and before the second piece.
  slow.pause_between_pieces = client_limit * 6;
  server.on("/slow", slow);
  server.on("/gone", ScriptedResponse::dropped());
  // The lambda is called on the spot, so what gets registered is a finished answer and not a
  // handler.
  server.on("/late", [client_limit] {
    auto late = ScriptedResponse::text("late");
    late.delay = client_limit * 6;
    return late;
  }());

  Request capped;
  capped.url = server.url("/big");
  capped.max_body_bytes = 1'000;
  Request slow_body;
  slow_body.url = server.url("/slow");
  slow_body.timeout = client_limit;
  Request late_headers;
  late_headers.url = server.url("/late");
  late_headers.timeout = client_limit;

  Request cut_request;
  cut_request.url = server.url("/cut");
  Request gone;
  gone.url = server.url("/gone");
  Request refused;
  refused.url = "http://127.0.0.1:" + std::to_string(testing::refused_loopback_port()) + "/";

  const struct {
    const char* name;
    // Held by reference, so the requests above must stay in scope for as long as the table is
    // used.
    const Request& request;
    // True where the server had begun to answer and the failure came while its body was being
    // read.
    bool on_body;
  } cases[] = {
      {"cut mid-body", cut_request, true},
      {"over the cap", capped, true},
      {"time-out mid-body", slow_body, true},
      {"time-out before the headers", late_headers, false},
      {"closed before answering", gone, false},
      {"refused", refused, false},
  };
  for (const auto& c : cases) {
    auto reply = send(c.request);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(failed_reading_body(reply.error()), c.on_body) << c.name << ": " << reply.error();
  }
}

TEST_F(HttpClientTest, MalformedUrlsAreErrors) {
  // The last two are well-formed addresses, but their schemes are not ones this client accepts.
  for (const char* url : {"", "not a url", "ftp://127.0.0.1/", "file:///etc/hostname"}) {
    EXPECT_FALSE(get(url, {}, milliseconds(1000))) << url;
  }
}

TEST_F(HttpClientTest, StreamingHandsOverLinesAsTheyArrive) {
  // The pieces break in the middle of a line and between line ends, so lines have to be joined
  // across reads. LF and CR LF both end a line, empty lines are passed on, and the closing "tail"
  // is delivered although no line end follows it.
  server.on("/events", ScriptedResponse::event_stream(
                           {"data: one\n\n", "data: tw", "o\r\n", "\r\ndata: three\n", "tail"},
                           milliseconds(20)));
  Request request;
  request.url = server.url("/events");
  std::vector<std::string> lines;
  auto reply = send_streaming(request, [&](std::string_view line) {
    // Copied into a string, as a view does not own the text it points to.
    lines.emplace_back(line);
    return true;
  });
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 200);
  // On success the lines go to the handler alone, and the body in the reply stays empty.
  EXPECT_EQ(reply->body, "");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"data: one", "", "data: two", "", "data: three", "tail"}));
}

TEST_F(HttpClientTest, StreamingLinesArriveBeforeTheStreamEnds) {
  // The second event only comes after a long pause: the first must be seen well before it.
  server.on("/events", ScriptedResponse::event_stream({"data: first\n", "data: second\n"},
                                                      milliseconds(1'500)));
  Request request;
  request.url = server.url("/events");
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::chrono::steady_clock::duration> seen;
  auto reply = send_streaming(request, [&](std::string_view) {
    seen.push_back(std::chrono::steady_clock::now() - started);
    return true;
  });
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(seen.size(), 2u);
  // The pause is 1500 ms. A client that held lines back until the stream ended would deliver the
  // first only after that pause and miss this bound.
  EXPECT_LT(seen[0], milliseconds(1'000));
  EXPECT_GE(seen[1], milliseconds(1'400));
}

TEST_F(HttpClientTest, StreamingStopsWhenTheHandlerSaysSo) {
  server.on("/events",
            ScriptedResponse::event_stream({"a\n", "b\n", "c\n", "d\n"}, milliseconds(1'000)));
  Request request;
  request.url = server.url("/events");
  std::vector<std::string> lines;
  const auto started = std::chrono::steady_clock::now();
  auto reply = send_streaming(request, [&](std::string_view line) {
    lines.emplace_back(line);
    // False on the second line asks the client to stop reading.
    return lines.size() < 2;
  });
  // Stopping from the handler counts as success, unlike a stop through the request's token, which
  // ends in an error.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  // Reading all four would take three seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2'500));
}

TEST_F(HttpClientTest, StreamingKeepsTheBodyOfAnErrorStatus) {
  server.on("/events", ScriptedResponse::json(R"({"error":"bad key"})", 401));
  Request request;
  request.url = server.url("/events");
  int calls = 0;
  // Counts the call and returns true through the comma operator. The count stays at zero because
  // the text of an error status goes into the reply's body and not to the line handler.
  auto reply = send_streaming(request, [&](std::string_view) { return ++calls, true; });
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 401);
  EXPECT_EQ(reply->body, R"({"error":"bad key"})");
  EXPECT_EQ(calls, 0);
}

TEST_F(HttpClientTest, StreamingCutShortIsAnError) {
  auto events = ScriptedResponse::event_stream({"data: a\n", "data: b\n"});
  // The first event is 8 bytes long, so the cut falls two bytes into the second. The whole first
  // line does not turn the broken stream into a success.
  events.drop_after_body_bytes = 10;
  server.on("/events", events);
  Request request;
  request.url = server.url("/events");
  EXPECT_FALSE(send_streaming(request, [](std::string_view) { return true; }));
}

// The caller learns that the server answered although not one line of the body came.
TEST_F(HttpClientTest, StreamingTellsTheStartBeforeTheFirstBodyByte) {
  for (auto framing : {ScriptedResponse::Framing::ContentLength, ScriptedResponse::Framing::Chunked}) {
    auto events = ScriptedResponse::event_stream({"data: a\n"});
    events.framing = framing;
    // The server sends its headers and closes before any body byte, once with a promised length
    // and once chunked.
    events.drop_after_body_bytes = 0;
    server.on("/events", events);
    Request request;
    request.url = server.url("/events");
    int started = 0;
    auto reply = send_streaming(
        request, [](std::string_view) { return true; },
        [&](int status, const Headers&) { started += status == 200; });
    ASSERT_FALSE(reply);
    // The start is told once even though the exchange then fails, and the error still counts as
    // one on the body.
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(failed_reading_body(reply.error())) << reply.error();
  }
}

TEST_F(HttpClientTest, HonoursTheProxyVariablesButNotForLoopback) {
  // The test server plays the proxy: a request for another host reaches it in proxy form.
  server.set_fallback(
      [](const testing::RecordedRequest&) { return ScriptedResponse::text("via proxy"); });
  ScopedEnv proxy("http_proxy", server.base_url().c_str());
  // Replaces any value inherited from the machine, which might otherwise exempt the host from the
  // proxy.
  ScopedEnv no_proxy("no_proxy", "");
  // The "invalid" top-level domain is reserved and never resolves, so an answer can only have come
  // by way of the proxy.
  auto reply = get("http://orbitnest.invalid/page", {}, milliseconds(3000));
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->body, "via proxy");
  ASSERT_EQ(server.request_count(), 1u);
  // A proxy is sent the full address in the request line, where a server reached directly gets
  // only the path.
  EXPECT_EQ(server.requests()[0].target, "http://orbitnest.invalid/page");

  // Loopback addresses are reached directly, whatever the proxy says.
  HttpTestServer direct;
  direct.on("/", ScriptedResponse::text("direct"));
  auto local = get(direct.url("/"), {}, milliseconds(3000));
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->body, "direct");
  // Still the one request from before, so the second exchange did not pass through the proxy.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpClientTest, ManyThreadsAtOnce) {
  // Echoes the number from the query, so a reply handed to the wrong thread shows up as a
  // mismatch. The short delay makes the exchanges overlap.
  server.on_request("/n", [](const testing::RecordedRequest& request) {
    auto response = ScriptedResponse::text(request.target.substr(request.target.find('=') + 1));
    response.delay = milliseconds(20);
    return response;
  });
  std::atomic<int> good = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    // The loop counter is captured by value, because the loop may have moved on by the time the
    // thread reads it.
    threads.emplace_back([&, i] {
      auto reply = get(server.url("/n?i=" + std::to_string(i)));
      if (reply && reply->body == std::to_string(i))
        ++good;
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(good, 16);
}

TEST_F(HttpClientTest, HttpsIsNeverDowngraded) {
  // A TLS client meeting a plain-HTTP server must fail rather than fall back to plain text.
  server.on("/", ScriptedResponse::text("plain"));
  auto reply =
      get("https://127.0.0.1:" + std::to_string(server.port()) + "/", {}, milliseconds(1000));
  EXPECT_FALSE(reply);
  // The server saw only the start of a TLS handshake, which is no HTTP request, so nothing was
  // recorded. A retry in plain text would have counted as one.
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace orbitnest::http
