#include "tcp_owner.h"

#include <netinet/in.h>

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

std::optional<uid_t> LoopbackPeerOwner(const sockaddr_storage &client,
                                       const sockaddr_storage &server) {
  for (const auto &[path, six] : {std::pair{"/proc/net/tcp", false}, {"/proc/net/tcp6", true}}) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    if (std::optional<uid_t> owner = TcpSocketOwner(text.str(), six, client, server)) return owner;
  }
  return std::nullopt;
}

}  // namespace qelprinter
