/*
 * Puts a TLS front before an in-process HTTP server. The constructor makes a key, a self-signed
 * certificate and the SSL context, then listens on loopback and starts the accept thread. Each
 * accepted connection gets a thread that does the handshake, opens a plain connection to the inner
 * server and relays bytes until one side ends. mutex_ guards stopping_, open_fds_ and threads_,
 * which the accept loop, the connection threads and stop() share. stop() wakes blocked calls by
 * shutting sockets down and joins the accept thread first, so that no new connection thread can
 * appear while the others are joined.
 */
#include "tests/support/tls_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace orbitnest::testing {

// SSL_CTX_free accepts null, so this also cleans up when the constructor throws before the context
// exists.
struct TlsTestServer::Context {
  SSL_CTX* ssl = nullptr;
  ~Context() { SSL_CTX_free(ssl); }
};

namespace {

// The free function is a template argument, so the deleter holds no state. It must return void,
// which is why Bio uses BIO_free_all and not BIO_free, which returns int.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// Reports the oldest error in this thread's OpenSSL queue, or "no details" when the queue is
// empty.
[[noreturn]] void fail(const std::string& what) {
  char reason[256] = "no details";
  if (const unsigned long code = ERR_get_error(); code != 0)
    ERR_error_string_n(code, reason, sizeof reason);
  throw std::runtime_error("TLS test server: " + what + ": " + reason);
}

void add_extension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate stands as both issuer and subject because it is self-signed.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr)
    fail("certificate extension " + value);
  // X509_add_ext stores a copy, so the extension made here must still be freed; -1 appends it
  // after those already present.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Signing has to stay the last step: the signature covers every field and extension set before it.
Certificate make_certificate(EVP_PKEY* key, const std::vector<std::string>& host_names) {
  Certificate certificate(X509_new());
  if (!certificate)
    fail("X509_new");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(certificate.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  // Offsets are in seconds from now. Starting an hour back tolerates a client whose clock runs
  // slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  const std::string common_name = host_names.empty() ? "127.0.0.1" : host_names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  std::string alternative_names;
  for (const auto& host : host_names)
    alternative_names += "DNS:" + host + ",";
  alternative_names += "IP:127.0.0.1";
  add_extension(certificate.get(), NID_subject_alt_name, alternative_names);
  add_extension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(certificate.get(), NID_ext_key_usage, "serverAuth");
  if (X509_sign(certificate.get(), key, EVP_sha256()) == 0)
    fail("signing the certificate");
  return certificate;
}

std::string public_key_sha256_base64(EVP_PKEY* key) {
  // With a null output the call only measures. The second call writes and moves its pointer past
  // the end, so it gets a separate variable and not the vector's own pointer.
  const int size = i2d_PUBKEY(key, nullptr);
  if (size <= 0)
    fail("encoding the public key");
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* end = der.data();
  i2d_PUBKEY(key, &end);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &digest_size, EVP_sha256(), nullptr) != 1)
    fail("hashing the public key");
  // Base64 turns each started group of 3 bytes into 4 characters: a 32-byte digest gives 4 * 11 =
  // 44. The extra character holds the terminating NUL that EVP_EncodeBlock writes, and the resize
  // drops it.
  std::string text(4 * ((digest_size + 2) / 3) + 1, '\0');
  text.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest, digest_size)));
  return text;
}

std::string pem_of(X509* certificate) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), certificate);
  char* data = nullptr;
  // data points into the BIO's own buffer, so the text is copied into the string before bio is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

void no_delay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Returns a connected descriptor that the caller must close, or -1.
int connect_to_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  no_delay(fd);
  return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Passes bytes both ways until either side closes.
void relay(SSL* ssl, int client_fd, int inner_fd) {
  char buffer[16 * 1024];
  while (true) {
    // Bytes already decrypted inside the SSL object no longer make the socket readable, so polling
    // first could wait for ever on data that is already here.
    bool from_client = SSL_pending(ssl) > 0;
    bool from_inner = false;
    if (!from_client) {
      pollfd fds[2] = {{client_fd, POLLIN, 0}, {inner_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        return;
      }
      // Any event counts, including hang-up and error, so that the read below runs and finds the
      // end of the stream.
      from_client = fds[0].revents != 0;
      from_inner = fds[1].revents != 0;
    }
    if (from_client) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) {
        const int error = SSL_get_error(ssl, got);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
          continue;  // a record that held no data, such as a session ticket
        return;
      }
      if (!send_all(inner_fd, buffer, static_cast<std::size_t>(got)))
        return;
    }
    if (from_inner) {
      const ssize_t got = ::recv(inner_fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR)
        continue;
      // Partial writes are not enabled, so a positive SSL_write result on this blocking socket
      // means the whole buffer went out; no loop like the one in send_all is needed.
      if (got <= 0 || SSL_write(ssl, buffer, static_cast<int>(got)) <= 0)
        return;
    }
  }
}

}  // namespace

