// The filters for documents that PAPPL spools before printing rather than streaming as raster:
// PDF, and PWG or Apple raster files.
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *data);
bool PrintRasterFile(pappl_job_t *job, pappl_device_t *device, void *data);

}  // namespace qelprinter
