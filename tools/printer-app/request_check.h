// The check of every request before PAPPL acts on it: who may do what, and the values of the
// printer's own options in jobs and defaults.
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

// Installed as the system's access check: loopback clients may do everything, others may print
// and query; and every job's and default's values of the printer's own options are checked here,
// before a job exists.
http_status_t CheckRequest(pappl_client_t *client, const char *group, gid_t groupId, void *data);

}  // namespace qelprinter
