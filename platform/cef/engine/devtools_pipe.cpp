/*
 * Carries commands to the engine and replies and events back. A sent command leaves a waiter in
 * pending_ under its id; a reply, a failed write, a withdrawal or the closing of the connection
 * removes that waiter under mutex_ and answers it outside the lock, so it is answered once.
 * Clients' commands also pass a limit, and those over it wait in held_client_commands_ until
 * release_client_slot lets them go. One thread polls the pipe and an eventfd, cuts the bytes into
 * messages at NUL and runs the io tasks in between. write_mutex_ keeps two commands' bytes from
 * mixing and guards the descriptor against stop().
 */
#include "platform/cef/engine/devtools_pipe.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/cef/task_loop.h"

namespace orbitnest::cef::detail {

namespace {

// A single message larger than this is a broken engine, not a page; the connection ends.
constexpr std::size_t kMaxMessageBytes = 256 * 1024 * 1024;

// A write to an engine that has gone must fail, not kill the process with SIGPIPE: the signal
// is blocked on this thread for the write, and one it raised is taken back before unblocking.
bool write_all(int fd, const char* data, std::size_t size) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t already_pending;
  sigpending(&already_pending);
  // A SIGPIPE that was pending before the write belongs to someone else, so it is remembered here
  // and left pending below.
  const bool was_pending = sigismember(&already_pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool ok = true;
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      ok = false;
      break;
    }
    // The pipe may take only part of the text: if 60 of 100 bytes are written, the next turn goes
    // on from byte 60 with 40 left.
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  if (!ok && errno == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    // The zero timeout makes this a poll: it takes the signal if it is there and does not wait for
    // one. Only an interruption repeats it.
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace

DevToolsPipe::DevToolsPipe(int to_engine_fd, int from_engine_fd)
    : to_engine_fd_(to_engine_fd), from_engine_fd_(from_engine_fd) {
  // Non-blocking, because read_loop also reads it after a poll that merely timed out, when the
  // counter is zero and a blocking read would hang the thread.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

DevToolsPipe::~DevToolsPipe() {
  // The reading thread polls wake_fd_ and the wake callback writes to it, so the descriptor is
  // closed only after stop() has joined the one and cleared the other. After an earlier stop()
  // this call finds nothing left to join or close.
  stop();
  if (wake_fd_ >= 0)
    ::close(wake_fd_);
}

void DevToolsPipe::ignore_events(std::set<std::string, std::less<>> methods) {
  ignored_events_ = std::move(methods);
}

void DevToolsPipe::start(EventHandler on_event,
                         TaskLoop* io_tasks,
                         std::function<void()> on_closed) {
  // The handlers and the wake callback are set before the thread exists, as read_loop and deliver
  // use them without a lock.
  on_event_ = std::move(on_event);
  io_tasks_ = io_tasks;
  on_closed_ = std::move(on_closed);
  if (io_tasks_) {
    const int wake_fd = wake_fd_;
    // Adding to the eventfd's counter ends the poll in read_loop, which then runs the tasks that
    // are due and works out a new timeout.
    io_tasks_->set_wake([wake_fd] {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto ignored = ::write(wake_fd, &one, sizeof one);
    });
  }
  reader_ = std::thread([this] { read_loop(); });
}

void DevToolsPipe::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set before the wake-up below: the thread checks the flag at the top of its loop, so a
    // wake-up that came first could send it back to sleep.
    stopping_ = true;
  }
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_fd_, &one, sizeof one);
  }
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id())
    reader_.join();
  if (io_tasks_)
    io_tasks_->set_wake(nullptr);
  {
    // Waits for a write in progress to finish. Once the descriptor is -1, write_command fails
    // instead of writing to a number the system may have given to another file.
    std::lock_guard write_lock(write_mutex_);
    if (to_engine_fd_ >= 0)
      ::close(to_engine_fd_);
    to_engine_fd_ = -1;
  }
  if (from_engine_fd_ >= 0)
    ::close(from_engine_fd_);
  from_engine_fd_ = -1;
  // The reading thread has ended by now, so waiters still left get their error on the thread that
  // called stop(). If the engine closed first, read_loop has already answered them.
  fail_all_pending("the engine connection was closed");
}

