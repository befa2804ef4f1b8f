// What the web page shows beyond PAPPL's own (web_page.cpp): the printer's own options by their
// labels, the words for why a job was aborted or cancelled (web_strings.h), and the Print Test
// Page button, which prints the test page qelprint prints (MakeTestPage).
//
// The words are a strings resource of every language PAPPL has, which IPP clients also get
// (printer-strings-uri); PAPPL picks the one a page shows by the browser's Accept-Language.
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
