/*
 * Identifies the owner of a TCP connection's far end by looking that socket up from its own side:
 * the descriptor's two addresses are read and swapped, so the peer's address becomes the source of
 * the search. A netlink query goes first, and the /proc/net tables are scanned only when it yields
 * an error. For an IPv4 connection, each way tries the plain IPv4 form before the IPv4-mapped IPv6
 * one. Addresses and ports stay in network byte order throughout, except where ports are turned
 * into text for /proc. Nothing is kept between calls, and the caller's descriptor is never closed
 * here.
 */
#include "platform/net/peer_uid.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace orbitnest::net {

namespace {

// Reads errno at the moment of the call, so it has to run before anything else that may change
// errno, such as close().
std::string system_reason() {
  return std::strerror(errno);
}

// Both ends of the connection as this side sees them.
struct Ends {
  // sockaddr_storage is large and aligned enough for either address family, which lets the callers
  // cast it to sockaddr_in or sockaddr_in6.
  sockaddr_storage local{};
  sockaddr_storage peer{};
};

Result<Ends> ends_of(int fd) {
  Ends ends;
  socklen_t size = sizeof ends.local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &size) != 0)
    return Error("the socket's own address is unknown: " + system_reason());
  // The size is an in-out argument: getsockname() has just overwritten it with the length it
  // filled in, so it is set back to the full capacity.
  size = sizeof ends.peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.peer), &size) != 0)
    return Error("the socket has no other end: " + system_reason());
  // Callers choose the sockaddr type from the peer's family alone and cast both ends to it, so the
  // two families must agree.
  if (ends.local.ss_family != ends.peer.ss_family ||
      (ends.local.ss_family != AF_INET && ends.local.ss_family != AF_INET6))
    return Error("the socket is no TCP/IP connection");
  return ends;
}

// An IPv4 address as an IPv6 socket sees it (::ffff:a.b.c.d): a client's dual-stack socket
// connected to an IPv4 address is listed that way.
in6_addr mapped(const in_addr& address) {
  in6_addr six{};
  six.s6_addr[10] = 0xff;
  six.s6_addr[11] = 0xff;
  std::memcpy(&six.s6_addr[12], &address, 4);
  return six;
}

// Sent as one block: the netlink header must be followed directly by its payload.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// One exact lookup of the socket whose own address is `source` and whose other end is
// `destination`, both as raw network-order words.
Result<uid_t> ask_diagnostics(int family,
                              const void* source,
                              std::uint16_t source_port,
                              const void* destination,
                              std::uint16_t destination_port) {
  const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (netlink < 0)
    return Error("no socket diagnostics: " + system_reason());
  // The kernel answers at once; a bound keeps a broken one from holding the caller.
  const timeval bound{2, 0};
  ::setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);

  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without a dump flag this asks for the one socket matching the id below, not for a listing.
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = 1;
  message.request.sdiag_family = static_cast<std::uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  // Both ports are already in network order, as the sockaddr held them and as the kernel expects
  // them here.
  message.request.id.idiag_sport = source_port;
  message.request.id.idiag_dport = destination_port;
  // The address fields hold 16 bytes; IPv4 uses the first 4, and the rest stay zero from the
  // initialisation of the message.
  const std::size_t address_size = family == AF_INET ? 4 : 16;
  std::memcpy(message.request.id.idiag_src, source, address_size);
  std::memcpy(message.request.id.idiag_dst, destination, address_size);
  // The "no cookie" value in both words turns off the kernel's cookie comparison. The zeros left
  // by initialisation would be compared and would not match.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  // The port id stays 0, which addresses the kernel itself.
  kernel.nl_family = AF_NETLINK;
  if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    // Saved first, because close() may overwrite errno.
    const std::string why = system_reason();
    ::close(netlink);
    return Error("the socket diagnostics refused the question: " + why);
  }
  // The reply is read in place through nlmsghdr pointers, hence the alignment.
  alignas(nlmsghdr) char reply[8192];
  ssize_t got;
  // Only an interrupted call is repeated; running into the receive timeout leaves the loop as a
  // failure.
  do {
    got = ::recv(netlink, reply, sizeof reply, 0);
  } while (got < 0 && errno == EINTR);
  const std::string why = got < 0 ? system_reason() : "";
  ::close(netlink);
  if (got < 0)
    return Error("the socket diagnostics gave no answer: " + why);
  // NLMSG_OK stops the walk when the remaining bytes cannot hold the next message, and NLMSG_NEXT
  // lowers `got` by what it steps over.
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, got);
       header = NLMSG_NEXT(header, got)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      // The kernel reports a negated errno value, so the sign is flipped back: -2 reads as ENOENT.
      const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
      return Error(std::string("the socket diagnostics know no such socket: ") +
                   std::strerror(-error->error));
    }
    // The length is checked so that idiag_uid is read only from a message long enough to contain
    // it.
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      return static_cast<uid_t>(found->idiag_uid);
    }
  }
  return Error("the socket diagnostics answered with nothing readable");
}

