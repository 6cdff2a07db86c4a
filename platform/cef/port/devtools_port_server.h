#pragma once

// The DevTools port on the loopback address, served by the browser itself: the engine listens
// on no port, and the port's clients reach it through the browser's pipe (devtools_port_relay.h).
// Only processes of the browser's own user get any answer: a connection from another user is
// closed as soon as it is taken, before a byte of it is read. Internal to platform/cef.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/result.h"

namespace orbitnest::cef::detail {

class DevToolsPipe;
class DevToolsRelay;
class PortConnection;

class DevToolsPortServer {
 public:
  // Listens on 127.0.0.1:`port`; an error with the system's reason when the port is taken.
  static Result<std::unique_ptr<DevToolsPortServer>> start(std::uint16_t port,
                                                           std::shared_ptr<DevToolsPipe> pipe,
                                                           DevToolsRelay& relay);
  ~DevToolsPortServer();
  DevToolsPortServer(const DevToolsPortServer&) = delete;
  DevToolsPortServer& operator=(const DevToolsPortServer&) = delete;

  // Stops listening and ends every connection. Before the pipe stops.
  void stop();

  std::uint16_t port() const { return port_; }

 private:
  DevToolsPortServer(int listen_fd, std::uint16_t port, std::shared_ptr<DevToolsPipe> pipe,
                     DevToolsRelay& relay);
  void accept_loop();
  void reap_finished();

  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::uint16_t port_ = 0;
  std::shared_ptr<DevToolsPipe> pipe_;
  DevToolsRelay& relay_;
  // The browser's own address on the port: /devtools/browser/<id>.
  std::string browser_id_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::shared_ptr<PortConnection>> connections_;
};

}  // namespace orbitnest::cef::detail
