// The DevTools port against an engine played by the test on the other end of the pipe: what a
// client of the port may send, and what it costs the browser when it misbehaves.

#include "platform/cef/port/devtools_port_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/port/devtools_port_relay.h"
#include "platform/json/json.h"
#include "platform/websocket/websocket.h"
#include "platform/websocket/websocket_server.h"
#include "tests/support/loopback_port.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::cef::detail {
namespace {

using namespace std::chrono_literals;

// The engine's ends of the pipe: every command the browser writes is kept, and answered as the
// test says (nothing, when the answer is empty). Attaching to the browser is always answered.
class ScriptedEngine {
 public:
  using Answer = std::function<std::string(const json::Value& command)>;

  explicit ScriptedEngine(Answer answer) : answer_(std::move(answer)) {
    // The engine's end may still write when the browser's end has stopped reading.
    ::signal(SIGPIPE, SIG_IGN);
    int engine_writes[2], engine_reads[2];
    EXPECT_EQ(::pipe(engine_writes), 0);
    EXPECT_EQ(::pipe(engine_reads), 0);
    to_us_ = engine_writes[1];
    from_us_ = engine_reads[0];
    pipe = std::make_shared<DevToolsPipe>(engine_reads[1], engine_writes[0]);
    relay = std::make_unique<DevToolsRelay>(pipe);
    pipe->set_tap(relay.get());
    pipe->start([](const DevToolsEvent&) {}, nullptr, nullptr);
    reader_ = std::thread([this] { read_commands(); });
  }
  ~ScriptedEngine() {
    pipe->stop();
    reader_.join();
    ::close(to_us_);
    ::close(from_us_);
  }

