// Saving the server's state file (printers, their defaults, jobs) so that no crash or full disk
// leaves it cut short: each save is written to a new file beside it, flushed to the disk, and
// renamed over the old one, which stays whole until then. PAPPL saves from its main loop and, when
// a job ends, from the job's thread; one save runs at a time.
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

// PAPPL's save callback; DATA is the path of the state file (a std::string).
bool SaveState(pappl_system_t *system, void *data);

}  // namespace qelprinter
