#pragma once

// Who is at the other end of a TCP connection made on this machine. TCP carries no credentials,
// but for a connection over loopback the other end is a socket of this machine, and the kernel's
// socket table says which user made it: a server that only answers its own user asks here before
// it reads anything from the connection.

#include <sys/types.h>

#include "platform/base/result.h"

namespace orbitnest::net {

// The user id owning the socket at the other end of `connected_socket`, an accepted or connected
// TCP socket. Asked of the kernel's socket diagnostics first, then read from /proc/net/tcp and
// /proc/net/tcp6. An error when the other end is not a socket of this machine, or has gone.
Result<uid_t> local_peer_uid(int connected_socket);

// Each way on its own: the same answer, or an error with the reason.
Result<uid_t> peer_uid_from_socket_diagnostics(int connected_socket);
Result<uid_t> peer_uid_from_proc_net(int connected_socket);

// Whether the other end belongs to the user this process runs as (its effective user id). Any
// doubt (the lookup failed) is a no.
bool peer_is_own_user(int connected_socket);

}  // namespace orbitnest::net
