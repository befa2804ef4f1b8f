// The check of every request before PAPPL acts on it: who may do what, and the values of the
// printer's own options in jobs and defaults.
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

// Installed as the system's access check, which PAPPL asks for every network client: who may do
// what (Authorize in access.h); every job's and default's values of the printer's own options,
// before a job exists; and a raster job while another prints, refused before a job exists.
http_status_t CheckRequest(pappl_client_t *client, const char *group, gid_t groupId, void *data);

}  // namespace qelprinter
