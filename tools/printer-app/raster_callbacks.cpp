#include "raster_callbacks.h"

#include <cmath>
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
  std::unique_ptr<RasterSpool> spool;
  std::optional<HostError> error;  // the first fault; the job ends with it
};

RasterJob *RasterOf(pappl_job_t *job) { return static_cast<RasterJob *>(papplJobGetData(job)); }

bool StartRasterJobStep(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  auto state = std::make_unique<RasterJob>();
  state->spool = std::make_unique<RasterSpool>(App().spoolDirectory,
                                               papplJobGetName(job) ? papplJobGetName(job) : "");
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
  return KeepingFault(RasterOf(job), [&] {
    std::string why;
    const std::optional<RasterPageFormat> format = FormatOf(options->header, why);
    if (!format) throw HostError(FailureKind::Input, why);
    RasterOf(job)->spool->StartPage(*format);
  });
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
  if (state->spool->PageCount() == 0) throw HostError(FailureKind::Input, "the document has no pages");
  return RunJob(job, device, *options,
                {*state->spool, true, ClientResolution(job, *state->spool)});
}

}  // namespace

std::optional<RasterPageFormat> FormatOf(const cups_page_header2_t &header, std::string &why) {
  RasterPageFormat format;
  format.width = header.cupsWidth;
  format.height = header.cupsHeight;
  format.bitsPerPixel = header.cupsBitsPerPixel;
  format.dpiX = static_cast<int32_t>(header.HWResolution[0]);
  format.dpiY = static_cast<int32_t>(header.HWResolution[1]);
  const double widthPoints =
      header.cupsPageSize[0] > 0 ? double{header.cupsPageSize[0]} : double(header.PageSize[0]);
  const double lengthPoints =
      header.cupsPageSize[1] > 0 ? double{header.cupsPageSize[1]} : double(header.PageSize[1]);
  format.paper = {static_cast<int32_t>(std::lround(widthPoints * 1000 / 72)),
                  static_cast<int32_t>(std::lround(lengthPoints * 1000 / 72))};
  // A raster file's colour space word holds whatever the client sent; read through its enum type,
  // a value outside the enumeration would be undefined, so it is read as the integer it is.
  uint32_t space;
  static_assert(sizeof header.cupsColorSpace == sizeof space);
  std::memcpy(&space, &header.cupsColorSpace, sizeof space);
  switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      if (header.cupsBitsPerPixel == 8) return format;
      break;
    case CUPS_CSPACE_K:
      format.blackIsHigh = true;
      if (header.cupsBitsPerPixel == 8) return format;
      break;
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      if (header.cupsBitsPerPixel == 24) return format;
      break;
    default:
      break;
  }
  why = "a raster of " + std::to_string(header.cupsBitsPerPixel) + " bits in colour space " +
        std::to_string(space) + "; the printer takes 8-bit gray or black, or 24-bit RGB";
  return std::nullopt;
}

std::optional<Resolution> ClientResolution(pappl_job_t *job, const RasterSpool &spool) {
  const char *format = papplJobGetFormat(job);
  const bool fromClient = format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 ||
                                                std::strcmp(format, "image/urf") == 0);
  if (!fromClient || spool.PageCount() == 0) return std::nullopt;
  const RasterPageFormat &first = spool.Format(0);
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
  RasterJob *state = RasterOf(job);
  return state != nullptr && !state->error;
}
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  return Guarded(job, [&] { return EndRasterJobStep(job, options, device); });
}

}  // namespace qelprinter
