// What the web page shows beyond PAPPL's own (web_page.cpp): the printer's own options by their
// labels (printer_model.h OptionStrings), the words for why a job was aborted or cancelled,
// and the Print Test Page button, which prints the test page qelprint prints (MakeTestPage).
//
// The labels and reasons are a strings resource of every language PAPPL has, which IPP clients
// also get (printer-strings-uri).
#pragma once

#include <pappl/pappl.h>

#include <cstddef>

namespace qelprinter {

// Adds the strings resource, before the system runs.
void AddStrings(pappl_system_t *system);

// The test page: the driver's test-page callback writes a request for it into the spool, which
// MimeOf recognises and PrintTestPage (a filter) prints on the job's media.
const char *TestPageFile(pappl_printer_t *printer, char *buffer, size_t size);
const char *MimeOf(const unsigned char *header, size_t size, void *data);
bool PrintTestPage(pappl_job_t *job, pappl_device_t *device, void *data);
inline constexpr const char *TestPageFormat = "application/vnd.qelrender-test-page";

}  // namespace qelprinter
