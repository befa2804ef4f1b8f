// Faults of PAPPL 1.3 mended from outside the library, in one place (pappl_mends.cpp). Each mend
// is a function of the same name that the dynamic linker finds in qelprinter before the one in
// libpappl, libcups or libavahi-client (CMake exports exactly these names), does the library's
// work through the original and adds what the library forgets, or does it in qelprinter's way:
//
// - DNS-SD without a daemon: PAPPL hands avahi a client it could not make, and avahi aborts the
//   program on it (Add Printer page, device lists, dnssd: devices). The mends make such a call
//   fail as avahi's own functions fail, so PAPPL reports it and goes on.
// - One job at a time per printer: PAPPL looks whether a printer is busy before it takes the
//   printer's lock, and the job it starts marks the printer busy only later, in the job's own
//   thread; two checks close together (a job ending while another arrives) start two jobs on one
//   device, and the second writes through a device the first has closed. The mend lets one check
//   run at a time and waits until the job it started has taken the printer.
// - Held jobs: PAPPL lists job-state-reasons up to warnings-detected, one short of
//   job-hold-until-specified, so a job held by job-hold-until has none at all. The mend adds it.
// - Requests read within bounds (libcups's ippRead): nesting and length bounded before the reader
//   recurses on the client thread's stack (ipp_bound.h).
// - Who may do what (_papplClientIsAuthorizedForGroup, papplClientGetCSRFToken): the local socket
//   checked as every other client is, form tokens tied to the client's account (access.h).
// - Defaults (papplPrinterSetDriverDefaults): the web form's values checked as IPP's are.
// - The file: device (_papplDeviceAddFileScheme): qelprinter's in place of PAPPL's
//   (file_device.h).
#pragma once

#include <pappl/pappl.h>

namespace qelprinter {

// The system's event callback: it tells the job-start mend when a job takes its printer and when
// it leaves it. Installed by main with papplSystemSetEventCallback.
void OnSystemEvent(pappl_system_t *system, pappl_printer_t *printer, pappl_job_t *job,
                   pappl_event_t event, void *data);

}  // namespace qelprinter
