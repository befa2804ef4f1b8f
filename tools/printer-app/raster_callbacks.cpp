#include "raster_callbacks.h"

#include <cstring>
#include <memory>

#include "app_context.h"
#include "host_error.h"
#include "job_run.h"

namespace qelprinter {
namespace {

using qelhost::FailureKind;
using qelhost::HostError;

// A raster job's state between PAPPL's callbacks.
struct RasterJob {
  std::unique_ptr<qelhost::RasterSpool> spool;
  std::optional<HostError> error;  // the first fault; the job ends with it
};

RasterJob *RasterOf(pappl_job_t *job) { return static_cast<RasterJob *>(papplJobGetData(job)); }

bool StartRasterJobStep(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  auto state = std::make_unique<RasterJob>();
  state->spool = std::make_unique<qelhost::RasterSpool>(
      App().spoolDirectory, papplJobGetName(job) ? papplJobGetName(job) : "", ClientRasterPolicy());
  papplJobSetData(job, state.release());
  return true;
}

// A fault in a page is kept until the job's end, which reports it: PAPPL ends the job there.
template <typename Step>
bool KeepingFault(RasterJob *state, Step step) {
  if (state == nullptr || state->error) return false;
  try {
    step();
  } catch (const HostError &e) {
    state->error = e;
    return false;
  }
  return true;
}

bool StartRasterPageStep(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *,
                         unsigned) {
  return KeepingFault(RasterOf(job), [&] { RasterOf(job)->spool->StartPage(options->header); });
}

bool WriteRasterLineStep(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned y,
                         const unsigned char *line) {
  return KeepingFault(RasterOf(job), [&] { RasterOf(job)->spool->WriteLine(y, line); });
}

bool EndRasterJobStep(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  std::unique_ptr<RasterJob> state(RasterOf(job));
  papplJobSetData(job, nullptr);
  if (!state) return false;
  if (papplJobIsCanceled(job)) return true;  // nothing was sent yet: no stream to end
  if (state->error) throw *state->error;
  state->spool->EndPage();
  if (state->spool->PageCount() == 0) throw HostError(FailureKind::Input, "the document has no pages");
  return RunJob(job, device, *options,
                {*state->spool, true, ClientResolution(job, *state->spool)});
}

}  // namespace

qelhost::RasterPolicy ClientRasterPolicy() {
  qelhost::RasterPolicy policy;
  policy.scaled = true;
  return policy;
}

std::optional<Resolution> ClientResolution(pappl_job_t *job, const qelhost::RasterSpool &spool) {
  const char *format = papplJobGetFormat(job);
  const bool fromClient = format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                                std::strcmp(format, "image/urf") == 0);
  if (!fromClient || spool.PageCount() == 0) return std::nullopt;
  const qelhost::RasterPage &first = spool.Page(0);
  return Resolution{first.dpiX, first.dpiY};
}

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, [&] { return StartRasterJobStep(job, options, device); });
}
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned page) {
  return Guarded(job, [&] { return StartRasterPageStep(job, options, device, page); });
}
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned y, const unsigned char *line) {
  return Guarded(job, [&] { return WriteRasterLineStep(job, options, device, y, line); });
}
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  return Guarded(job, [&] { return KeepingFault(RasterOf(job), [&] { RasterOf(job)->spool->EndPage(); }); });
}
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, [&] { return EndRasterJobStep(job, options, device); });
}

}  // namespace qelprinter
