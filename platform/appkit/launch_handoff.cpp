#include "platform/appkit/launch_handoff.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/appkit/application.h"
#include "platform/appkit/foundation.h"
#include "platform/appkit/user_runtime_folder.h"
#include "platform/files/still_at.h"

namespace orbitnest::appkit {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The first line of a launch's message; its URLs follow one a line ("url ..."), then "end".
constexpr std::string_view kGreeting = "orbitnest-launch 1";
constexpr std::string_view kTaken = "taken";
// No launch asks for more; a message past it is not one.
constexpr std::size_t kLargestMessage = 1 << 20;
// How long a launch waits for the instance (which listens on a thread of its own, whatever its
// windows do) to answer, and the instance for a launch to finish its message.
constexpr auto kAnswerTime = std::chrono::seconds(10);
constexpr auto kMessageTime = std::chrono::seconds(5);
// Launches the instance reads at once; more wait in the socket's queue.
constexpr std::size_t kMostConnections = 256;

// The socket later launches reach the folder's instance by, and the lock its instance holds
// while it runs, named from the data folder: one instance per folder.
struct LaunchPlace {
  fs::path socket;
  fs::path lock;
};

constexpr std::string_view kPlacePrefix = "orbitnest-launch-";
constexpr std::string_view kLockSuffix = ".lock";

// The socket's name of a launch place, from either of its files' names; none for any other file
// (the desktop's runtime folder holds those of other programs).
std::optional<std::string> place_name(std::string_view file) {
  if (file.ends_with(kLockSuffix))
    file.remove_suffix(kLockSuffix.size());
  if (!file.starts_with(kPlacePrefix) || file.size() != kPlacePrefix.size() + 16)
    return std::nullopt;
  for (const char c : file.substr(kPlacePrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return std::nullopt;
  }
  return std::string(file);
}

// Opens and takes the lock at `path` without waiting: its descriptor, or -1 with errno set
// (EWOULDBLOCK while another process holds it).
int take_lock(const fs::path& path) {
  for (;;) {
    const int lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0)
      return -1;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      const int saved = errno;
      ::close(lock);
      errno = saved;
      return -1;
    }
    if (files::still_at(lock, path))
      return lock;
    ::close(lock);
  }
}

Result<LaunchPlace> launch_place(const fs::path& folder) {
  auto runtime = user_runtime_folder("orbitnest");
  if (!runtime)
    return runtime.error();
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(folder, error);
  if (error)
    canonical = fs::absolute(folder, error);
  // FNV-1a: the same in every build, so a new build finds an instance the old one started.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : canonical.native()) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  const std::string name = fmt::format("{}{:016x}", kPlacePrefix, hash);
  LaunchPlace place{*runtime / name, *runtime / (name + std::string(kLockSuffix))};
  if (place.socket.native().size() >= sizeof(sockaddr_un{}.sun_path))
    return Error(fmt::format("the path {} is too long for a socket", place.socket.string()));
  return place;
}

sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Reads until the other end stops writing, the message grows too large or the time is up.
std::optional<std::string> read_all(int fd, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  std::string text;
  char buffer[4096];
  while (text.size() <= kLargestMessage) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return std::nullopt;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return std::nullopt;
    if (got == 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return std::nullopt;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

std::string launch_message(const std::vector<std::string>& urls) {
  std::string message = fmt::format("{}\n", kGreeting);
  for (const std::string& url : urls) {
    // A line holds one URL: one with a line break in it is no URL.
    if (url.find_first_of("\r\n") == std::string::npos)
      message += fmt::format("url {}\n", url);
  }
  message += "end\n";
  return message;
}

std::optional<std::vector<std::string>> urls_in_launch_message(std::string_view text) {
  std::vector<std::string> urls;
  bool greeted = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos)
      return std::nullopt;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (!greeted) {
      if (line != kGreeting)
        return std::nullopt;
      greeted = true;
    } else if (line == "end") {
      return text.empty() ? std::optional(std::move(urls)) : std::nullopt;
    } else if (line.starts_with("url ") && line.find('\r') == std::string_view::npos) {
      urls.emplace_back(line.substr(4));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// Serves every launch at once, however many come together and however slowly each writes: one
// thread waits on the socket and on every connection open, reads what has come, and answers each
// launch as soon as its message is whole. What the application's windows are doing meanwhile (a
// question waiting for its answer, a menu open) holds nothing up: the URLs wait in the
// application's queue for the windows to take them.
class SocketListener final : public LaunchListener {
 public:
  SocketListener(int socket, int lock, LaunchPlace place)
      : socket_(socket), lock_(lock), place_(std::move(place)) {
    // Every waiting launch is accepted in one go, and then the thread waits in poll alone.
    ::fcntl(socket_, F_SETFL, ::fcntl(socket_, F_GETFL) | O_NONBLOCK);
    if (::pipe2(stop_, O_CLOEXEC) != 0) {
      stop_[0] = stop_[1] = -1;
      return;
    }
    thread_ = std::thread([this] { listen(); });
  }
  ~SocketListener() override {
    if (thread_.joinable()) {
      const char byte = 0;
      (void)!::write(stop_[1], &byte, 1);
      thread_.join();
    }
    // The lock is held until the socket and the lock's file are gone: a launch that takes it
    // next makes its own, and nothing of this instance stays in the runtime folder.
    ::unlink(place_.socket.c_str());
    ::unlink(place_.lock.c_str());
    for (int fd : {socket_, stop_[0], stop_[1], lock_}) {
      if (fd >= 0)
        ::close(fd);
    }
  }

 private:
  struct Connection {
    int fd = -1;
    std::string text;
    Clock::time_point deadline;
  };

  void listen() {
    std::vector<Connection> connections;
    const auto drop = [](Connection& connection) {
      ::close(connection.fd);
      connection.fd = -1;
    };
    for (;;) {
      std::vector<pollfd> polled;
      polled.push_back({stop_[0], POLLIN, 0});
      // Past so many at once, the others wait their turn in the socket's queue.
      polled.push_back(
          {socket_, static_cast<short>(connections.size() < kMostConnections ? POLLIN : 0), 0});
      auto wait = std::chrono::milliseconds(-1);
      const auto now = Clock::now();
      for (const Connection& connection : connections) {
        polled.push_back({connection.fd, POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(connection.deadline - now);
        if (wait.count() < 0 || left < wait)
          wait = std::max(left, std::chrono::milliseconds(0));
      }
      if (::poll(polled.data(), polled.size(), static_cast<int>(wait.count())) < 0) {
        if (errno == EINTR)
          continue;
        break;
      }
      if (polled[0].revents != 0)
        break;
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (polled[i + 2].revents != 0)
          read_from(connections[i]);
        if (connections[i].fd >= 0 && Clock::now() >= connections[i].deadline)
          drop(connections[i]);
      }
      std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
      if (polled[1].revents != 0)
        accept_launches(connections);
    }
    for (Connection& connection : connections)
      drop(connection);
  }

  void accept_launches(std::vector<Connection>& connections) {
    while (connections.size() < kMostConnections) {
      const int fd = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0)
        return;
      // Not a byte is read from a process of another user.
      if (!same_user(fd)) {
        ::close(fd);
        continue;
      }
      connections.push_back({fd, {}, Clock::now() + kMessageTime});
    }
  }

  // Takes what has come on the connection; once the launch has said all, hands its URLs to the
  // application, answers and closes it.
  static void read_from(Connection& connection) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(connection.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
      if (got > 0) {
        connection.text.append(buffer, static_cast<std::size_t>(got));
        if (connection.text.size() <= kLargestMessage)
          continue;
      }
      if (got == 0)
        take_launch(connection.fd, connection.text);
      ::close(connection.fd);
      connection.fd = -1;
      return;
    }
  }

  static void take_launch(int connection, const std::string& text) {
    const auto urls = urls_in_launch_message(text);
    if (!urls)
      return;
    std::vector<NSURL> opened;
    for (const std::string& url : *urls)
      opened.push_back(NSURL::url_with_string(url));
    NSApplication::shared().launched_with(std::move(opened));
    // A few bytes into an empty socket buffer: they go at once.
    const std::string answer = fmt::format("{}\n", kTaken);
    (void)!::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  int socket_ = -1;
  int lock_ = -1;
  LaunchPlace place_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

enum class Reached {
  // The instance took the URLs.
  taken,
  // Nobody listens (an instance starting or ending).
  nobody,
  // A process of another user listens there.
  stranger,
};

// Hands the URLs to the instance listening at the socket.
Result<Reached> hand_over(const fs::path& path, const std::vector<std::string>& urls) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return system_error(errno).context("cannot make a socket to reach the running browser");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const sockaddr_un address = socket_address(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT)
      return Reached::nobody;
    return system_error(errno).context("cannot reach the running browser");
  }
  // Not a byte for a listener of another user.
  if (!same_user(fd))
    return Reached::stranger;
  const Error not_taken("the running browser did not take the addresses");
  if (!write_all(fd, launch_message(urls)) || ::shutdown(fd, SHUT_WR) != 0) {
    // It closed the connection before the message was whole: it took nothing, as one that
    // closes after reading it all without answering.
    if (errno == EPIPE || errno == ECONNRESET)
      return not_taken;
    return system_error(errno).context("cannot hand the addresses to the running browser");
  }
  const auto answer = read_all(fd, kAnswerTime);
  if (!answer || *answer != fmt::format("{}\n", kTaken))
    return not_taken;
  return Reached::taken;
}

// This process as the folder's instance, holding the lock: whatever socket is at the path is a
// killed instance's, and goes.
Result<std::unique_ptr<LaunchListener>> listen_at(const LaunchPlace& place, int lock) {
  const fs::path& path = place.socket;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return system_error(errno).context("cannot make the socket later starts reach this one by");
  ::unlink(path.c_str());
  const sockaddr_un address = socket_address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int saved = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return system_error(saved).context(
        fmt::format("cannot listen for later starts at {}", path.string()));
  }
  return std::unique_ptr<LaunchListener>(std::make_unique<SocketListener>(fd, lock, place));
}

// The places in the runtime folder whose instance is gone without removing them (killed, or of
// an older build), but for `kept`: each is taken as a start would take it, so that no instance
// starting meanwhile loses its socket, and removed while held.
void remove_abandoned_places(const fs::path& runtime, const fs::path& kept) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(runtime, error), end; !error && it != end; it.increment(error)) {
    auto name = place_name(it->path().filename().native());
    if (name && *name != kept.filename().native() &&
        std::find(names.begin(), names.end(), *name) == names.end())
      names.push_back(std::move(*name));
  }
  for (const std::string& name : names) {
    const fs::path lock_path = runtime / (name + std::string(kLockSuffix));
    const int lock = take_lock(lock_path);
    if (lock < 0)
      continue;
    ::unlink((runtime / name).c_str());
    ::unlink(lock_path.c_str());
    ::close(lock);
  }
}

