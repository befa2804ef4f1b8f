// Who opened a TCP connection from this machine to the server: both ends are sockets of this
// machine, and the kernel names the account that owns the client's (asked for that one socket
// through sock_diag, or found in its tables of TCP sockets, /proc/net/tcp and /proc/net/tcp6).
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace qelprinter {

// The owner of the socket in TABLE (the text of /proc/net/tcp, or of tcp6 when SIX) whose own
// address is CLIENT and whose other end is SERVER; nothing when the table has no such socket or
// the addresses cannot be in it.
std::optional<uid_t> TcpSocketOwner(std::string_view table, bool six,
                                    const sockaddr_storage &client,
                                    const sockaddr_storage &server);

// Whether a connection with these ends may come from this machine: the client's address is a
// loopback address, or the very address the server was reached at (the machine connecting to
// its own address, as a browser on the printer's host at http://ADDRESS:PORT/ does). A client
// of another machine never has either; whose it is, the kernel still has to say (LocalPeerOwner).
bool FromThisMachine(const sockaddr_storage &client, const sockaddr_storage &server);

// The owner of the client's socket from the running kernel: asked for the one socket, or read
// from its tables when it does not answer such requests; nothing when no socket of this
// machine's has these ends.
std::optional<uid_t> LocalPeerOwner(const sockaddr_storage &client,
                                    const sockaddr_storage &server);

}  // namespace qelprinter