  std::vector<std::string> methods() {
    std::lock_guard lock(mutex_);
    return methods_;
  }
  std::size_t count(const std::string& method) {
    std::lock_guard lock(mutex_);
    return std::count(methods_.begin(), methods_.end(), method);
  }
  void write(const std::string& message) {
    std::lock_guard lock(write_mutex_);
    const std::string framed = message + '\0';
    std::string_view rest = framed;
    while (!rest.empty()) {
      const ssize_t written = ::write(to_us_, rest.data(), rest.size());
      if (written <= 0)
        return;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  std::shared_ptr<DevToolsPipe> pipe;
  std::unique_ptr<DevToolsRelay> relay;

 private:
  void read_commands() {
    std::string buffer;
    char chunk[1 << 16];
    while (true) {
      const ssize_t got = ::read(from_us_, chunk, sizeof chunk);
      if (got <= 0)
        return;
      buffer.append(chunk, static_cast<std::size_t>(got));
      for (auto end = buffer.find('\0'); end != std::string::npos; end = buffer.find('\0')) {
        const json::Value command = json::Value::parse(buffer.substr(0, end));
        buffer.erase(0, end + 1);
        const std::string method = command.value("method", std::string());
        {
          std::lock_guard lock(mutex_);
          methods_.push_back(method);
        }
        const json::Value id = command["id"];
        if (method == "Target.attachToBrowserTarget") {
          write(json::Value{{"id", id}, {"result", {{"sessionId", "HUB" + id.dump()}}}}.dump());
        } else if (const std::string reply = answer_(command); !reply.empty()) {
          write(reply);
        }
      }
    }
  }

  Answer answer_;
  int to_us_ = -1;
  int from_us_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::mutex write_mutex_;
  std::vector<std::string> methods_;
};

std::string empty_result(const json::Value& command) {
  return json::Value{{"id", command["id"]}, {"result", json::Value::object()}}.dump();
}

struct Port {
  explicit Port(ScriptedEngine::Answer answer) : engine(std::move(answer)) {
    auto started =
        DevToolsPortServer::start(testing::free_loopback_port(), engine.pipe, *engine.relay);
    EXPECT_TRUE(started) << started.error().to_string();
    server = std::move(*started);
  }
  ~Port() { server->stop(); }

  // A WebSocket on a page's address; the refusal's head when there is none.
  std::optional<websocket::Connection> open(std::string_view extra_headers = {},
                                            std::string* refusal = nullptr) {
    auto connection = websocket::Connection::connect("127.0.0.1", server->port());
    if (!connection)
      return std::nullopt;
    (void)connection->set_timeouts(testing::scaled(10s), testing::scaled(10s));
    const std::string version = extra_headers.empty() ? "Sec-WebSocket-Version: 13\r\n" : "";
    if (!connection->write_all("GET /devtools/page/T HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
                               version + std::string(extra_headers) + "\r\n"))
      return std::nullopt;
    auto head = connection->read_handshake_reply(16 * 1024);
    if (!head || head->header.find(" 101 ") == std::string::npos) {
      if (refusal && head)
        *refusal = head->header;
      return std::nullopt;
    }
    return std::move(*connection);
  }

  ScriptedEngine engine;
  std::unique_ptr<DevToolsPortServer> server;
};

// A page's address is attached through the client's browser session.
std::string page_attached(const json::Value& command) {
  if (command.value("method", std::string()) == "Target.attachToTarget")
    return json::Value{{"id", command["id"]}, {"result", {{"sessionId", "PAGE"}}}}.dump();
  return empty_result(command);
}

std::string masked_frame(std::uint8_t first_byte, std::string_view payload) {
  std::string frame = websocket::encode_client_frame(websocket::opcode::kText, payload, {0, 0, 0, 0});
  frame[0] = static_cast<char>(first_byte);
  return frame;
}

// The status of the close frame the server sends next, skipping other frames; 0 for none.
int close_status(websocket::Connection& connection) {
  while (true) {
    auto frame = connection.read_frame(64 * 1024 * 1024);
    if (!frame)
      return 0;
    if (frame->opcode == websocket::opcode::kClose)
      return frame->payload.size() >= 2 ? (static_cast<std::uint8_t>(frame->payload[0]) << 8) |
                                              static_cast<std::uint8_t>(frame->payload[1])
                                        : -1;
  }
}

// The whole reply to the command with this id, skipping events.
json::Value reply_to(websocket::Connection& connection, int id) {
  while (true) {
    auto frame = connection.read_frame(64 * 1024 * 1024);
    if (!frame || frame->opcode != websocket::opcode::kText)
      return {};
    json::Value message = json::Value::parse(frame->payload, nullptr, false);
    if (message.is_object() && (message.value("id", -1) == id || !message.contains("id")))
      return message;
  }
}

// Whether the stream ends (or is reset) within the scaled limit.
bool stream_ends(websocket::Connection& connection, std::chrono::milliseconds limit) {
  (void)connection.set_timeouts(testing::scaled(limit), testing::scaled(limit));
  while (true) {
    auto frame = connection.read_frame(64 * 1024 * 1024);
    if (!frame)
      return frame.error().to_string().find("closed by the peer") != std::string::npos ||
             frame.error().to_string().find("ended inside") != std::string::npos ||
             frame.error().to_string().find("reset") != std::string::npos;
  }
}

TEST(DevToolsPortServer, FramesTheProtocolForbidsCloseTheConnectionAsAProtocolError) {
  Port port(page_attached);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"RSV1 without an extension", masked_frame(0x80 | 0x40 | 0x1, "{}")},
      {"RSV3 without an extension", masked_frame(0x80 | 0x10 | 0x1, "{}")},
      {"a ping of 126 bytes", masked_frame(0x80 | 0x9, std::string(126, 'p'))},
      {"a fragmented ping", masked_frame(0x9, "p")},
      {"a fragmented close", masked_frame(0x8, "")},
      {"a continuation with no start", masked_frame(0x80 | 0x0, "{}")},
      {"a new message while one is open", masked_frame(0x1, "{\"id\":") + masked_frame(0x81, "{}")},
      {"an unknown data opcode", masked_frame(0x80 | 0x3, "{}")},
      {"an unknown control opcode", masked_frame(0x80 | 0xB, "")},
      {"an unmasked frame", std::string("\x81\x02{}", 4)},
  };
  for (const Case& c : cases) {
    auto connection = port.open();
    ASSERT_TRUE(connection) << c.name;
    ASSERT_TRUE(connection->write_all(c.bytes)) << c.name;
    EXPECT_EQ(close_status(*connection), websocket::close_status::kProtocolError) << c.name;
    EXPECT_TRUE(stream_ends(*connection, 5s)) << c.name;
  }