bool DevToolsPipe::is_reading_thread() const {
  // Before start() and after the join, reader_ has the id of no thread, so this is false for every
  // caller.
  return std::this_thread::get_id() == reader_.get_id();
}

bool DevToolsPipe::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool DevToolsPipe::ending() const {
  return ending_ || closed();
}

std::uint64_t DevToolsPipe::messages_sent() const {
  std::lock_guard lock(mutex_);
  // Ids start at 1, so after three commands next_id_ is 4 and this gives 3. A command counts from
  // the moment it gets its id, even while it is held back.
  return next_id_ - 1;
}

std::uint64_t DevToolsPipe::messages_read() const {
  return messages_read_.load(std::memory_order_relaxed);
}

void DevToolsPipe::set_tap(DevToolsTap* tap) {
  tap_ = tap;
}

// Gives the waiter the result in the form it asked for: as it is for `reply`, or wrapped as a
// protocol message for `whole`. With neither handler set nothing happens. Call it without mutex_,
// since the handler may send again.
void DevToolsPipe::answer(Waiting& waiting, Result<json::Value> reply) {
  if (waiting.reply) {
    waiting.reply(std::move(reply));
  } else if (waiting.whole) {
    if (reply)
      waiting.whole(json::Value{{"result", std::move(*reply)}});
    else
      waiting.whole(
          json::Value{{"error", {{"code", -32000}, {"message", reply.error().to_string()}}}});
  }
}

void DevToolsPipe::send(std::string_view method,
                        json::Value params,
                        std::string_view session_id,
                        ReplyHandler on_reply) {
  // Only the `reply` handler is set, which is what marks the command as the browser's own and lets
  // it past the client limits.
  send_waiting(method, std::move(params), session_id, Waiting{std::move(on_reply), nullptr},
               nullptr);
}

void DevToolsPipe::send_for_client(std::string_view method,
                                   json::Value params,
                                   std::string_view session_id,
                                   MessageHandler on_reply,
                                   std::shared_ptr<const std::atomic<bool>> withdrawn) {
  // Marked before it goes: the engine starts closing its pages as soon as it reads it.
  if (method == "Browser.close")
    ending_ = true;
  send_waiting(method, std::move(params), session_id, Waiting{nullptr, std::move(on_reply)},
               std::move(withdrawn));
}

void DevToolsPipe::send_waiting(std::string_view method,
                                json::Value params,
                                std::string_view session_id,
                                Waiting waiting,
                                std::shared_ptr<const std::atomic<bool>> withdrawn) {
  // Read now, because `waiting` has been moved into pending_ by the time the answer is needed.
  const bool for_client = static_cast<bool>(waiting.whole);
  std::uint64_t id = 0;
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    closed = closed_ || stopping_;
    if (!closed)
      id = next_id_++;
  }
  // Answered outside the lock: a handler that sends again must not wait on itself.
  if (closed) {
    answer(waiting, Error(std::string(method) + ": the engine connection is closed"));
    return;
  }
  json::Value message = {{"id", id}, {"method", std::string(method)}};
  if (!params.is_null())
    message["params"] = std::move(params);
  if (!session_id.empty())
    message["sessionId"] = std::string(session_id);
  auto text = json::to_protocol_text(message);
  if (!text) {
    answer(waiting, Error(std::string(method) + ": " + text.error().to_string()));
    return;
  }
  text->push_back('\0');
  {
    std::lock_guard lock(mutex_);
    // Checked again, as the connection may have closed while the text was being built. A waiter
    // added after fail_all_pending emptied the map would be left without an answer.
    if (closed_ || stopping_) {
      closed = true;
    } else {
      // Registered before the write: the reply can reach the reading thread before write_command
      // has returned, and deliver drops a reply whose id it does not find.
      pending_.emplace(id, std::move(waiting));
      if (for_client) {
        const bool own_held = std::any_of(
            held_client_commands_.begin(), held_client_commands_.end(),
            [&](const HeldCommand& held) { return held.withdrawn == withdrawn; });
        // A client that already has commands held back joins the queue even when it has room, or
        // this command would overtake its earlier ones.
        if (own_held || !client_has_room(withdrawn)) {
          held_client_commands_.push_back(
              HeldCommand{id, std::string(method), std::move(*text), std::move(withdrawn)});
          return;
        }
        client_commands_at_engine_.emplace(id, std::move(withdrawn));
      }
    }
  }
  if (closed) {
    answer(waiting, Error(std::string(method) + ": the engine connection is closed"));
    return;
  }
  write_command(id, method, *text);
}

