// The request guards of the printer application without a server: the bound on an IPP message
// as its bytes arrive, and the owner of a loopback TCP connection read from the kernel's table.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipp_bound.h"
#include "tcp_owner.h"

namespace qelprinter {
namespace {

// IPP encoding: a value (tag, name, value) and a message of attributes after the 8-byte header.
void Add(std::vector<uint8_t> &out, uint8_t tag, const std::string &name, const std::string &value) {
  out.push_back(tag);
  out.push_back(static_cast<uint8_t>(name.size() >> 8));
  out.push_back(static_cast<uint8_t>(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(static_cast<uint8_t>(value.size() >> 8));
  out.push_back(static_cast<uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

std::vector<uint8_t> Nested(int depth) {
  std::vector<uint8_t> message = {2, 0, 0, 0x0b, 0, 0, 0, 1, 0x01};
  Add(message, 0x47, "attributes-charset", "utf-8");
  Add(message, 0x34, "nested", "");
  for (int i = 1; i < depth; ++i) {
    Add(message, 0x4a, "", "member");
    Add(message, 0x34, "", "");
  }
  for (int i = 0; i < depth; ++i) Add(message, 0x37, "", "");
  message.push_back(0x03);
  return message;
}

// Feeds MESSAGE in pieces of CHUNK bytes, as libcups's reader asks for them.
bool Takes(const std::vector<uint8_t> &message, size_t chunk, IppMessageBound &bound) {
  for (size_t at = 0; at < message.size(); at += chunk) {
    if (!bound.Take(message.data() + at, std::min(chunk, message.size() - at))) return false;
  }
  return true;
}

TEST(IppMessageBound, TakesNestingUpToTheBoundInPiecesOfAnySize) {
  for (const size_t chunk : {size_t{1}, size_t{2}, size_t{7}, size_t{4096}}) {
    IppMessageBound bound;
    EXPECT_TRUE(Takes(Nested(IppMessageBound::MaxDepth), chunk, bound)) << chunk;
    EXPECT_TRUE(bound.AtEnd());
  }
}

TEST(IppMessageBound, RefusesDeeperNestingBeforeItsEnd) {
  const std::vector<uint8_t> message = Nested(8000);
  IppMessageBound bound;
  size_t taken = 0;
  while (taken < message.size() && bound.Take(&message[taken], 1)) ++taken;
  ASSERT_NE(bound.Why(), nullptr);
  EXPECT_NE(std::string(bound.Why()).find("nested"), std::string::npos);
  // Refused at the eleventh begin-collection, long before the 80 KB are read.
  EXPECT_LT(taken, 300u);
  EXPECT_FALSE(bound.Take(message.data(), 1));
}

TEST(IppMessageBound, CountsOnlyOpenCollectionsAndSkipsValues) {
  // Collections one after another never nest; an extension tag, a name and a value that hold
  // the bytes of a begin-collection are data.
  std::vector<uint8_t> message = {2, 0, 0, 0x0b, 0, 0, 0, 1, 0x01};
  for (int i = 0; i < 50; ++i) {
    Add(message, 0x34, "media-col", "");
    Add(message, 0x37, "", "");
  }
  Add(message, 0x41, std::string(40, '\x34'), std::string(300, '\x34'));
  message.insert(message.end(), {0x7f, 0, 0, 0x40, 0});
  message.insert(message.end(), {0, 1, 'x', 0, 1, 0x34});
  message.push_back(0x03);
  message.insert(message.end(), 5000, 0x34);  // document data after the end
  IppMessageBound bound;
  EXPECT_TRUE(Takes(message, 3, bound));
  EXPECT_TRUE(bound.AtEnd());
}

TEST(IppMessageBound, RefusesAnAttributeSectionPastItsLength) {
  std::vector<uint8_t> message = {2, 0, 0, 0x0b, 0, 0, 0, 1, 0x01};
  const std::string value(30000, 'v');
  while (message.size() <= IppMessageBound::MaxBytes) Add(message, 0x41, "x", value);
  IppMessageBound bound;
  EXPECT_FALSE(Takes(message, 32768, bound));
  EXPECT_NE(std::string(bound.Why()).find("longer"), std::string::npos);
}

sockaddr_storage Address(const char *text, uint16_t port) {
  sockaddr_storage address{};
  if (std::strchr(text, ':') != nullptr) {
    auto &in6 = reinterpret_cast<sockaddr_in6 &>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &in6.sin6_addr);
  } else {
    auto &in = reinterpret_cast<sockaddr_in &>(address);
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, text, &in.sin_addr);
  }
  return address;
}

// Lines as the kernel writes them (x86: each 32-bit word of the address in little-endian order).
constexpr const char *Table4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
    "   1: 0100007F:D431 0100007F:1F90 01 00000000:00000000 00:00000000 00000000 65534        0 2 1\n"
    "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n";
constexpr const char *Table6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:D432 00000000000000000000000001000000:1F90 01 00000000:00000000 00:00000000 00000000  1000        0 4 1\n";

TEST(TcpSocketOwner, FindsTheClientsSocketByBothEnds) {
  if (htonl(1) == 1) GTEST_SKIP() << "the table fixture is written for little-endian machines";
  const sockaddr_storage server = Address("127.0.0.1", 8080);
  EXPECT_EQ(TcpSocketOwner(Table4, false, Address("127.0.0.1", 54321), server), 65534u);
  // The server's own end of the same connection is not the client.
  EXPECT_EQ(TcpSocketOwner(Table4, false, server, Address("127.0.0.1", 54321)), 0u);
  EXPECT_FALSE(TcpSocketOwner(Table4, false, Address("127.0.0.1", 54322), server));
  EXPECT_EQ(TcpSocketOwner(Table6, true, Address("::1", 54322), Address("::1", 8080)), 1000u);
  // An IPv4 client seen through an IPv6 listener is found among the IPv4 sockets.
  EXPECT_EQ(TcpSocketOwner(Table4, false, Address("::ffff:127.0.0.1", 54321),
                           Address("::ffff:127.0.0.1", 8080)),
            65534u);
  EXPECT_FALSE(TcpSocketOwner(Table6, true, Address("127.0.0.1", 54321), server));
}

TEST(TcpSocketOwner, TakesLoopbackAndTheServersOwnAddressAsThisMachine) {
  // The client's address, then the address the server was reached at.
  const struct {
    const char *client, *server;
    bool here;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.2", "192.0.2.1", true},
      {"::1", "::1", true},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true},
      // The machine connecting to its own address, through a listener of that address or of all.
      {"192.0.2.1", "192.0.2.1", true},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1", true},
      {"2001:db8::1", "2001:db8::1", true},
      {"192.0.2.1", "::ffff:192.0.2.1", true},
      // Another machine of the network, or ends of two families.
      {"192.0.2.2", "192.0.2.1", false},
      {"::ffff:192.0.2.2", "::ffff:192.0.2.1", false},
      {"2001:db8::2", "2001:db8::1", false},
      {"192.0.2.1", "2001:db8::1", false},
  };
  for (const auto &[client, server, here] : cases) {
    SCOPED_TRACE(std::string(client) + " to " + server);
    EXPECT_EQ(FromThisMachine(Address(client, 40000), Address(server, 8631)), here);
  }
}

TEST(TcpSocketOwner, NamesThisProcessForItsOwnLoopbackConnection) {
  // The server's view of each connection, as the access check takes it from the accepted socket:
  // over IPv4, over IPv6, and an IPv4 client through an IPv6 listener (a mapped address).
  const struct {
    const char *listenAt, *connectTo;
  } cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}, {"::", "127.0.0.1"}};
  for (const auto &[listenAt, connectTo] : cases) {
    SCOPED_TRACE(std::string(listenAt) + " from " + connectTo);
    sockaddr_storage server = Address(listenAt, 0);
    const int listener = socket(server.ss_family, SOCK_STREAM, 0);
    if (listener < 0) {
      ADD_FAILURE() << "no socket of that family";
      continue;
    }
    const int no = 0;
    setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    socklen_t size = sizeof server;
    if (bind(listener, reinterpret_cast<sockaddr *>(&server), size) != 0 ||
        listen(listener, 1) != 0) {
      close(listener);
      if (server.ss_family == AF_INET6) continue;  // a machine without IPv6
      FAIL() << "cannot listen on " << listenAt;
    }
    getsockname(listener, reinterpret_cast<sockaddr *>(&server), &size);
    const uint16_t port = ntohs(server.ss_family == AF_INET
                                    ? reinterpret_cast<sockaddr_in &>(server).sin_port
                                    : reinterpret_cast<sockaddr_in6 &>(server).sin6_port);
    sockaddr_storage target = Address(connectTo, port);
    const int client = socket(target.ss_family, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr *>(&target),
                      target.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)),
              0);
    const int accepted = accept(listener, nullptr, nullptr);
    sockaddr_storage remote{}, own{};
    socklen_t remoteSize = sizeof remote, ownSize = sizeof own;
    getpeername(accepted, reinterpret_cast<sockaddr *>(&remote), &remoteSize);
    getsockname(accepted, reinterpret_cast<sockaddr *>(&own), &ownSize);
    EXPECT_TRUE(FromThisMachine(remote, own));
    EXPECT_EQ(LocalPeerOwner(remote, own), geteuid());
    close(accepted);
    close(client);
    close(listener);
  }
}

}  // namespace
}  // namespace qelprinter