  // What the protocol allows still gets through: a message in fragments with a ping between.
  auto connection = port.open();
  ASSERT_TRUE(connection);
  ASSERT_TRUE(connection->write_all(masked_frame(0x01, R"({"id":7,)") +
                                    masked_frame(0x80 | 0x9, "p") +
                                    masked_frame(0x80 | 0x0, R"("method":"Page.enable"})")));
  auto pong = connection->read_frame(1024);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->opcode, websocket::opcode::kPong);
  EXPECT_TRUE(reply_to(*connection, 7).contains("result"));
}

TEST(DevToolsPortServer, AnotherWebSocketVersionIsAskedForThirteen) {
  Port port(page_attached);
  std::string refusal;
  EXPECT_FALSE(port.open("Sec-WebSocket-Version: 8\r\n", &refusal));
  EXPECT_TRUE(refusal.starts_with("HTTP/1.1 426 ")) << refusal;
  EXPECT_NE(refusal.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos) << refusal;
  EXPECT_EQ(port.engine.count("Target.attachToBrowserTarget"), 0u);
}

TEST(DevToolsPortServer, AnAnswerThatSaysConnectionCloseEndsTheStreamAtOnce) {
  Port port(page_attached);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port.server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  // The server lets finished connections go only every few seconds: the end must not wait.
  std::string answer;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + testing::scaled(1s);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd in = {fd, POLLIN, 0};
    if (::poll(&in, 1, 50) <= 0)
      continue;
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0)
      ended = true;
    else
      answer.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 ")) << answer;
  EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(ended) << "the stream stayed open after the answer";
}

