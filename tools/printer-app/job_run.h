// Running one job: the job's options mapped to the module's settings, its pages printed through
// the module, the job stream written to the printer's device, and every failure turned into the
// job's state and message. The PDF and raster-file filters and the raster callbacks end here.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

#include "host_error.h"
#include "page_source.h"
#include "printer_model.h"

namespace qelprinter {

// The document of a job as the step that read it knows it.
struct JobDocument {
  qelbase::PageSource &pages;
  // Raster: the pages bring their own size and resolution, rather than being laid out on the
  // job's media (PDF).
  bool ownPageSize = false;
  // The resolution a client's raster came at, chosen from the printer's list: the job prints at
  // it. None for PDF, and for raster that PAPPL rendered itself from an image (it follows
  // print-quality and is scaled to the job's resolution).
  std::optional<Resolution> clientResolution;
};

// Prints the job's pages of the document through the module to the device, stopping at the next
// band once PAPPL cancels the job. Throws HostError for a failure or a cancel (Guarded ends the
// job with it); true once the job stream is out.
bool RunJob(pappl_job_t *job, pappl_device_t *device, const pappl_pr_options_t &options,
            const JobDocument &document);

// Marks the job as failed for `reason`, with `message` as its log line and, without the server's
// paths (ForClients), as its job-state-message.
void Fail(pappl_job_t *job, pappl_jreason_t reason, const std::string &message);

// The one place a HostError becomes the job's end: a cancelled job (the kind, or PAPPL's own
// state, whatever failed last) is logged and ends as PAPPL cancelled it, and gives true; any other
// failure aborts the job with the reason of its kind and its message as job-state-message, and
// gives false.
bool EndOfJob(pappl_job_t *job, const qelbase::HostError &error);

// PAPPL's threads must never see an exception: any that escapes a step ends the job instead.
template <typename Step>
bool Guarded(pappl_job_t *job, Step step) {
  try {
    return step();
  } catch (const qelbase::HostError &e) {
    return EndOfJob(job, e);
  } catch (const std::exception &e) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, e.what());
  } catch (...) {
    Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "an unexpected failure");
  }
  return false;
}

}  // namespace qelprinter
