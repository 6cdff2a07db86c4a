// The DevTools port as the browser serves it on the real engine: the discovery addresses, a
// page's WebSocket and the browser's (with flat sessions of the client's own), all through the
// engine's pipe; another user of the machine gets no byte, and the engine listens on no port.

#include <cstring>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cef/app.h"
#include "platform/cef/browser.h"
#include "platform/cef/engine/engine_state.h"
#include "platform/http/http.h"
#include "platform/json/json.h"
#include "platform/process/run_process.h"
#include "platform/websocket/websocket.h"
#include "tests/support/engine_loop.h"
#include "tests/support/engine_test_client.h"
#include "tests/support/http_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_scale.h"

namespace orbitnest::cef {
namespace {

using namespace std::chrono_literals;

struct ShutdownGuard {
  ShutdownGuard() { shutdown(); }
  ~ShutdownGuard() { shutdown(); }
};

// A client of the port speaking the protocol over our own WebSocket transport.
struct PortClient {
  std::optional<websocket::Connection> connection;
  int next_id = 1;
  std::vector<json::Value> events;

  static std::optional<PortClient> open(std::uint16_t port, const std::string& path) {
    auto connection = websocket::Connection::connect("127.0.0.1", port);
    if (!connection)
      return std::nullopt;
    (void)connection->set_timeouts(30s, 30s);
    if (!connection->write_all(websocket::handshake_request(path, "127.0.0.1", port,
                                                            "dGhlIHNhbXBsZSBub25jZQ==")))
      return std::nullopt;
    auto head = connection->read_handshake_reply(16 * 1024);
    if (!head || head->header.find(" 101 ") == std::string::npos)
      return std::nullopt;
    PortClient client;
    client.connection = std::move(*connection);
    return client;
  }

