// What the web page shows beyond PAPPL's own (web_page.cpp): the printer's own options by their
// labels (printer_model.h LabelOf), the reason beside every aborted or cancelled job, and the
// Print Test Page button, which prints the test page qelprint prints (MakeTestPage).
//
// The labels and reasons come through mends of three PAPPL functions the page calls: a strings
// resource would give the labels too, but PAPPL 1.3 then adds another copy of
// printer-strings-languages-supported to the printer at every Get-Printer-Attributes.
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace qelprinter {

// The test page: the driver's test-page callback writes a request for it into the spool, which
// MimeOf recognises and PrintTestPage (a filter) prints on the job's media.
const char *TestPageFile(pappl_printer_t *printer, char *buffer, size_t size);
const char *MimeOf(const unsigned char *header, size_t size, void *data);
bool PrintTestPage(pappl_job_t *job, pappl_device_t *device, void *data);
inline constexpr const char *TestPageFormat = "application/vnd.qelrender-test-page";

}  // namespace qelprinter
