// The raster callbacks of the driver: PAPPL streams a client's PWG or Apple raster (and its own
// rendering of an image) page by page and line by line; the pages are spooled, and printed
// through the module once the last one is in.
#pragma once

#include <pappl/pappl.h>

#include <optional>
#include <string>

#include "printer_model.h"
#include "raster_spool.h"

namespace qelprinter {

// How the printer application lays a raster's pages out: a client's PWG or Apple raster (and
// PAPPL's own rendering of an image) is the whole sheet, printed at the job's resolution, the
// raster scaled to it where it has another; the job's media apply.
qelraster::RasterPolicy ClientRasterPolicy();

// The resolution of a client's raster (PWG or Apple), which it chose from the printer's list;
// none for raster that PAPPL rendered itself from an image through the same callbacks.
std::optional<Resolution> ClientResolution(pappl_job_t *job, const qelraster::RasterSpool &spool);

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned page);
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned y, const unsigned char *line);
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                   unsigned page);
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

}  // namespace qelprinter
