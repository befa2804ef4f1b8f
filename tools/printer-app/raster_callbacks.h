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

// The page format of a raster page header, or none with the reason in `why` for a raster the
// printer does not take.
std::optional<RasterPageFormat> FormatOf(const cups_page_header2_t &header, std::string &why);

// The resolution of a client's raster (PWG or Apple), which it chose from the printer's list;
// none for raster that PAPPL rendered itself from an image through the same callbacks.
std::optional<Resolution> ClientResolution(pappl_job_t *job, const RasterSpool &spool);

bool StartRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);
bool StartRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned page);
bool WriteRasterLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                     unsigned y, const unsigned char *line);
bool EndRasterPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device,
                   unsigned page);
bool EndRasterJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

}  // namespace qelprinter
