#include "platform/net/peer_uid.h"

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orbitnest {
namespace {

constexpr uid_t kNobody = 65534;

// A listening socket on a loopback address of `family`, on a port of the system's choosing.
struct Listener {
  int fd = -1;
  sockaddr_storage address{};
  socklen_t size = 0;

  explicit Listener(int family) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
      auto& four = reinterpret_cast<sockaddr_in&>(address);
      four.sin_family = AF_INET;
      four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof four;
    } else {
      auto& six = reinterpret_cast<sockaddr_in6&>(address);
      six.sin6_family = AF_INET6;
      six.sin6_addr = in6addr_loopback;
      size = sizeof six;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Listener() {
    if (fd >= 0)
      ::close(fd);
  }

  int connect_to() const {
    const int client = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
      ::close(client);
      return -1;
    }
    return client;
  }
};

TEST(PeerUid, AConnectionOfThisProcessBelongsToItsOwnUserEitherWay) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
    Listener listener(family);
    if (listener.fd < 0 && family == AF_INET6)
      continue;  // no IPv6 loopback here
    ASSERT_GE(listener.fd, 0);
    const int client = listener.connect_to();
    ASSERT_GE(client, 0);
    const int served = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);
    for (auto lookup : {net::peer_uid_from_socket_diagnostics, net::peer_uid_from_proc_net,
                        net::local_peer_uid}) {
      auto uid = lookup(served);
      ASSERT_TRUE(uid) << uid.error().to_string();
      EXPECT_EQ(*uid, ::geteuid());
    }
    EXPECT_TRUE(net::peer_is_own_user(served));
    ::close(served);
    ::close(client);
  }
}

TEST(PeerUid, AConnectionMadeByAnotherUserIsTheirsAndRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can make a process of another user";
  Listener listener(AF_INET);
  ASSERT_GE(listener.fd, 0);
  int connected[2], finished[2];
  ASSERT_EQ(::pipe2(connected, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(finished, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the child of a threaded process. Its copy of the pipe ends
    // it does not use would keep it from ever seeing the parent finish.
    ::close(connected[0]);
    ::close(finished[1]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      ::_exit(2);
    const int client = listener.connect_to();
    const char told = client >= 0 ? 'y' : 'n';
    [[maybe_unused]] auto written = ::write(connected[1], &told, 1);
    char done;
    [[maybe_unused]] auto read = ::read(finished[0], &done, 1);
    ::_exit(client >= 0 ? 0 : 3);
  }
  ::close(connected[1]);
  ::close(finished[0]);
  char told = 0;
  ASSERT_EQ(::read(connected[0], &told, 1), 1);
  ASSERT_EQ(told, 'y') << "the other user's process could not connect";
  const int served = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(served, 0);
  for (auto lookup : {net::peer_uid_from_socket_diagnostics, net::peer_uid_from_proc_net,
                      net::local_peer_uid}) {
    auto uid = lookup(served);
    ASSERT_TRUE(uid) << uid.error().to_string();
    EXPECT_EQ(*uid, kNobody);
  }
  EXPECT_FALSE(net::peer_is_own_user(served));
  ::close(finished[1]);
  ::close(served);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(connected[0]);
}

TEST(PeerUid, ASocketWithNoOtherEndIsAnError) {
  Listener listener(AF_INET);
  ASSERT_GE(listener.fd, 0);
  auto uid = net::local_peer_uid(listener.fd);
  ASSERT_FALSE(uid);
  EXPECT_NE(uid.error().to_string().find("no other end"), std::string::npos)
      << uid.error().to_string();
  EXPECT_FALSE(net::peer_is_own_user(listener.fd));
}

}  // namespace
}  // namespace orbitnest
