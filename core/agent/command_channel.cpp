/*
 * Passes commands between two handles that share one mutex-guarded queue. A handle that is
 * destroyed or assigned over clears its own open flag, which is how the other end learns that it
 * is gone. The queue itself lives until both handles have released it.
 */
#include "core/agent/command_channel.h"

namespace orbitnest::agent {

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
  // Without this check, self-assignment would close the channel and lose the queue.
  if (this != &other) {
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

CommandSender::~CommandSender() { close(); }

void CommandSender::close() {
  // A moved-from handle holds no queue, so destroying it leaves the channel open for its new
  // owner.
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->sender_open = false;
  }
  // Wakes a run that waits for an approval answer that can no longer come.
  queue_->arrived.notify_all();
  queue_.reset();
}

bool CommandSender::send(AgentCommand command) const {
  if (!queue_) return false;
  {
    std::lock_guard lock(queue_->mutex);
    // Checked under the same lock as the push, so no command can slip in after the receiver has
    // closed and emptied the queue.
    if (!queue_->receiver_open) return false;
    queue_->pending.push_back(std::move(command));
  }
  queue_->arrived.notify_one();
  return true;
}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() { close(); }

void CommandReceiver::close() {
  if (!queue_) return;
  std::deque<AgentCommand> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_open = false;
    dropped.swap(queue_->pending);
  }
  // The lock is released before the queue goes: this handle may be its last owner, and the
  // commands are destroyed outside the lock too.
  queue_.reset();
}

std::optional<AgentCommand> CommandReceiver::try_receive() {
  if (!queue_) return std::nullopt;
  std::lock_guard lock(queue_->mutex);
  if (queue_->pending.empty()) return std::nullopt;
  AgentCommand command = std::move(queue_->pending.front());
  queue_->pending.pop_front();
  return command;
}

std::optional<AgentCommand> CommandReceiver::receive() {
  if (!queue_) return std::nullopt;
  std::unique_lock lock(queue_->mutex);
  // The predicate covers spurious wakeups and commands that arrived before the wait began.
  queue_->arrived.wait(lock, [this] { return !queue_->pending.empty() || !queue_->sender_open; });
  // Empty here means the sender is gone; commands it queued before closing are delivered first.
  if (queue_->pending.empty()) return std::nullopt;
  AgentCommand command = std::move(queue_->pending.front());
  queue_->pending.pop_front();
  return command;
}

void CommandReceiver::queue_stop() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    // The Stop goes to the back, so commands already waiting are received before it.
    queue_->pending.push_back(AgentCommand{AgentCommand::Stop{}});
  }
  queue_->arrived.notify_all();
}

std::pair<CommandSender, CommandReceiver> make_command_channel() {
  auto queue = std::make_shared<detail::CommandQueue>();
  return {CommandSender(queue), CommandReceiver(queue)};
}

}  // namespace orbitnest::agent
