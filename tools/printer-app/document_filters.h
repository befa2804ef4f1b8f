// The filters for documents that PAPPL spools before printing rather than streaming as raster:
// PDF, and PWG or Apple raster files; and the refusal of a document of no known format.
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *data);
bool PrintRasterFile(pappl_job_t *job, pappl_device_t *device, void *data);
// A document PAPPL could not type (sent as application/octet-stream, none of the formats it
// recognises): aborted with document-format-error.
bool RefuseUnknownDocument(pappl_job_t *job, pappl_device_t *device, void *data);
// Run as a spooled job starts, before its device opens: a PDF that cannot be opened, a raster
// file that cannot be read, a document of no known format or PostScript on a server that started
// without Ghostscript aborts the job with its reason (as its filter would), so that the printer
// is sent nothing for it. True for any other document. DATA is the server's AppContext.
bool CheckDocument(pappl_job_t *job, void *data);

}  // namespace qelprinter