// An address and port as /proc/net/tcp prints them: the address's raw 32-bit words in hex, the
// port in host order.
std::string proc_form(const in_addr& address, std::uint16_t port) {
  char text[32];
  std::uint32_t word;
  std::memcpy(&word, &address, 4);
  std::snprintf(text, sizeof text, "%08X:%04X", word, ntohs(port));
  return text;
}

std::string proc_form(const in6_addr& address, std::uint16_t port) {
  std::string text;
  // Each 32-bit word is printed separately, so the byte order is swapped within words and not
  // across the whole address: on a little-endian machine ::1 gives 24 zeros followed by
  // "01000000".
  for (int i = 0; i < 4; ++i) {
    std::uint32_t word;
    std::memcpy(&word, &address.s6_addr[4 * i], 4);
    char part[9];
    std::snprintf(part, sizeof part, "%08X", word);
    text += part;
  }
  char tail[8];
  std::snprintf(tail, sizeof tail, ":%04X", ntohs(port));
  return text + tail;
}

// The uid of the line of `table` whose own address is `local` and other end `remote`.
std::optional<uid_t> uid_in_table(const char* table,
                                  const std::string& local,
                                  const std::string& remote) {
  // A table that cannot be opened simply yields no lines, which ends in "not found".
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the column names
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, own, other, state, queues, timer, retransmits;
    long uid = -1;
    // The uid is the eighth column. The queue and timer columns are colon-joined pairs without
    // spaces, so each reads as one word; a line too short to reach the uid is skipped.
    if (!(fields >> slot >> own >> other >> state >> queues >> timer >> retransmits >> uid))
      continue;
    // The comparison is textual, so proc_form must match the kernel's upper-case, zero-padded hex
    // exactly.
    if (own == local && other == remote && uid >= 0)
      return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

Result<uid_t> peer_uid_from_socket_diagnostics(int connected_socket) {
  auto ends = ends_of(connected_socket);
  if (!ends)
    return ends.error();
  // The other end's socket has the peer's address as its own.
  if (ends->peer.ss_family == AF_INET) {
    const auto& peer = reinterpret_cast<const sockaddr_in&>(ends->peer);
    const auto& local = reinterpret_cast<const sockaddr_in&>(ends->local);
    auto found = ask_diagnostics(AF_INET, &peer.sin_addr, peer.sin_port, &local.sin_addr,
                                 local.sin_port);
    if (found)
      return found;
    // A dual-stack client socket connected to an IPv4 address.
    const in6_addr peer6 = mapped(peer.sin_addr), local6 = mapped(local.sin_addr);
    // Both addresses need mapping, since such a socket carries the mapped form at either end.
    auto as_six = ask_diagnostics(AF_INET6, &peer6, peer.sin_port, &local6, local.sin_port);
    // When both lookups fail, the error of the plain IPv4 one is reported.
    return as_six ? as_six : found;
  }
  const auto& peer = reinterpret_cast<const sockaddr_in6&>(ends->peer);
  const auto& local = reinterpret_cast<const sockaddr_in6&>(ends->local);
  return ask_diagnostics(AF_INET6, &peer.sin6_addr, peer.sin6_port, &local.sin6_addr,
                         local.sin6_port);
}

Result<uid_t> peer_uid_from_proc_net(int connected_socket) {
  auto ends = ends_of(connected_socket);
  if (!ends)
    return ends.error();
  std::optional<uid_t> uid;
  if (ends->peer.ss_family == AF_INET) {
    const auto& peer = reinterpret_cast<const sockaddr_in&>(ends->peer);
    const auto& local = reinterpret_cast<const sockaddr_in&>(ends->local);
    uid = uid_in_table("/proc/net/tcp", proc_form(peer.sin_addr, peer.sin_port),
                       proc_form(local.sin_addr, local.sin_port));
    // The same dual-stack case as in the netlink lookup: these sockets are listed in the tcp6
    // table only.
    if (!uid)
      uid = uid_in_table("/proc/net/tcp6", proc_form(mapped(peer.sin_addr), peer.sin_port),
                         proc_form(mapped(local.sin_addr), local.sin_port));
  } else {
    const auto& peer = reinterpret_cast<const sockaddr_in6&>(ends->peer);
    const auto& local = reinterpret_cast<const sockaddr_in6&>(ends->local);
    uid = uid_in_table("/proc/net/tcp6", proc_form(peer.sin6_addr, peer.sin6_port),
                       proc_form(local.sin6_addr, local.sin6_port));
  }
  if (!uid)
    return Error("the other end is no socket listed in /proc/net/tcp or /proc/net/tcp6");
  return *uid;
}

Result<uid_t> local_peer_uid(int connected_socket) {
  auto found = peer_uid_from_socket_diagnostics(connected_socket);
  if (found)
    return found;
  auto listed = peer_uid_from_proc_net(connected_socket);
  if (listed)
    return listed;
  // Both reasons are kept, netlink's first, because either way may fail for a cause of its own.
  return Error(found.error().message() + "; " + listed.error().message());
}

bool peer_is_own_user(int connected_socket) {
  auto uid = local_peer_uid(connected_socket);
  // The error case is tested first, so a failed lookup returns false without reading a uid.
  return uid && *uid == ::geteuid();
}

}  // namespace orbitnest::net