TlsTestServer::TlsTestServer(std::vector<std::string> host_names)
    : context_(std::make_unique<Context>()) {
  Key key(EVP_EC_gen("P-256"));
  if (!key)
    fail("making a key");
  Certificate certificate = make_certificate(key.get(), host_names);
  public_key_hash_ = public_key_sha256_base64(key.get());
  certificate_pem_ = pem_of(certificate.get());

  context_->ssl = SSL_CTX_new(TLS_server_method());
  if (context_->ssl == nullptr)
    fail("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(context_->ssl, TLS1_2_VERSION);
  // A read that finds only a handshake record returns, so that the relay goes back to waiting on
  // both sides instead of blocking on the client alone.
  SSL_CTX_clear_mode(context_->ssl, SSL_MODE_AUTO_RETRY);
  // The context takes its own references, so key and certificate may be released when the
  // constructor returns.
  if (SSL_CTX_use_certificate(context_->ssl, certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_->ssl, key.get()) != 1)
    fail("loading the certificate");

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0)
    throw std::runtime_error("TLS test server: socket failed");
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error(std::string("TLS test server: bind/listen failed: ") +
                             std::strerror(errno));
  }
  // The port was left at zero for bind, so the kernel chose a free one; this reads it back.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses context_ and listen_fd_. Clients may connect earlier, as
  // the backlog holds them.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

TlsTestServer::~TlsTestServer() { stop(); }

std::string TlsTestServer::url(std::string_view path_and_query, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path_and_query);
}

// Only the first call does the work; a later one returns at once.
void TlsTestServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_)
      return;
    stopping_ = true;
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The shutdown makes a blocked accept4 return. The descriptor is closed only after the join, so
  // its number cannot be reused while the accept loop still holds it.
  if (accept_thread_.joinable())
    accept_thread_.join();
  ::close(listen_fd_);
  // The threads are moved out under the lock but joined without it: serve_connection needs mutex_
  // to finish, so joining while holding it would deadlock.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Only shut down here, which wakes the relays; closing belongs to serve_connection.
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  for (auto& thread : threads)
    thread.join();
}

void TlsTestServer::accept_loop() {
  while (true) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Taken after accept4 returns, so the lock is never held while waiting for a client. A
    // connection is either registered before stop() sets the flag or closed right here.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0)
        ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    no_delay(fd);
    // Registered before its thread starts, so that stop() can interrupt even a handshake in
    // progress.
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve_connection(fd); });
  }
}

void TlsTestServer::serve_connection(int fd) {
  SSL* ssl = SSL_new(context_->ssl);
  int inner = -1;
  if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    // Opened only after a successful handshake, so a failed one never reaches the inner server.
    inner = connect_to_loopback(http_.port());
    bool go_on = inner >= 0;
    if (go_on) {
      std::lock_guard lock(mutex_);
      open_fds_.push_back(inner);
      // stop() may already have walked open_fds_ and missed this descriptor; without the check the
      // relay could wait on with nobody to wake it.
      if (stopping_)
        go_on = false;
    }
    if (go_on)
      relay(ssl, fd, inner);
  } else if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_HTTP_REQUEST) {
    // OpenSSL gives this reason when the first bytes look like an HTTP request and not a TLS
    // record.
    ++plain_http_requests_;
  }
  ERR_clear_error();
  // SSL_set_fd leaves the descriptor with the caller, so this does not close fd; the loop below
  // does.
  SSL_free(ssl);
  std::lock_guard lock(mutex_);
  for (int open : {fd, inner}) {
    if (open < 0)
      continue;
    // Removal and close happen under one lock, so stop() cannot shut down a number that has
    // meanwhile been given to another socket.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), open), open_fds_.end());
    ::close(open);
  }
}

}  // namespace orbitnest::testing
