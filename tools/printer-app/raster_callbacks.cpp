/*
 * Collects a raster job in a spool and prints it when PAPPL ends the job. The start callback hangs
 * a RasterJob on the job as its data, the page and line callbacks fetch it from there and write to
 * its spool, and the end callback takes it back and passes the spool to RunJob. A step that throws
 * HostError ends the job early and removes the data, which later callbacks recognise by the null
 * pointer.
 */
#include "raster_callbacks.h"

#include <cstring>
#include <memory>

#include "app_context.h"
#include "host_error.h"
#include "job_run.h"

namespace qelprinter {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;

// A raster job's state between PAPPL's callbacks.
struct RasterJob {
  std::unique_ptr<qelraster::RasterSpool> spool;
};

RasterJob *RasterOf(pappl_job_t *job) { return static_cast<RasterJob *>(papplJobGetData(job)); }

bool StartRasterJobStep(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  auto state = std::make_unique<RasterJob>();
  // Until the release below, the unique_ptr owns the state, so a spool that cannot be made leaves
  // nothing on the job.
  state->spool = std::make_unique<qelraster::RasterSpool>(
      AppOf(job).spoolDirectory, papplJobGetName(job) ? papplJobGetName(job) : "", ClientRasterPolicy());
  papplJobSetData(job, state.release());
  return true;
}

// A page or line step on the job's spool. PAPPL aborts the job at a failed step without calling
// the job's end, so a fault ends the job here, with its reason, and drops the spool.
template <typename Step>
bool OnSpool(pappl_job_t *job, Step step) {
  RasterJob *state = RasterOf(job);
  if (state == nullptr) return false;
  try {
    step(*state->spool);
  } catch (const HostError &e) {
    // The data is cleared along with the delete; otherwise a later callback would reach freed
    // memory.
    delete state;
    papplJobSetData(job, nullptr);
    EndOfJob(job, e);
    return false;
  }
  return true;
}

bool EndRasterJobStep(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  // Ownership returns from the job to this scope, so the spool is freed once on every way out, and
  // after RunJob has returned.
  std::unique_ptr<RasterJob> state(RasterOf(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;  // a step failed, and ended the job
  if (papplJobIsCanceled(job)) return true;  // nothing was sent yet: no stream to end
  state->spool->EndPage();
  if (state->spool->PageCount() == 0) throw HostError(FailureKind::Input, "the document has no pages");
  return RunJob(job, device, *options,
                {*state->spool, true, ClientResolution(job, *state->spool)});
}

}  // namespace

qelraster::RasterPolicy ClientRasterPolicy() {
  qelraster::RasterPolicy policy;
  policy.scaled = true;
  return policy;
}

std::optional<Resolution> ClientResolution(pappl_job_t *job, const qelraster::RasterSpool &spool) {
  const char *format = papplJobGetFormat(job);
  const bool fromClient = format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                                std::strcmp(format, "image/urf") == 0);
  if (!fromClient || spool.PageCount() == 0) return std::nullopt;
  // The first page speaks for the document: 600 by 600 there gives 600 by 600 for the job, even if
  // a later page differs.
  const qelraster::RasterPage &first = spool.Page(0);
  return Resolution{first.dpiX, first.dpiY};
}

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, [&] { return StartRasterJobStep(job, options, device); });
}
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned) {
  return Guarded(job, [&] {
    // The header is read anew at each page's start, not once for the job.
    return OnSpool(job, [&](qelraster::RasterSpool &spool) { spool.StartPage(options->header); });
  });
}
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned y,
                     const unsigned char *line) {
  return Guarded(job, [&] {
    return OnSpool(job, [&](qelraster::RasterSpool &spool) { spool.WriteLine(y, line); });
  });
}
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  return Guarded(job,
                 [&] { return OnSpool(job, [](qelraster::RasterSpool &spool) { spool.EndPage(); }); });
}
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  // EndRasterJobStep can throw, for one on a document without pages, so it runs inside Guarded and
  // not directly under PAPPL's C code.
  return Guarded(job, [&] { return EndRasterJobStep(job, options, device); });
}

}  // namespace qelprinter
