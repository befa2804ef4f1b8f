// Who opened a loopback TCP connection: both ends are sockets of this machine, and the kernel's
// table of TCP sockets (/proc/net/tcp, /proc/net/tcp6) names the account that owns the client's.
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

// The same read from the running kernel's tables.
std::optional<uid_t> LoopbackPeerOwner(const sockaddr_storage &client,
                                       const sockaddr_storage &server);

}  // namespace qelprinter