TEST(DevToolsPortServer, AnyDepthOfNestingIsAnsweredAndTheConnectionGoesOn) {
  Port port(page_attached);
  auto connection = port.open();
  ASSERT_TRUE(connection);
  int id = 1;
  // The engine reads what nests no deeper than the command with 299 levels inside "x".
  for (const int depth : {100'000, 20'000, 1'000, 300, 299}) {
    const std::string params =
        R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    const std::string command =
        R"({"id":)" + std::to_string(id) + R"(,"method":"Page.enable","params":)" + params + "}";
    ASSERT_TRUE(connection->send_frame(websocket::opcode::kText, command, {1, 2, 3, 4}));
    const json::Value reply = reply_to(*connection, id);
    EXPECT_EQ(reply.value("id", -1), id) << depth << ": " << reply.dump().substr(0, 300);
    if (depth + 2 <= kMaxCommandDepth) {
      EXPECT_TRUE(reply.contains("result")) << depth << ": " << reply.dump().substr(0, 300);
    } else {
      EXPECT_EQ(reply["error"].value("code", 0), -32700) << depth;
      EXPECT_NE(reply["error"].value("message", std::string()).find("nesting deeper than 301"),
                std::string::npos)
          << reply.dump();
    }
    ++id;
  }
  EXPECT_EQ(port.engine.count("Page.enable"), 1u) << "a message too deep reached the engine";
}

TEST(DevToolsPortServer, AClientWithTooManyCommandsUnansweredIsLetGo) {
  // The engine holds every command of the client: nothing is ever answered.
  Port port([](const json::Value& command) {
    return command.value("method", std::string()) == "Target.attachToTarget"
               ? page_attached(command)
               : std::string();
  });
  auto connection = port.open();
  ASSERT_TRUE(connection);
  std::string commands;
  for (std::size_t id = 1; id <= kMaxCommandsInFlight + 50; ++id)
    commands += websocket::encode_client_frame(
        websocket::opcode::kText,
        R"({"id":)" + std::to_string(id) + R"(,"method":"Page.captureScreenshot"})", {1, 2, 3, 4});
  ASSERT_TRUE(connection->write_all(commands));
  EXPECT_EQ(close_status(*connection), websocket::close_status::kPolicyViolation);
  EXPECT_TRUE(testing::poll_until(
      [&] { return port.engine.count("Target.detachFromTarget") == 1; }, 5s));
  // The engine got no more of them than one client may have there: it would run the rest after
  // the client went.
  EXPECT_EQ(port.engine.count("Page.captureScreenshot"),
            DevToolsPipe::kMaxCommandsAtTheEnginePerClient);
}

TEST(DevToolsPortServer, AClientThatDoesNotReadIsDroppedBeforeMuchPilesUpForIt) {
  // Each answer is 512 KB: a client that never reads has megabytes waiting for it fast.
  const std::string filler(512 * 1024, 'x');
  Port port([&](const json::Value& command) {
    if (command.value("method", std::string()) == "Target.attachToTarget")
      return page_attached(command);
    return json::Value{{"id", command["id"]}, {"result", {{"data", filler}}}}.dump();
  });
  auto connection = port.open();
  ASSERT_TRUE(connection);
  // 90 answers: 46 MB, far over what may wait for one client (and what sockets hold).
  std::string commands;
  for (int id = 1; id <= 90; ++id)
    commands += websocket::encode_client_frame(
        websocket::opcode::kText,
        R"({"id":)" + std::to_string(id) + R"(,"method":"Page.captureScreenshot"})", {1, 2, 3, 4});
  ASSERT_TRUE(connection->write_all(commands));
  // Tens of megabytes pass through the relay first: an instrumented build on a loaded machine
  // takes minutes over it.
  EXPECT_TRUE(testing::poll_until(
      [&] { return port.engine.count("Target.detachFromTarget") == 1; }, 40s))
      << "the connection of a client that reads nothing was kept";
}

// The browser's own commands are written as they come, whatever clients of the port have
// waiting; clients' commands beyond a share wait in order, and a gone client's are not sent.
TEST(DevToolsPortServer, ClientsCommandsWaitTheirTurnAndTheBrowsersDoNot) {
  std::mutex mutex;
  std::vector<std::string> answers;
  ScriptedEngine engine([](const json::Value&) { return std::string(); });
  const std::size_t share = DevToolsPipe::kMaxClientCommandsAtTheEngine;
  const std::size_t per_client = DevToolsPipe::kMaxCommandsAtTheEnginePerClient;
  const auto record = [&](json::Value reply) {
    std::lock_guard lock(mutex);
    answers.push_back(reply.dump());
  };
  // Clients enough to fill the engine's share, then two more: one that stays, one that goes.
  std::vector<std::shared_ptr<std::atomic<bool>>> clients;
  for (std::size_t i = 0; i < share / per_client + 2; ++i)
    clients.push_back(std::make_shared<std::atomic<bool>>(false));
  for (std::size_t i = 0; i < share; ++i)
    engine.pipe->send_for_client("Client.command", json::Value::object(), "S", record,
                                 clients[i / per_client]);
  const auto staying = clients[clients.size() - 2];
  const auto gone = clients.back();
  for (const auto& late : {staying, staying, gone, gone})
    engine.pipe->send_for_client("Client.command", json::Value::object(), "S", record, late);
  engine.pipe->send("Browser.own", json::Value::object(), {}, [](Result<json::Value>) {});
  ASSERT_TRUE(testing::poll_until([&] { return engine.count("Browser.own") == 1; }, 5s));
  EXPECT_EQ(engine.count("Client.command"), share);

  // The engine answers the first: the next in line goes, and the gone client's are answered
  // without ever being sent.
  gone->store(true);
  engine.write(R"({"id":1,"result":{}})");
  ASSERT_TRUE(testing::poll_until([&] { return engine.count("Client.command") == share + 1; }, 5s));
  engine.write(R"({"id":2,"result":{}})");
  ASSERT_TRUE(testing::poll_until([&] { return engine.count("Client.command") == share + 2; }, 5s));
  ASSERT_TRUE(testing::poll_until(
      [&] {
        std::lock_guard lock(mutex);
        return answers.size() == 4;
      },
      5s));
  EXPECT_EQ(engine.count("Client.command"), share + 2);
  std::lock_guard lock(mutex);
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                          [](const std::string& answer) {
                            return answer.find("went before it was sent") != std::string::npos;
                          }),
            2);
}

