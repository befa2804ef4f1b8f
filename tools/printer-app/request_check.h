// The check of every request before PAPPL acts on it: who may do what, and the values of the
// printer's own options in jobs and defaults.
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

// Installed as the system's access check, which PAPPL asks for every client, the local socket's
// included: who may do what (Authorize in access.h); every job's and default's values of the
// printer's own options, before a job exists; a raster job while another prints, refused
// before a job exists; and Create-Printer of a driver or device the server cannot use, refused
// with the reason (the device folder's path, the folder that does not exist, the schemes there
// are) before PAPPL makes the printer. DATA is the server's AppContext.
http_status_t CheckRequest(pappl_client_t *client, const char *group, gid_t groupId, void *data);

// Installed as the system's reader of IPP requests: the same bytes as libcups's ippRead reads,
// through IppMessageBound (ipp_bound.h) before libcups's reader (which recurses once per nested
// collection on the client thread's stack) sees them. A request past the bound is refused with
// 400 Bad Request, MESSAGE saying why.
ipp_state_t ReadRequest(pappl_client_t *client, ipp_t *request, const char **message, void *data);

}  // namespace qelprinter
