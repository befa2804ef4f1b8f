// Who may do what on this server. Every local user prints, and sees and cancels their own jobs;
// adding, changing and deleting printers, the defaults and stopping the server are for
// administrators: root, the account the server runs as, and the members of its administrators'
// group (-o admin-group=NAME; lpadmin by default, root where there is no lpadmin). A client is
// known by its account: on the local socket by the kernel's peer credentials, over TCP from this
// machine (loopback, or the machine's own address it reached) by the owner of its socket in the
// kernel's table; a client of another machine is no administrator.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <string>

#include "app_context.h"

namespace qelprinter {

struct Peer {
  bool known = false;      // the account behind the connection is known
  bool localSocket = false;
  uid_t uid = 0;
  std::string user;        // its login name, when it has one
};

Peer PeerOf(pappl_client_t *client);

// Makes NAME (or, when empty, lpadmin if it exists, else root) the administrators' group of the
// system; false with a message on standard error when there is no such group.
bool SetAdministrators(AppContext &app, pappl_system_t *system, const std::string &name);

// The decision for one request. PAPPL asks with ADMIN for operations of administrators and for a
// job of someone else than the client's authenticated name, and without for printing. On the
// local socket the job's user is the peer's account, whatever requesting-user-name says; a job
// may be cancelled, held, released and sent documents by the account that sent it, the account
// it is named after, and administrators.
http_status_t Authorize(AppContext &app, pappl_client_t *client, bool admin);

// Whether the client of PEER may act on JOB and see what it printed (its preview): an
// administrator, the account that sent it, or the account it is named after.
bool MayActOnJob(AppContext &app, const Peer &peer, pappl_job_t *job);

// Notes the account of the request this thread serves as the sender of JOB, which it has just
// made (the system's event of a new job): that account may act on the job in this run.
void RememberSender(AppContext &app, pappl_job_t *job);

// Whether PAPPL asked for the administrators' group.
bool IsAdministratorsGroup(const AppContext &app, gid_t group);

// The token of the web forms, tied to the client's account (or, unknown, its address) and the
// system's session key: a form's token is refused for anyone else. The system's CSRF token
// callback (papplSystemSetCSRFCallback); BUFFER, or null when it is too small.
char *FormToken(pappl_client_t *client, char *buffer, size_t size, void *data);

// The key under which a new connection counts against the bound of connections per client
// (papplSystemSetMaxClientsPerKey): its account when the kernel says whose it is ("uid N"), else
// its address ("address A").
bool ClientKey(pappl_client_t *client, char *key, size_t size, void *data);

}  // namespace qelprinter