  // The whole reply to one command; the events read meanwhile are kept.
  json::Value call(const std::string& method,
                   json::Value params = json::Value::object(),
                   const std::string& session = {}) {
    const int id = next_id++;
    json::Value command = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty())
      command["sessionId"] = session;
    if (!connection->send_frame(websocket::opcode::kText, command.dump(), {1, 2, 3, 4}))
      return {};
    while (true) {
      auto frame = connection->read_frame(64 * 1024 * 1024);
      if (!frame)
        return {};
      json::Value message = json::Value::parse(frame->payload, nullptr, false);
      if (message.is_object() && message.value("id", 0) == id)
        return message;
      events.push_back(std::move(message));
    }
  }
};

// What a process of user nobody gets back for an HTTP request to the port.
std::size_t bytes_for_nobody(std::uint16_t port) {
  int told[2];
  if (::pipe2(told, O_CLOEXEC) != 0)
    return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t got = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const char request[] = "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      [[maybe_unused]] auto sent = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
      char chunk[4096];
      pollfd in = {fd, POLLIN, 0};
      while (::poll(&in, 1, 10000) > 0) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
          break;
        got += static_cast<std::size_t>(n);
      }
    } else {
      got = 1;  // no connection at all is no proof of anything
    }
    [[maybe_unused]] auto written = ::write(told[1], &got, sizeof got);
    ::_exit(0);
  }
  ::close(told[1]);
  std::size_t got = 1;
  if (::read(told[0], &got, sizeof got) != sizeof got)
    got = 1;
  ::close(told[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got;
}

// The debugger address the port's /json/list gives the page titled `title`, once it lists it;
// empty when it never does.
std::string listed_page_address(const std::string& base, const std::string& title) {
  std::string address;
  testing::run_loop_until([&] {
    auto listed = http::get(base + "/json/list");
    auto list = listed && listed->is_success() ? json::parse_strict(listed->body)
                                               : Result<json::Value>(Error("none"));
    if (list && list->is_array())
      for (const json::Value& target : *list)
        if (target.value("title", std::string()) == title)
          address = target.value("webSocketDebuggerUrl", std::string());
    return !address.empty();
  });
  return address;
}

// The engine, started with its port open at a free place, showing one page titled `title` that
// `server` serves; the caller's ShutdownGuard ends it.
struct PortPage {
  Settings settings;
  std::uint16_t port = 0;
  std::string base;
  std::shared_ptr<testing::EngineTestClient> client;
};

void start_with_port_page(const testing::TempDir& folder, testing::HttpTestServer& server,
                          const std::string& title, PortPage& out) {
  auto page_html = testing::ScriptedResponse::text("<!doctype html><title>" + title + "</title>");
  page_html.headers = {{"content-type", "text/html"}};
  server.on("/page", page_html);
  out.settings.no_sandbox = true;
  out.settings.cache_path = (folder / "profile").string();
  out.settings.remote_debugging_port = testing::free_loopback_port();
  out.port = static_cast<std::uint16_t>(out.settings.remote_debugging_port);
  out.base = "http://127.0.0.1:" + std::to_string(out.port);

  ASSERT_TRUE(load_library(""));
  ASSERT_TRUE(initialize(MainArgs{{"/opt/ob/orbitnest"}}, out.settings, nullptr));
  WindowInfo info;
  info.width = 400;
  info.height = 300;
  out.client = std::make_shared<testing::EngineTestClient>();
  ASSERT_TRUE(BrowserHost::create_browser(info, out.client, server.url("/page"), {}, nullptr));
}

TEST(DevToolsPort, ServesTheBrowsersOwnUserThroughThePipeAndNobodyElse) {
  testing::TempDir folder;
  testing::HttpTestServer server;
  ShutdownGuard guard;
  PortPage started;
  start_with_port_page(folder, server, "Port Page", started);
  if (HasFatalFailure())
    return;
  const Settings& settings = started.settings;
  const std::uint16_t port = started.port;
  const std::string& base = started.base;

  // The discovery addresses, as the agent finds its pages.
  const std::string page_address = listed_page_address(base, "Port Page");
  ASSERT_FALSE(page_address.empty()) << "the page never showed on /json/list";
  const std::string page_path = page_address.substr(page_address.find("/devtools/page/"));
  EXPECT_EQ(page_address, "ws://127.0.0.1:" + std::to_string(port) + page_path);
  auto version = http::get(base + "/json/version");
  ASSERT_TRUE(version && version->is_success());
  auto described = json::parse_strict(version->body);
  ASSERT_TRUE(described);
  const std::string browser_address = described->value("webSocketDebuggerUrl", std::string());
  EXPECT_TRUE(browser_address.starts_with("ws://127.0.0.1:" + std::to_string(port) +
                                          "/devtools/browser/"))
      << version->body;
  EXPECT_NE(described->value("Browser", std::string()).find("Chrome"), std::string::npos);

  // A page's WebSocket: its replies and events come as a connection to the page alone gets them,
  // with no session id.
  auto page = PortClient::open(port, page_path);
  ASSERT_TRUE(page) << "no WebSocket on " << page_path;
  const json::Value enabled = page->call("Runtime.enable");
  EXPECT_TRUE(enabled.contains("result")) << enabled.dump();
  EXPECT_FALSE(enabled.contains("sessionId"));
  const json::Value title =
      page->call("Runtime.evaluate", {{"expression", "document.title"}, {"returnByValue", true}});
  EXPECT_EQ(title["result"]["result"].value("value", std::string()), "Port Page") << title.dump();
  bool context_told = false;
  for (const json::Value& event : page->events)
    if (event.value("method", std::string()) == "Runtime.executionContextCreated")
      context_told = !event.contains("sessionId");
  EXPECT_TRUE(context_told) << "the page's events did not come, or came with a session id";

  // The browser's WebSocket, with a flat session of the client's own.
  auto browser = PortClient::open(port, browser_address.substr(browser_address.find("/devtools/")));
  ASSERT_TRUE(browser);
  const json::Value attached =
      browser->call("Target.attachToTarget",
                    {{"targetId", page_path.substr(std::strlen("/devtools/page/"))},
                     {"flatten", true}});
  const std::string session = attached["result"].value("sessionId", std::string());
  ASSERT_FALSE(session.empty()) << attached.dump();
  const json::Value in_session = browser->call(
      "Runtime.evaluate", {{"expression", "1 + 2"}, {"returnByValue", true}}, session);
  EXPECT_EQ(in_session.value("sessionId", std::string()), session);
  EXPECT_EQ(in_session["result"]["result"].value("value", 0), 3) << in_session.dump();
  // A session that is not the client's, and what the engine keeps for the holder of its pipe.
  for (const auto& [method, refused_session, code] :
       {std::tuple{"Runtime.evaluate", "not-a-session", -32001},
        std::tuple{"PWA.getOsAppState", "", -32601},
        std::tuple{"Extensions.loadUnpacked", "", -32601}}) {
    const json::Value refused = browser->call(method, {{"expression", "1"}}, refused_session);
    EXPECT_EQ(refused["error"].value("code", 0), code) << method << ": " << refused.dump();
  }

  // Pages' addresses only, and no web page's WebSocket.
  for (const auto& [headers, status] :
       {std::pair{"Host: attacker.example:80\r\n", 500},
        std::pair{"Host: 127.0.0.1\r\nOrigin: http://example.com\r\n", 403}}) {
    auto connection = websocket::Connection::connect("127.0.0.1", port);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->write_all(
        "GET " + page_path + " HTTP/1.1\r\n" + headers +
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"));
    auto head = connection->read_handshake_reply(16 * 1024);
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->header.starts_with("HTTP/1.1 " + std::to_string(status))) << head->header;
  }

  // Another user of the machine: not a byte.
  if (::geteuid() == 0) {
    EXPECT_EQ(bytes_for_nobody(port), 0u);
  }

  // The engine listens on no TCP port: the port is the browser's own.
  auto listening = process::run_process("/usr/bin/ss", {"-H", "-l", "-t", "-n", "-p"});
  ASSERT_TRUE(listening) << listening.error().to_string();
  EXPECT_NE(listening->stdout_text.find(fmt::format("pid={},", ::getpid())), std::string::npos);
  const auto engine = testing::processes_mentioning(std::string_view(settings.cache_path));
  EXPECT_FALSE(engine.empty());
  for (const pid_t pid : engine)
    EXPECT_EQ(listening->stdout_text.find(fmt::format("pid={},", pid)), std::string::npos)
        << "engine process " << pid << " listens:\n" << listening->stdout_text;

  // The browser's own page still answers the browser.
  page.reset();
  browser.reset();
  EXPECT_TRUE(testing::run_loop_until([&] {
    auto listed = http::get(base + "/json/list");
    return listed && listed->body.find("Port Page") != std::string::npos;
  }));
}


// What any local process may send the port costs it nothing lasting: a command nested far
// deeper than anything reads is refused with its id, and clients that send without waiting are
// let go while a new session is still answered at once.
TEST(DevToolsPort, NoClientMessageEndsOrStarvesTheBrowser) {
  testing::TempDir folder;
  testing::HttpTestServer server;
  ShutdownGuard guard;
  PortPage started;
  start_with_port_page(folder, server, "Busy Page", started);
  if (HasFatalFailure())
    return;
  const std::uint16_t port = started.port;
  const std::string& base = started.base;
  const std::string page_address = listed_page_address(base, "Busy Page");
  ASSERT_FALSE(page_address.empty()) << "the page never showed on /json/list";
  const std::string page_path = page_address.substr(page_address.find("/devtools/page/"));

  auto page = PortClient::open(port, page_path);
  ASSERT_TRUE(page);
  (void)page->connection->set_timeouts(testing::scaled(30s), testing::scaled(30s));
  for (const int depth : {100'000, 20'000, 1'000}) {
    const int id = page->next_id++;
    const std::string command = R"({"id":)" + std::to_string(id) +
                                R"(,"method":"Runtime.evaluate","params":{"expression":"1","x":)" +
                                std::string(depth, '[') + std::string(depth, ']') + "}}";
    ASSERT_TRUE(page->connection->send_frame(websocket::opcode::kText, command, {1, 2, 3, 4}));
    auto frame = page->connection->read_frame(64 * 1024 * 1024);
    ASSERT_TRUE(frame) << "no answer at depth " << depth << ": " << frame.error().to_string();
    const json::Value reply = json::Value::parse(frame->payload, nullptr, false);
    EXPECT_EQ(reply.value("id", 0), id) << depth << ": " << frame->payload;
    EXPECT_EQ(reply["error"].value("code", 0), -32700) << depth << ": " << frame->payload;
  }
  const json::Value after = page->call("Runtime.evaluate", {{"expression", "6 * 7"}, {"returnByValue", true}});
  EXPECT_EQ(after["result"]["result"].value("value", 0), 42) << after.dump();

  // Four clients send busy work and never read: each is let go once it has too much unanswered.
  // The engine runs whatever reached it even after they go, so only a little of it may have.
  std::vector<PortClient> hostile;
  for (int i = 0; i < 4; ++i) {
    auto opened = PortClient::open(port, page_path);
    ASSERT_TRUE(opened);
    std::string commands;
    for (int id = 1; id <= 400; ++id)
      commands += websocket::encode_client_frame(
          websocket::opcode::kText,
          R"({"id":)" + std::to_string(id) +
              R"(,"method":"Runtime.evaluate","params":{"expression":"for(const t=Date.now();Date.now()-t<150;);"}})",
          {1, 2, 3, 4});
    ASSERT_TRUE(opened->connection->write_all(commands));
    hostile.push_back(std::move(*opened));
  }
  for (PortClient& flood : hostile) {
    int status = 0;
    while (auto frame = flood.connection->read_frame(64 * 1024 * 1024)) {
      if (frame->opcode == websocket::opcode::kClose && frame->payload.size() >= 2) {
        status = (static_cast<std::uint8_t>(frame->payload[0]) << 8) |
                 static_cast<std::uint8_t>(frame->payload[1]);
        break;
      }
    }
    EXPECT_EQ(status, websocket::close_status::kPolicyViolation);
  }
  hostile.clear();
  // Once they are gone, a new session is answered promptly.
  const auto asked = std::chrono::steady_clock::now();
  auto fresh = PortClient::open(port, page_path);
  ASSERT_TRUE(fresh);
  const json::Value answered = fresh->call("Runtime.evaluate", {{"expression", "1 + 1"}, {"returnByValue", true}});
  ASSERT_TRUE(answered.is_object() && answered.contains("result"))
      << "a new session is not answered: " << answered.dump();
  EXPECT_EQ(answered["result"]["result"].value("value", 0), 2) << answered.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, testing::scaled(10s));
}

}  // namespace
}  // namespace orbitnest::cef