LaunchClaim unheard(std::string why) {
  LaunchClaim claim;
  claim.unheard = std::move(why);
  return claim;
}

}  // namespace

std::vector<std::string> urls_in_arguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> urls;
  bool switches_ended = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (!switches_ended && word == "--") {
      switches_ended = true;
      continue;
    }
    if (word.empty() || (!switches_ended && word.front() == '-'))
      continue;
    const auto colon = word.find(':');
    const bool has_scheme =
        colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(word[0])) &&
        word.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") >= colon;
    if (has_scheme) {
      urls.push_back(word);
      continue;
    }
    std::error_code error;
    if (fs::exists(word, error)) {
      const fs::path absolute = fs::absolute(word, error).lexically_normal();
      urls.push_back(NSURL::file_url_with_path(absolute.string()).absolute_string());
    }
  }
  return urls;
}

Result<LaunchClaim> claim_launch(const fs::path& folder, const std::vector<std::string>& urls) {
  const auto place = launch_place(folder);
  if (!place)
    return unheard(place.error().to_string());
  // The instance that was there may be ending, or the one that is starting may not listen yet:
  // whichever way, this launch either becomes the instance or hands its URLs over.
  const auto deadline = Clock::now() + kAnswerTime;
  for (;;) {
    const int lock = take_lock(place->lock);
    if (lock >= 0) {
      auto listener = listen_at(*place, lock);
      if (!listener) {
        ::unlink(place->lock.c_str());
        ::close(lock);
        return unheard(listener.error().to_string());
      }
      remove_abandoned_places(place->socket.parent_path(), place->socket);
      LaunchClaim claim;
      claim.listener = std::move(*listener);
      return claim;
    }
    if (errno != EWOULDBLOCK) {
      return unheard(system_error(errno)
                         .context(fmt::format("cannot open {}", place->lock.string()))
                         .to_string());
    }
    auto reached = hand_over(place->socket, urls);
    if (!reached)
      return reached.error();
    if (*reached == Reached::taken) {
      LaunchClaim claim;
      claim.handed_over = true;
      return claim;
    }
    if (*reached == Reached::stranger) {
      return unheard(fmt::format("a program of another user answers at {}; nothing was handed to it",
                                 place->socket.string()));
    }
    if (Clock::now() >= deadline)
      return Error("another start of the browser holds this data folder but does not answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace orbitnest::appkit
