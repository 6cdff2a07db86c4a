#pragma once

// An HTTPS server on 127.0.0.1 for the test suites: a TLS front for an HttpTestServer of its own.
//
// It makes its certificate when it starts (a fresh key, self-signed, for the host names given
// and 127.0.0.1, valid for a day), completes each client's handshake and passes the decrypted
// bytes to and from its HttpTestServer, which answers with its routes and records every request
// as usual. Nothing is kept on disk.
//
//   testing::TlsTestServer tls({"upgrade.test"});
//   tls.http().on("/secure", testing::ScriptedResponse::text("ok"));
//   // a client that trusts tls.public_key_hash() for upgrade.test mapped to 127.0.0.1
//   EXPECT_EQ(tls.http().requests().at(0).path(), "/secure");
//
// A client speaking plain HTTP to the port gets no answer and is counted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/http_test_server.h"

namespace orbitnest::testing {

class TlsTestServer {
 public:
  // Starts listening at once on a free port; `host_names` go into the certificate beside
  // 127.0.0.1. Throws std::runtime_error when the certificate or the socket cannot be made.
  explicit TlsTestServer(std::vector<std::string> host_names = {"localhost"});
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://{host}:{port}{path_and_query}".
  std::string url(std::string_view path_and_query, std::string_view host = "127.0.0.1") const;
  // The server behind the TLS front: its routes and the requests it received.
  HttpTestServer& http() { return http_; }

  // The SHA-256 of the certificate's public key (its DER SubjectPublicKeyInfo), in base64: how
  // a client is told to trust this one key and no other.
  const std::string& public_key_hash() const { return public_key_hash_; }
  const std::string& certificate_pem() const { return certificate_pem_; }

  // Connections that sent a plain HTTP request instead of a TLS handshake.
  std::size_t plain_http_requests() const { return plain_http_requests_; }

  // Closes every connection and joins the threads; the destructor calls it. Safe to call twice.
  void stop();

 private:
  struct Context;

  void accept_loop();
  void serve_connection(int fd);

  HttpTestServer http_;
  std::unique_ptr<Context> context_;
  std::string public_key_hash_;
  std::string certificate_pem_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> plain_http_requests_{0};

  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread accept_thread_;
};

}  // namespace orbitnest::testing