void DevToolsPipe::write_command(std::uint64_t id, std::string_view method, const std::string& text) {
  bool written = false;
  {
    std::lock_guard write_lock(write_mutex_);
    written = to_engine_fd_ >= 0 && write_all(to_engine_fd_, text.data(), text.size());
  }
  if (written)
    return;
  std::optional<Waiting> unanswered;
  bool client_slot = false;
  {
    std::lock_guard lock(mutex_);
    // The waiter may be gone already, taken by fail_all_pending or withdraw. Whoever removes it
    // from the map answers it, so here it is answered only if it was still there.
    auto it = pending_.find(id);
    if (it != pending_.end()) {
      unanswered = std::move(it->second);
      pending_.erase(it);
    }
    client_slot = client_commands_at_engine_.erase(id) > 0;
  }
  if (unanswered)
    answer(*unanswered, Error(std::string(method) + ": could not write to the engine connection"));
  if (client_slot)
    release_client_slot();
}

void DevToolsPipe::withdraw(const std::shared_ptr<const std::atomic<bool>>& withdrawn) {
  // Clients are told apart by comparing these pointers, so a null one would match the commands of
  // everyone who passed no flag.
  if (!withdrawn)
    return;
  std::vector<std::pair<std::string, Waiting>> unanswered;
  {
    std::lock_guard lock(mutex_);
    const auto take = [&](std::uint64_t id, std::string method) {
      if (auto it = pending_.find(id); it != pending_.end()) {
        unanswered.emplace_back(std::move(method), std::move(it->second));
        pending_.erase(it);
      }
    };
    for (auto it = client_commands_at_engine_.begin(); it != client_commands_at_engine_.end();) {
      if (it->second == withdrawn) {
        // Only the flag is kept for a command already at the engine, not its method, hence the
        // general name in the error. A reply that still arrives for it finds no waiter and is
        // dropped.
        take(it->first, "a command");
        it = client_commands_at_engine_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = held_client_commands_.begin(); it != held_client_commands_.end();) {
      if (it->withdrawn == withdrawn) {
        take(it->id, it->method);
        it = held_client_commands_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [method, waiting] : unanswered)
    answer(waiting, Error(method + ": its client went"));
  // Up to eight places may have come free at once; the loop in there fills them from the queue.
  release_client_slot();
}

// Two limits apply. With 32 commands at the engine nobody has room; with 20 there, a client owning
// 8 of them must wait while one owning 7 may send. Commands without a flag count together as one
// client's.
bool DevToolsPipe::client_has_room(const std::shared_ptr<const std::atomic<bool>>& withdrawn) const {
  if (client_commands_at_engine_.size() >= kMaxClientCommandsAtTheEngine)
    return false;
  const auto own = std::count_if(client_commands_at_engine_.begin(),
                                 client_commands_at_engine_.end(),
                                 [&](const auto& at_engine) { return at_engine.second == withdrawn; });
  return static_cast<std::size_t>(own) < kMaxCommandsAtTheEnginePerClient;
}

// Each turn takes one command off the queue, until none can go. With A at its limit of 8 and B
// owning 3, a queue of A, A, B sends B's command and leaves A's two in their order.
void DevToolsPipe::release_client_slot() {
  while (true) {
    HeldCommand next;
    std::optional<Waiting> withdrawn;
    {
      std::lock_guard lock(mutex_);
      // The first held back of a client with room: one client's backlog never holds up another's.
      // Each client's commands keep their order, as a client with no room stays so until one of
      // its own is answered.
      auto first = std::find_if(held_client_commands_.begin(), held_client_commands_.end(),
                                [&](const HeldCommand& held) {
                                  // A command whose client went is picked even without room,
                                  // because it is answered with an error and takes no place at the
                                  // engine.
                                  return (held.withdrawn && held.withdrawn->load()) ||
                                         client_has_room(held.withdrawn);
                                });
      if (first == held_client_commands_.end())
        return;
      next = std::move(*first);
      held_client_commands_.erase(first);
      auto it = pending_.find(next.id);
      if (it == pending_.end())
        continue;
      if (next.withdrawn && next.withdrawn->load()) {
        withdrawn = std::move(it->second);
        pending_.erase(it);
      } else {
        // The place is taken under the same lock that found it free, so two threads cannot both
        // claim the last one.
        client_commands_at_engine_.emplace(next.id, next.withdrawn);
      }
    }
    if (withdrawn) {
      answer(*withdrawn, Error(next.method + ": its client went before it was sent"));
      continue;
    }
    write_command(next.id, next.method, next.text);
  }
}

Result<json::Value> DevToolsPipe::call(std::string_view method,
                                       json::Value params,
                                       std::string_view session_id,
                                       std::chrono::milliseconds timeout) {
  if (is_reading_thread())
    return Error(std::string(method) + ": a blocking engine call from the engine thread");
  // Shared with the reply handler, because a reply may come after the wait below has timed out and
  // this call has returned. The waiter stays in pending_ until then, or until the connection
  // closes.
  auto promise = std::make_shared<std::promise<Result<json::Value>>>();
  auto future = promise->get_future();
  send(method, std::move(params), session_id,
       [promise](Result<json::Value> reply) { promise->set_value(std::move(reply)); });
  if (future.wait_for(timeout) != std::future_status::ready)
    return Error(std::string(method) + ": the engine did not answer within " +
                 std::to_string(timeout.count()) + " ms");
  return future.get();
}

void DevToolsPipe::fail_all_pending(const std::string& why) {
  std::map<std::uint64_t, Waiting> pending;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap: a concurrent send either has its waiter in the swapped
    // map or sees closed_ and answers for itself. Held commands can simply be cleared, as their
    // waiters are in pending_ too.
    closed_ = true;
    pending.swap(pending_);
    client_commands_at_engine_.clear();
    held_client_commands_.clear();
  }
  for (auto& [id, waiting] : pending)
    answer(waiting, Error(why));
}

void DevToolsPipe::deliver(std::string_view text, std::chrono::steady_clock::time_point received) {
  messages_read_.fetch_add(1, std::memory_order_relaxed);
  // The engine writes an event's method first; one nobody reads is not worth parsing.
  constexpr std::string_view kEventStart = R"({"method":")";
  bool ignored = false;
  if (!ignored_events_.empty() && text.starts_with(kEventStart)) {
    // For a text starting {"method":"A.b", the name begins at 11 and the closing quote is at 14,
    // which gives A.b. A message that starts any other way is parsed in full.
    const auto end = text.find('"', kEventStart.size());
    ignored = end != std::string_view::npos &&
              ignored_events_.contains(text.substr(kEventStart.size(), end - kEventStart.size()));
  }
  // While the tap may want it, even such an event is read, for the tap to see.
  if (ignored && !(tap_ && tap_->active()))
    return;
  auto parsed = json::parse_message(text);
  if (!parsed) {
    // Too deep to read whole: whoever waits for it hears why rather than nothing.
    auto id = json::top_level_member(text, "id");
    // Without a usable id nobody is waiting for this message, so it is dropped. Otherwise the
    // error made below takes the same path as a reply from the engine.
    if (!id || !id->is_number_unsigned())
      return;
    parsed = json::Value{{"id", *id},
                         {"error", {{"code", -32000}, {"message", parsed.error().to_string()}}}};
  }
  json::Value message = std::move(*parsed);
  if (!message.is_object())
    return;
  if (auto id = message.find("id"); id != message.end() && id->is_number_unsigned()) {
    Waiting waiting;
    bool client_slot = false;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(id->get<std::uint64_t>());
      if (it == pending_.end())
        return;
      waiting = std::move(it->second);
      pending_.erase(it);
      client_slot = client_commands_at_engine_.erase(id->get<std::uint64_t>()) > 0;
    }
    // Done before the handler runs, so the next held command need not wait for whatever the
    // handler does.
    if (client_slot)
      release_client_slot();
    if (waiting.whole) {
      // The id is this connection's own numbering, not the client's, so the client's handler gets
      // the message without it.
      message.erase("id");
      message.erase("sessionId");
      waiting.whole(std::move(message));
      return;
    }
    if (!waiting.reply)
      return;
    if (auto error = message.find("error"); error != message.end()) {
      // A message "Not found" with the data "x" becomes "Not found (x)".
      std::string text = error->value("message", std::string("unknown error"));
      if (error->contains("data") && (*error)["data"].is_string())
        text += " (" + (*error)["data"].get<std::string>() + ")";
      waiting.reply(Error(text));
    } else {
      auto result = message.find("result");
      waiting.reply(result != message.end() ? std::move(*result) : json::Value());
    }
    return;
  }
  if (auto method = message.find("method"); method != message.end() && method->is_string()) {
    if (tap_ && tap_->take_event(message))
      return;
    // An ignored event gets this far only because the tap was active; the tap did not take it, so
    // it ends here.
    if (ignored)
      return;
    DevToolsEvent event;
    event.method = method->get<std::string>();
    if (auto params = message.find("params"); params != message.end())
      event.params = std::move(*params);
    else
      event.params = json::Value::object();
    if (auto session = message.find("sessionId"); session != message.end() && session->is_string())
      event.session_id = session->get<std::string>();
    event.received = received;
    if (on_event_)
      on_event_(event);
  }
}

