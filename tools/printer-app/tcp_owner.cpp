#include "tcp_owner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qelprinter {
namespace {

// An address as the kernel prints it: each 32-bit word of the address in the machine's byte
// order, in hex, then the port.
std::optional<std::string> TableAddress(const sockaddr_storage &address, bool six) {
  char text[64];
  if (!six && address.ss_family == AF_INET) {
    const auto &in = reinterpret_cast<const sockaddr_in &>(address);
    uint32_t word;
    std::memcpy(&word, &in.sin_addr, 4);
    std::snprintf(text, sizeof text, "%08X:%04X", word, ntohs(in.sin_port));
    return text;
  }
  if (address.ss_family != AF_INET6) return std::nullopt;
  const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
  uint8_t bytes[16];
  std::memcpy(bytes, &in6.sin6_addr, 16);
  if (!six) {
    // An IPv4 client seen through an IPv6 listener is listed among the IPv4 sockets.
    static constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, mapped, 12) != 0) return std::nullopt;
    uint32_t word;
    std::memcpy(&word, bytes + 12, 4);
    std::snprintf(text, sizeof text, "%08X:%04X", word, ntohs(in6.sin6_port));
    return text;
  }
  uint32_t words[4];
  std::memcpy(words, bytes, 16);
  std::snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                ntohs(in6.sin6_port));
  return text;
}

// The two ends as one family's addresses: IPv4 clients seen through an IPv6 listener are IPv4
// sockets to the kernel.
struct SocketEnds {
  uint8_t family = 0;
  uint8_t client[16] = {}, server[16] = {};
  uint16_t clientPort = 0, serverPort = 0;  // network byte order
};

std::optional<SocketEnds> EndsOf(const sockaddr_storage &client, const sockaddr_storage &server) {
  static constexpr uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  SocketEnds ends;
  const auto take = [&](const sockaddr_storage &address, uint8_t *bytes, uint16_t &port) {
    if (address.ss_family == AF_INET) {
      const auto &in = reinterpret_cast<const sockaddr_in &>(address);
      std::memcpy(bytes, &in.sin_addr, 4);
      port = in.sin_port;
      return uint8_t{AF_INET};
    }
    if (address.ss_family != AF_INET6) return uint8_t{0};
    const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(address);
    port = in6.sin6_port;
    if (std::memcmp(&in6.sin6_addr, mapped, 12) == 0) {
      std::memcpy(bytes, reinterpret_cast<const uint8_t *>(&in6.sin6_addr) + 12, 4);
      return uint8_t{AF_INET};
    }
    std::memcpy(bytes, &in6.sin6_addr, 16);
    return uint8_t{AF_INET6};
  };
  const uint8_t family = take(client, ends.client, ends.clientPort);
  if (family == 0 || take(server, ends.server, ends.serverPort) != family) return std::nullopt;
  ends.family = family;
  return ends;
}

// Asks the kernel for the one TCP socket with these ends (a sock_diag request for a socket, not
// a dump of the table): a lookup in the kernel's hash of connections, where reading
// /proc/net/tcp walks every socket of the machine and takes milliseconds on a busy one. Nothing
// when the kernel does not answer, or has no such socket.
std::optional<uid_t> AskKernel(const SocketEnds &ends) {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  // The answer is one message for a socket of our own machine; a second at most is waited for.
  const timeval patience = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = ends.family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = ends.clientPort;
  message.request.id.idiag_dport = ends.serverPort;
  std::memcpy(message.request.id.idiag_src, ends.client, sizeof ends.client);
  std::memcpy(message.request.id.idiag_dst, ends.server, sizeof ends.server);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::optional<uid_t> owner;
  alignas(nlmsghdr) uint8_t answer[8192];
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    const ssize_t got = recv(fd, answer, sizeof answer, 0);
    auto *reply = reinterpret_cast<const nlmsghdr *>(answer);
    if (got > 0 && NLMSG_OK(reply, static_cast<uint32_t>(got)) &&
        reply->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        reply->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto *found = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply));
      // The kernel found the socket by its ends; make sure it is the one asked for.
      if (found->id.idiag_sport == ends.clientPort && found->id.idiag_dport == ends.serverPort) {
        owner = static_cast<uid_t>(found->idiag_uid);
      }
    }
  }
  close(fd);
  return owner;
}

}  // namespace

std::optional<uid_t> TcpSocketOwner(std::string_view table, bool six,
                                    const sockaddr_storage &client,
                                    const sockaddr_storage &server) {
  const std::optional<std::string> local = TableAddress(client, six);
  const std::optional<std::string> remote = TableAddress(server, six);
  if (!local || !remote) return std::nullopt;
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> field;
    for (std::string word; field.size() < 8 && fields >> word;) field.push_back(word);
    if (field.size() < 8 || field[1] != *local || field[2] != *remote) continue;
    char *end = nullptr;
    const unsigned long uid = std::strtoul(field[7].c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

bool FromThisMachine(const sockaddr_storage &client, const sockaddr_storage &server) {
  const std::optional<SocketEnds> ends = EndsOf(client, server);
  if (!ends) return false;
  if (ends->family == AF_INET && ends->client[0] == 127) return true;
  static constexpr uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (ends->family == AF_INET6 && std::memcmp(ends->client, loopback6, 16) == 0) return true;
  return std::memcmp(ends->client, ends->server, sizeof ends->client) == 0;
}

std::optional<uid_t> LocalPeerOwner(const sockaddr_storage &client,
                                    const sockaddr_storage &server) {
  const std::optional<SocketEnds> ends = EndsOf(client, server);
  if (!ends) return std::nullopt;
  if (std::optional<uid_t> owner = AskKernel(*ends)) return owner;
  // A kernel without sock_diag: its tables as text.
  for (const auto &[path, six] : {std::pair{"/proc/net/tcp", false}, {"/proc/net/tcp6", true}}) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    if (std::optional<uid_t> owner = TcpSocketOwner(text.str(), six, client, server)) return owner;
  }
  return std::nullopt;
}

}  // namespace qelprinter
