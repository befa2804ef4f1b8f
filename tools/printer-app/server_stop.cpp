#include "server_stop.h"

#include "app_context.h"
#include "web_strings.h"

#include <string>
#include <thread>
#include <vector>

namespace qelprinter {
namespace {

struct Jobs {
  std::vector<pappl_job_t *> held;
  std::vector<pappl_job_t *> printing;
};

void Sort(pappl_job_t *job, void *data) {
  auto *jobs = static_cast<Jobs *>(data);
  const ipp_jstate_t state = papplJobGetState(job);
  if (state == IPP_JSTATE_HELD) jobs->held.push_back(job);
  if (state == IPP_JSTATE_PROCESSING) jobs->printing.push_back(job);
}

void ListJobs(pappl_printer_t *printer, void *data) {
  papplPrinterIterateActiveJobs(printer, Sort, data, 1, 0);
}

// On a thread of its own: the timer runs under the system's lock, which cancelling takes.
void EndHeldJobs(AppContext *app, pappl_system_t *system) {
  Jobs jobs;
  papplSystemIteratePrinters(system, ListJobs, &jobs);
  for (pappl_job_t *job : jobs.held) {
    papplJobSetMessage(job, "%s", std::string(StoppedServerMessage).c_str());
    // Cancelled, it is held no more.
    papplJobSetReasons(job, PAPPL_JREASON_JOB_CANCELED_AT_DEVICE,
                       PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                "Cancelled at shutdown: the server keeps no held jobs for its next start.");
    papplJobCancel(job);
  }
  for (pappl_job_t *job : jobs.printing) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                "Shutting down once this job, \"%s\", has printed (at most a minute).",
                papplJobGetName(job) != nullptr ? papplJobGetName(job) : "");
  }
  // PAPPL saves its state when the main loop next runs, which may be never now: saved here, a
  // cancelled job is one after the next start too, rather than a held job without its file.
  if (!jobs.held.empty()) papplSystemSaveState(system, app->stateFile.c_str());
  papplLog(system, PAPPL_LOGLEVEL_INFO,
           "Shutting down: %d held job(s) cancelled, waiting for %d being printed.",
           static_cast<int>(jobs.held.size()), static_cast<int>(jobs.printing.size()));
}

}  // namespace

void WatchForStop(AppContext &app, pappl_system_t *system) {
  // A shutdown request or SIGTERM, which PAPPL makes a shutdown request.
  if (app.stopping || !papplSystemIsShutdown(system)) return;
  app.stopping = true;
  std::thread(EndHeldJobs, &app, system).detach();
}

}  // namespace qelprinter
