#pragma once

// The engine's own DevTools connection: the pipe the engine was started with
// (--remote-debugging-pipe: the engine reads fd 3 and writes fd 4), carrying one JSON message
// after another, each ended by a NUL byte. Flat sessions: a command for a page carries its
// "sessionId", and so do that page's events.
//
// One thread (the engine's io thread) reads the pipe, delivers events and replies, and runs
// the io thread's tasks between messages. Commands may be sent from any thread.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace orbitnest::cef::detail {

class TaskLoop;

struct DevToolsEvent {
  std::string method;
  json::Value params;
  // Empty for events of the browser-wide session.
  std::string session_id;
  // When the bytes holding the event were read from the pipe: what waits behind earlier
  // messages on the reading thread counts from there.
  std::chrono::steady_clock::time_point received;
};

// A share of the connection that is someone else's: the sessions the DevTools port's clients
// drive through it. Their events are offered to the tap before anything else sees them.
class DevToolsTap {
 public:
  virtual ~DevToolsTap() = default;
  // Whether the tap may take any event now. While it cannot, the events nobody reads are dropped
  // unread.
  virtual bool active() const = 0;
  // Takes the event (a whole message: "method", "params" and perhaps "sessionId") when it is the
  // tap's; on the reading thread.
  virtual bool take_event(json::Value& message) = 0;
};

class DevToolsPipe {
 public:
  using EventHandler = std::function<void(const DevToolsEvent&)>;
  using ReplyHandler = std::function<void(Result<json::Value>)>;
  // The whole reply message: "result", or "error" with the engine's code and message.
  using MessageHandler = std::function<void(json::Value)>;

  // Takes ownership of both descriptors.
  DevToolsPipe(int to_engine_fd, int from_engine_fd);
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Events of these methods are dropped unread, unless the tap takes them. Before `start`.
  void ignore_events(std::set<std::string, std::less<>> methods);
  // Offers every event to `tap` first. Before `start`; the tap outlives the reading thread.
  void set_tap(DevToolsTap* tap);
  // Starts the reading thread. `on_event` and every reply handler run on it, as do the tasks
  // of `io_tasks`; `on_closed` runs there once when the engine closes its end.
  void start(EventHandler on_event, TaskLoop* io_tasks, std::function<void()> on_closed);
  // Closes the connection, fails every command still waiting and joins the thread. Not from
  // the reading thread itself.
  void stop();

  // Sends a command; the reply (its "result", or an error with the engine's message) goes to
  // `on_reply` on the reading thread. A closed connection answers at once with an error.
  void send(std::string_view method,
            json::Value params,
            std::string_view session_id,
            ReplyHandler on_reply);
  // Sends a command on behalf of another client: its reply goes whole to `on_reply`, on the
  // reading thread; a closed connection answers with an error message of its own. At most
  // kMaxClientCommandsAtTheEngine of them wait at the engine at once, and at most
  // kMaxCommandsAtTheEnginePerClient of one client (the commands of one `withdrawn` flag), so
  // that neither the browser's own commands nor another client's queue behind a client's backlog
  // there; the rest wait here, each client's in order, and those whose `withdrawn` is set by then
  // are answered with an error instead of being sent.
  void send_for_client(std::string_view method,
                       json::Value params,
                       std::string_view session_id,
                       MessageHandler on_reply,
                       std::shared_ptr<const std::atomic<bool>> withdrawn = nullptr);
  // The engine goes on running what a client sent after the client went (it only stops
  // answering), so what is let through bounds how long a flood keeps a page busy.
  static constexpr std::size_t kMaxClientCommandsAtTheEngine = 32;
  static constexpr std::size_t kMaxCommandsAtTheEnginePerClient = 8;
  // The client of `withdrawn` went (the flag is set) and its sessions are being detached: the
  // engine answers none of its commands any more, so all of them, sent or held back, are
  // answered here with an error and give their place to other clients' commands.
  void withdraw(const std::shared_ptr<const std::atomic<bool>>& withdrawn);
  // Sends a command and waits for its reply. Never from the reading thread: it would wait for
  // itself.
  Result<json::Value> call(std::string_view method,
                           json::Value params,
                           std::string_view session_id = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

  bool is_reading_thread() const;
  bool closed() const;
  // Another client asked the engine to close: it is ending, and the pages it closes on its way
  // out were lost with it, not closed by anyone who wanted them gone.
  bool ending() const;
  // Messages sent to the engine and read from it so far: each one wakes the engine's browser
  // process, so a browser at rest exchanges none.
  std::uint64_t messages_sent() const;
  std::uint64_t messages_read() const;

 private:
  void read_loop();
  void deliver(std::string_view message, std::chrono::steady_clock::time_point received);
  struct Waiting {
    ReplyHandler reply;
    MessageHandler whole;
  };
  // A client's command not yet sent: its text, NUL included, under the id it waits on.
  struct HeldCommand {
    std::uint64_t id = 0;
    std::string method;
    std::string text;
    std::shared_ptr<const std::atomic<bool>> withdrawn;
  };
  void send_waiting(std::string_view method,
                    json::Value params,
                    std::string_view session_id,
                    Waiting waiting,
                    std::shared_ptr<const std::atomic<bool>> withdrawn);
  // Writes one command's text; a failed write answers its waiter with an error.
  void write_command(std::uint64_t id, std::string_view method, const std::string& text);
  // A client's command was answered: the next ones held back whose client has room go to the
  // engine.
  void release_client_slot();
  // Whether one more command of the client of `withdrawn` may go to the engine now. Under mutex_.
  bool client_has_room(const std::shared_ptr<const std::atomic<bool>>& withdrawn) const;
  static void answer(Waiting& waiting, Result<json::Value> reply);
  void fail_all_pending(const std::string& why);

  int to_engine_fd_ = -1;
  int from_engine_fd_ = -1;
  int wake_fd_ = -1;
  std::thread reader_;
  EventHandler on_event_;
  std::set<std::string, std::less<>> ignored_events_;
  DevToolsTap* tap_ = nullptr;
  TaskLoop* io_tasks_ = nullptr;
  std::function<void()> on_closed_;

  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Waiting> pending_;
  // Clients' commands at the engine now, and those held back until fewer are.
  std::map<std::uint64_t, std::shared_ptr<const std::atomic<bool>>> client_commands_at_engine_;
  std::deque<HeldCommand> held_client_commands_;
  bool closed_ = false;
  bool stopping_ = false;
  std::atomic<bool> ending_{false};
  std::mutex write_mutex_;
  std::atomic<std::uint64_t> messages_read_{0};
};

}  // namespace orbitnest::cef::detail
