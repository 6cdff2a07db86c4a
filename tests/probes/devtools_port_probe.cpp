// A local program trying the DevTools port, run by the journeys as another user of the machine
// (runuser) and as the browser's own: it asks for the discovery addresses over HTTP and sends
// commands over the WebSocket, one connection each, and prints one JSON line per try: what it
// tried, how many bytes came back, and the reply when there was one.
//
//   devtools_port_probe <port> <websocket path> [<method> <params as JSON>]...

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/websocket/websocket.h"

namespace {

using Json = nlohmann::json;

void report(const std::string& tried, std::size_t bytes, const Json& reply) {
  std::printf("%s\n", Json{{"try", tried}, {"bytes", bytes}, {"reply", reply}}.dump().c_str());
  std::fflush(stdout);
}

// One HTTP GET, read to its end (or 10 s).
void try_http(std::uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    [[maybe_unused]] auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char chunk[4096];
    pollfd in = {fd, POLLIN, 0};
    while (::poll(&in, 1, 10000) > 0) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0)
        break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  const auto body = got.find("\r\n\r\n");
  Json reply = body == std::string::npos ? Json()
                                         : Json::parse(got.substr(body + 4), nullptr, false);
  report("GET " + path, got.size(), reply.is_discarded() ? Json(got.substr(0, 300)) : reply);
}

// One command on a WebSocket of its own.
void try_command(std::uint16_t port, const std::string& path, const std::string& method,
                 const std::string& params) {
  const std::string tried = "WebSocket " + method;
  auto connection = orbitnest::websocket::Connection::connect("127.0.0.1", port);
  if (!connection)
    return report(tried, 0, connection.error().to_string());
  (void)connection->set_timeouts(std::chrono::seconds(10), std::chrono::seconds(10));
  (void)connection->write_all(orbitnest::websocket::handshake_request(
      path, "127.0.0.1", port, "dGhlIHNhbXBsZSBub25jZQ=="));
  // The command follows at once, as a client that does not wait for the answer sends it.
  const Json command = {{"id", 1}, {"method", method}, {"params", Json::parse(params)}};
  (void)connection->send_frame(orbitnest::websocket::opcode::kText, command.dump(),
                               {0x11, 0x22, 0x33, 0x44});
  auto head = connection->read_handshake_reply(16 * 1024);
  std::size_t bytes = head ? head->header.size() : 0;
  if (!head || head->end != orbitnest::websocket::HandshakeEnd::kComplete ||
      head->header.find(" 101 ") == std::string::npos)
    return report(tried, bytes, head ? Json(head->header.substr(0, 300)) : Json());
  while (true) {
    auto frame = connection->read_frame(64 * 1024 * 1024);
    if (!frame)
      return report(tried, bytes, frame.error().to_string());
    bytes += frame->payload.size();
    Json message = Json::parse(frame->payload, nullptr, false);
    if (message.is_object() && message.value("id", 0) == 1)
      return report(tried, bytes, message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 != 1) {
    std::fprintf(stderr, "usage: %s <port> <websocket path> [<method> <params>]...\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  try_http(port, "/json/version");
  try_http(port, "/json/list");
  for (int i = 3; i + 1 < argc; i += 2)
    try_command(port, argv[2], argv[i], argv[i + 1]);
  return 0;
}
