#pragma once

// The unbounded, ordered channel that carries commands from the window to one agent run. One
// sending end (the window's handle) and one receiving end (the run thread). A send to a run that
// has ended is dropped; a receiver whose sender is gone sees the channel closed once it is empty.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/agent/agent_events.h"

namespace orbitnest::agent {

namespace detail {
struct CommandQueue {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<AgentCommand> pending;
  bool sender_open = true;
  bool receiver_open = true;
};
}  // namespace detail

class CommandSender {
 public:
  explicit CommandSender(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {}
  CommandSender(CommandSender&&) noexcept = default;
  CommandSender& operator=(CommandSender&& other) noexcept;
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;
  ~CommandSender();

  // False when the receiving end is gone; the command is then dropped.
  bool send(AgentCommand command) const;

 private:
  void close();
  std::shared_ptr<detail::CommandQueue> queue_;
};

class CommandReceiver {
 public:
  explicit CommandReceiver(std::shared_ptr<detail::CommandQueue> queue) : queue_(std::move(queue)) {}
  CommandReceiver(CommandReceiver&&) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  ~CommandReceiver();

  // The oldest waiting command, without blocking; none when nothing waits or the channel is
  // closed.
  std::optional<AgentCommand> try_receive();
  // Waits for the next command; none once the channel is empty and its sender is gone.
  std::optional<AgentCommand> receive();
  // Queues a Stop as the sender would: ends a wait in `receive` from another thread. Any thread.
  void queue_stop();

 private:
  void close();
  std::shared_ptr<detail::CommandQueue> queue_;
};

std::pair<CommandSender, CommandReceiver> make_command_channel();

}  // namespace orbitnest::agent