// A client that piles commands up has a few at the engine and the rest here, in order: the
// engine runs what it has even after the client goes, and another client's command goes at once.
TEST(DevToolsPortServer, AClientsBacklogWaitsHereAndHoldsUpNoOtherClient) {
  std::mutex mutex;
  std::vector<json::Value> flood_at_engine;
  ScriptedEngine engine([&](const json::Value& command) {
    if (command.value("method", std::string()) == "Flood.command") {
      std::lock_guard lock(mutex);
      flood_at_engine.push_back(command);
    }
    return std::string();
  });
  const std::size_t per_client = DevToolsPipe::kMaxCommandsAtTheEnginePerClient;
  auto flooding = std::make_shared<std::atomic<bool>>(false);
  for (int i = 0; i < 300; ++i)
    engine.pipe->send_for_client("Flood.command", {{"n", i}}, "S", [](json::Value) {}, flooding);
  engine.pipe->send_for_client("Other.command", json::Value::object(), "S", [](json::Value) {},
                               std::make_shared<std::atomic<bool>>(false));
  EXPECT_TRUE(testing::poll_until([&] { return engine.count("Other.command") == 1; }, 5s))
      << "another client's command waited behind a flood";
  EXPECT_EQ(engine.count("Flood.command"), per_client);

  // One answered: the flood's next one goes, the one after those already sent.
  json::Value first_id;
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(flood_at_engine.empty());
    first_id = flood_at_engine.front()["id"];
  }
  engine.write(json::Value{{"id", first_id}, {"result", json::Value::object()}}.dump());
  ASSERT_TRUE(testing::poll_until(
      [&] { return engine.count("Flood.command") == per_client + 1; }, 5s));
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < flood_at_engine.size(); ++i)
    EXPECT_EQ(flood_at_engine[i]["params"].value("n", -1), static_cast<int>(i));
}

// A client that goes gives its place back at once: the engine answers nothing of a session
// detached, so waiting for its answers would hold every later client's commands for good.
TEST(DevToolsPortServer, AGoneClientsCommandsGiveTheirPlaceBack) {
  std::atomic<std::size_t> failed{0};
  ScriptedEngine engine([](const json::Value&) { return std::string(); });
  const std::size_t share = DevToolsPipe::kMaxClientCommandsAtTheEngine;
  const std::size_t per_client = DevToolsPipe::kMaxCommandsAtTheEnginePerClient;
  // Clients that fill the engine's share, each with one more waiting here.
  std::vector<std::shared_ptr<std::atomic<bool>>> first;
  for (std::size_t i = 0; i < share / per_client; ++i) {
    first.push_back(std::make_shared<std::atomic<bool>>(false));
    for (std::size_t j = 0; j < per_client + 1; ++j)
      engine.pipe->send_for_client(
          "First.command", json::Value::object(), "S",
          [&failed, i](json::Value reply) {
            if (i == 0 && reply.contains("error"))
              ++failed;
          },
          first.back());
  }
  engine.pipe->send_for_client("Second.command", json::Value::object(), "S", [](json::Value) {},
                               std::make_shared<std::atomic<bool>>(false));
  ASSERT_TRUE(testing::poll_until([&] { return engine.count("First.command") == share; }, 5s));
  EXPECT_EQ(engine.count("Second.command"), 0u);
  first.front()->store(true);
  engine.pipe->withdraw(first.front());
  EXPECT_TRUE(testing::poll_until([&] { return engine.count("Second.command") == 1; }, 5s));
  EXPECT_EQ(engine.count("First.command"), share);
  EXPECT_EQ(failed.load(), per_client + 1);
}


// What the engine writes is read only as deep as anything may be written again: a reply deeper
// than that reaches whoever waits for it as an error, not as a value that would end the writer.
TEST(DevToolsPortServer, AReplyTooDeepToWriteAgainIsAnErrorForItsWaiter) {
  std::mutex mutex;
  std::optional<json::Value> reply;
  ScriptedEngine engine([](const json::Value& command) {
    return R"({"id":)" + command["id"].dump() + R"(,"result":{"x":)" +
           std::string(100'000, '[') + std::string(100'000, ']') + "}}";
  });
  engine.pipe->send_for_client("Runtime.evaluate", json::Value::object(), "S",
                               [&](json::Value whole) {
                                 std::lock_guard lock(mutex);
                                 reply = std::move(whole);
                               });
  ASSERT_TRUE(testing::poll_until(
      [&] {
        std::lock_guard lock(mutex);
        return reply.has_value();
      },
      5s));
  std::lock_guard lock(mutex);
  EXPECT_NE((*reply)["error"].value("message", std::string()).find("nesting deeper than 1000"),
            std::string::npos)
      << json::to_protocol_text(*reply).value_or("(too deep to show)").substr(0, 300);
}

}  // namespace
}  // namespace orbitnest::cef::detail
