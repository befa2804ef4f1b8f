// Stopping the server (`qelprinter shutdown`, SIGTERM): PAPPL waits up to a minute for
// every job that has not ended, held ones included, and says nothing of it. qelprinter cancels
// its held jobs with a reason instead (PAPPL would reload a kept one with its attributes twice
// over), and says which jobs it still waits for, so that the server stops as soon as the job
// printing now is done.
#pragma once

#include <pappl/pappl.h>

#include "app_context.h"

namespace qelprinter {

// Called every second by the server's timer: once a stop is asked for, ends the held jobs and
// names the ones being printed.
void WatchForStop(AppContext &app, pappl_system_t *system);

}  // namespace qelprinter