void DevToolsPipe::read_loop() {
  std::string buffer;
  std::vector<char> chunk(1 << 16);
  int timeout_ms = -1;
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return;
    }
    // Built anew on each turn, so revents is zero when poll is interrupted and neither descriptor
    // is then taken for ready.
    pollfd fds[2] = {{from_engine_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR)
      break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      // Resets the counter to zero; otherwise every later poll would return at once.
      [[maybe_unused]] auto ignored = ::read(wake_fd_, &count, sizeof count);
    }
    // A hang-up is read as well: the pipe may still hold messages the engine wrote before closing,
    // and only a read of 0 bytes marks the end.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = ::read(from_engine_fd_, chunk.data(), chunk.size());
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
        break;
      if (got > 0) {
        const auto received = std::chrono::steady_clock::now();
        // The bytes kept from before hold no NUL, so the search starts at the new ones. With 10
        // bytes kept and "ab", NUL, "cd" read, the NUL is at 12: bytes 0 to 11 are delivered, 13
        // are erased and "cd" stays for the next read.
        std::size_t start = buffer.size();
        buffer.append(chunk.data(), static_cast<std::size_t>(got));
        std::size_t begin = 0;
        for (std::size_t end = buffer.find('\0', start); end != std::string::npos;
             end = buffer.find('\0', begin)) {
          deliver(std::string_view(buffer).substr(begin, end - begin), received);
          begin = end + 1;
        }
        buffer.erase(0, begin);
        // Only an unfinished message is left by now, so many complete ones arriving together do
        // not count towards the limit.
        if (buffer.size() > kMaxMessageBytes)
          break;
      }
    }
    // Without a pending task the poll waits until something arrives. A task due in 90,000 ms gives
    // a wait of 60,000, after which the loop asks again.
    timeout_ms = -1;
    if (io_tasks_) {
      if (auto next = io_tasks_->run_due())
        timeout_ms = static_cast<int>(std::min<std::int64_t>(next->count(), 60'000));
    }
  }
  // Comes before on_closed_, so that the callback finds closed() true and the old waiters
  // answered. A stop() that ends the loop above returns without reaching either.
  fail_all_pending("the engine closed its connection");
  if (on_closed_)
    on_closed_();
  // Keep running the io thread's tasks until the connection is stopped: posting to the io
  // thread keeps working while the engine shuts down.
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return;
    }
    // The engine's descriptor is left out: at its end it would report a hang-up on every poll and
    // keep this loop spinning.
    pollfd wake = {wake_fd_, POLLIN, 0};
    int wait_ms = 1000;
    if (io_tasks_)
      if (auto next = io_tasks_->run_due())
        wait_ms = static_cast<int>(std::min<std::int64_t>(next->count(), 1000));
    ::poll(&wake, 1, wait_ms);
    std::uint64_t count = 0;
    [[maybe_unused]] auto ignored = ::read(wake_fd_, &count, sizeof count);
  }
}

}  // namespace orbitnest::cef::detail
