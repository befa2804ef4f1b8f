// The web page of job previews (job_preview.h): /previews lists each ended job the client may
// see with the pictures of its pages beside it, each page's paper, black dots and whether it
// was skipped as blank; /previews?printer=P&job=J is one job's; /previews/page.png?printer=P&
// job=J&page=N is one picture. A client sees the previews of the jobs it may act on
// (MayActOnJob, access.h): its own and, for administrators, everyone's. The pages are linked
// from the navigation bar and from each printer's Jobs section.
#pragma once

#include <pappl/pappl.h>

#include "app_context.h"

namespace qelprinter {

// Adds the pages and the navigation bar's link, before the system runs.
void AddPreviewPages(pappl_system_t *system, AppContext &app);

// The main loop's turn: links each printer's Jobs section to its previews, tells the store which
// jobs the printers still keep (a dropped job's preview goes with it), and logs what the store
// could not do. STARTING: before the system runs, when every job not kept is gone.
void TendPreviews(pappl_system_t *system, AppContext &app, bool starting = false);

}  // namespace qelprinter
