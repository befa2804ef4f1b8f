#include "access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "tcp_owner.h"

namespace qelprinter {
namespace {

// The account of the request this thread serves, as its last access decision found it: PAPPL
// tells of a new job (the system's event) on the thread of the request that made it, and gives
// the event no client.
thread_local Peer requestPeer;

// The senders of the last MaxSenders jobs are kept (PAPPL keeps 100 ended jobs a printer).
constexpr size_t MaxSenders = 4096;

std::optional<uid_t> SenderOf(AppContext &app, pappl_job_t *job) {
  const std::pair<int, int> key{papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
  std::lock_guard lock(app.sendersMutex);
  const auto found = app.senders.find(key);
  if (found == app.senders.end()) return std::nullopt;
  return found->second;
}

std::string LoginName(uid_t uid, gid_t *primaryGroup) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return {};
  }
  if (primaryGroup != nullptr) *primaryGroup = entry.pw_gid;
  return entry.pw_name;
}

bool InGroup(const Peer &peer, gid_t group) {
  gid_t primary = 0;
  const std::string name = LoginName(peer.uid, &primary);
  if (name.empty()) return false;
  if (primary == group) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  for (const gid_t member : groups) {
    if (member == group) return true;
  }
  return false;
}

bool IsAdministrator(const AppContext &app, const Peer &peer) {
  return peer.known &&
         (peer.uid == 0 || peer.uid == geteuid() || InGroup(peer, app.administrators));
}

const char *OperationName(pappl_client_t *client) {
  ipp_t *request = papplClientGetRequest(client);
  return request != nullptr ? ippOpString(ippGetOperation(request)) : papplClientGetURI(client);
}

}  // namespace

Peer PeerOf(pappl_client_t *client) {
  Peer peer;
  http_t *http = papplClientGetHTTP(client);
  const int fd = http != nullptr ? httpGetFd(http) : -1;
  sockaddr_storage remote{}, own{};
  socklen_t remoteSize = sizeof remote, ownSize = sizeof own;
  if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &remoteSize) != 0) {
    return peer;
  }
  if (remote.ss_family == AF_LOCAL) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return peer;
    peer.known = true;
    peer.localSocket = true;
    peer.uid = credentials.uid;
  } else if (httpAddrLocalhost(httpGetAddress(http)) &&
             getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownSize) == 0) {
    const std::optional<uid_t> owner = LoopbackPeerOwner(remote, own);
    if (!owner) return peer;
    peer.known = true;
    peer.uid = *owner;
  } else {
    return peer;
  }
  peer.user = LoginName(peer.uid, nullptr);
  return peer;
}

bool SetAdministrators(AppContext &app, pappl_system_t *system, const std::string &name) {
  std::string group = name;
  if (group.empty()) group = getgrnam("lpadmin") != nullptr ? "lpadmin" : "root";
  const struct group *entry = getgrnam(group.c_str());
  if (entry == nullptr) {
    std::fprintf(stderr, "qelprinter: admin-group=%s: no such group\n", group.c_str());
    return false;
  }
  app.administrators = entry->gr_gid;
  papplSystemSetAdminGroup(system, group.c_str());
  return true;
}

bool IsAdministratorsGroup(const AppContext &app, gid_t group) {
  return group == app.administrators;
}

void RememberSender(AppContext &app, pappl_job_t *job) {
  if (!requestPeer.known) return;
  std::lock_guard lock(app.sendersMutex);
  app.senders[{papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)}] = requestPeer.uid;
  if (app.senders.size() > MaxSenders) app.senders.erase(app.senders.begin());
}

http_status_t Authorize(AppContext &app, pappl_client_t *client, bool admin) {
  const Peer peer = PeerOf(client);
  requestPeer = peer;
  // On the local socket a job belongs to the account that sent it; so does one a web page makes
  // (the printer page's test page), over either kind of connection. An IPP client over TCP keeps
  // its requesting-user-name.
  // (A connection keeps its name from one request to the next.)
  const bool webPage = papplClientGetRequest(client) == nullptr;
  if ((peer.localSocket || webPage) && !peer.user.empty()) {
    papplClientSetUsername(client, peer.user.c_str());
  } else if (!peer.localSocket) {
    papplClientSetUsername(client, nullptr);
  }
  if (!admin || IsAdministrator(app, peer)) return HTTP_STATUS_CONTINUE;
  // PAPPL asks for the administrators' group for a job of someone else than the client's
  // authenticated name (over TCP there is none): the account that sent the job may act on it, as
  // may the account the job is named after.
  if (pappl_job_t *job = papplClientGetJob(client); job != nullptr && peer.known) {
    const char *owner = papplJobGetUsername(job);
    if (SenderOf(app, job) == peer.uid || (!peer.user.empty() && owner != nullptr && peer.user == owner)) {
      return HTTP_STATUS_CONTINUE;
    }
  }
  papplLogClient(client, PAPPL_LOGLEVEL_WARN, "%s refused: %s is not an administrator",
                 OperationName(client),
                 peer.known ? (peer.user.empty() ? std::to_string(peer.uid).c_str()
                                                  : peer.user.c_str())
                            : "a client of another machine");
  return HTTP_STATUS_FORBIDDEN;
}

char *FormToken(pappl_client_t *client, char *buffer, size_t size, void *) {
  if (client == nullptr || buffer == nullptr || size < 65) {
    if (buffer != nullptr && size > 0) *buffer = '\0';
    return nullptr;
  }
  char key[65];
  papplSystemGetSessionKey(papplClientGetSystem(client), key, sizeof key);
  const Peer peer = PeerOf(client);
  std::string data = std::string(key) + ":";
  if (peer.known) {
    data += "uid " + std::to_string(peer.uid);
  } else {
    char address[256];
    data += httpAddrString(httpGetAddress(papplClientGetHTTP(client)), address, sizeof address);
  }
  unsigned char sum[32];
  cupsHashData("sha2-256", data.data(), data.size(), sum, sizeof sum);
  cupsHashString(sum, sizeof sum, buffer, size);
  return buffer;
}

bool ClientKey(pappl_client_t *client, char *key, size_t size, void *) {
  if (client == nullptr || key == nullptr || size == 0) return false;
  const Peer peer = PeerOf(client);
  if (peer.known) {
    std::snprintf(key, size, "uid %u", static_cast<unsigned>(peer.uid));
    return true;
  }
  char address[256];
  std::snprintf(key, size, "address %s",
                httpAddrString(httpGetAddress(papplClientGetHTTP(client)), address, sizeof address));
  return true;
}

}  // namespace qelprinter
