// Certificate verification against a real TLS server on loopback: OpenSSL's own test server
// with a freshly made self-signed certificate, which no system root vouches for.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/http/http.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace orbitnest::http {
namespace {

class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer() {
    const std::string cert = (dir_ / "cert.pem").string();
    const std::string key = (dir_ / "key.pem").string();
    const std::string make_cert =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make_cert.c_str()) != 0)
      return;
    port_ = testing::free_loopback_port();
    const std::string accept = "127.0.0.1:" + std::to_string(port_);
    const char* argv[] = {"openssl", "s_server",   "-quiet", "-www",      "-accept", accept.c_str(),
                          "-cert",   cert.c_str(), "-key",   key.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 100 && pid_ > 0 && !testing::loopback_port_accepts(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~SelfSignedTlsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool running() const { return pid_ > 0 && testing::loopback_port_accepts(port_); }
  std::uint16_t port() const { return port_; }

 private:
  testing::TempDir dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

TEST(HttpTlsTest, UntrustedCertificateIsRefused) {
  SelfSignedTlsServer server;
  ASSERT_TRUE(server.running()) << "openssl s_server did not start";
  auto reply = get("https://127.0.0.1:" + std::to_string(server.port()) + "/", {},
                   std::chrono::milliseconds(5'000));
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().to_string().find("certificate"), std::string::npos) << reply.error();
}

}  // namespace
}  // namespace orbitnest::http
