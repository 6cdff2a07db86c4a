#pragma once

// The DevTools port's clients share the engine's pipe with the browser: each client connection
// gets a browser session of its own on the engine (and, for a page's address, a session on that
// page attached through it), with flat sessions. Its commands go out on its own sessions and
// nowhere else; the replies and the events of its sessions go back to it alone, without the
// session id of the session it did not ask for. The browser never sees them. Internal to
// platform/cef.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/result.h"
#include "platform/cef/engine/devtools_pipe.h"
#include "platform/cef/port/devtools_port_pictures.h"

namespace orbitnest::cef::detail {

// One client connection of the port, as the relay talks to it. Called from any thread.
class RelayClient {
 public:
  virtual ~RelayClient() = default;
  // One whole protocol message for the client.
  virtual void send_text(std::string text) = 0;
  // The engine ended the client's sessions (its page went, or the engine did).
  virtual void end() = 0;
};

struct RelayLink;

class DevToolsRelay : public DevToolsTap {
 public:
  explicit DevToolsRelay(std::shared_ptr<DevToolsPipe> pipe)
      : pipe_(pipe), pictures_(std::make_shared<PictureNudges>(std::move(pipe))) {}

  // Opens a client's sessions: the browser's (`target_id` empty) or a page's. Waits for the
  // engine, at most `timeout`; an error with the engine's reason when it refused.
  Result<std::shared_ptr<RelayLink>> open(std::string_view target_id,
                                          std::shared_ptr<RelayClient> client,
                                          std::chrono::milliseconds timeout);
  // One message of the client: forwarded on its sessions, or answered with an error. False when
  // the client already has kMaxCommandsInFlight commands unanswered: it is to be let go.
  bool from_client(const std::shared_ptr<RelayLink>& link, std::string_view text);
  // The client went: its sessions are detached.
  void close(const std::shared_ptr<RelayLink>& link);
  // The engine went: every client is ended.
  void engine_lost();

  bool active() const override;
  bool take_event(json::Value& message) override;

 private:
  enum class Role { kHub, kRoot, kChild };
  struct Route {
    std::shared_ptr<RelayLink> link;
    Role role = Role::kChild;
  };
  void forget_hub(const std::string& hub);

  std::shared_ptr<DevToolsPipe> pipe_;
  // Clients' pictures of pages out of sight are answered, not left waiting for good.
  std::shared_ptr<PictureNudges> pictures_;
  mutable std::mutex mutex_;
  // Browser sessions of ours not yet confirmed detached, from their attachment on.
  std::set<std::string, std::less<>> hubs_;
  std::atomic<std::size_t> hub_count_{0};
  std::map<std::string, Route, std::less<>> routes_;
};

// What one client may have unanswered at once: enough for any tool that pipelines its commands,
// while one that sends and never waits cannot pile work up in the engine.
inline constexpr std::size_t kMaxCommandsInFlight = 100;
// The engine refuses a message nested deeper than this (a parser stack of 300 below the message
// itself), and says so without the command's id: the port refuses it first, naming the command.
inline constexpr int kMaxCommandDepth = 301;

// One command of a client, as read from its message.
struct ClientCommand {
  json::Value id;
  std::string method;
  json::Value params;
  // Whether the message named a session, and which (empty when none, or not a string).
  bool names_session = false;
  std::string session;
};

// The command in a client's message, or the error reply (a whole message) that refuses it:
// text that is no JSON object, nested deeper than the engine reads, or without an integer id
// or a method. The reply carries the command's id whenever the text has one.
std::variant<ClientCommand, json::Value> read_client_command(std::string_view text);

// The commands a client of the port never gets through: those the engine offers only to the
// holder of its pipe, who alone started it.
bool command_only_for_the_engines_starter(std::string_view method);

}  // namespace orbitnest::cef::detail
