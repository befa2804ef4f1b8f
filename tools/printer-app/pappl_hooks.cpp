// Where PAPPL 1.3 decides something without asking the printer application, qelprinter defines the
// function PAPPL calls: the program's own definition comes first in the dynamic linker's order,
// so PAPPL (and libcups) call it in place of the library's (the link exports these names, see
// CMakeLists.txt). Each one keeps the library's signature and contract.
//
// - ippRead: PAPPL reads every request with it before any callback runs; libcups's reader recurses
//   once per nested collection on the client thread's stack. This one hands the same bytes to
//   libcups's ippReadIO through IppMessageBound, which refuses a message that nests too deep or
//   runs too long before the reader gets to it (the client gets 400 Bad Request).
// - _papplClientIsAuthorizedForGroup: PAPPL's one access decision lets every client of the local
//   socket do everything, before the system's authentication callback is asked; here the local
//   socket gets the same policy as every other client (access.h).
// - papplPrinterSetDriverDefaults: the web form's Printing Defaults and Set-Printer-Attributes
//   both end here; the printer's own options are checked by the same function as a job's.
// - papplClientGetCSRFToken: PAPPL's token is one for every client of an address; this one is tied
//   to the client's account as well (FormToken).
// - _papplDeviceAddFileScheme: PAPPL adds its own file: device when it first needs its devices;
//   this adds qelprinter's (file_device.h).
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "access.h"
#include "app_context.h"
#include "file_device.h"
#include "ipp_bound.h"
#include "printer_model.h"

// libcups's own way to set the error its callers log (PAPPL: "IPP read error (...)").
extern "C" void _cupsSetError(ipp_status_t status, const char *message, int localize);

namespace {

template <typename Function>
Function Library(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

struct BoundedSource {
  http_t *http;
  qelprinter::IppMessageBound bound;
};

// Reads exactly what libcups's reader asks for, waiting as libcups's own reader does: up to 10
// seconds for data on a connection that does not block, else as the connection's reads wait.
ssize_t ReadBounded(void *context, ipp_uchar_t *buffer, size_t length) {
  auto *source = static_cast<BoundedSource *>(context);
  size_t total = 0;
  while (total < length) {
    if (httpGetState(source->http) == HTTP_STATE_WAITING) break;
    if (!httpGetBlocking(source->http) && httpGetReady(source->http) == 0 &&
        !httpWait(source->http, 10000)) {
      break;
    }
    const ssize_t bytes = httpRead2(source->http, reinterpret_cast<char *>(buffer) + total,
                                    length - total);
    if (bytes < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (bytes <= 0) break;
    if (!source->bound.Take(buffer + total, static_cast<size_t>(bytes))) {
      _cupsSetError(IPP_STATUS_ERROR_BAD_REQUEST, source->bound.Why(), 0);
      return -1;
    }
    total += static_cast<size_t>(bytes);
  }
  return total == 0 && length > 0 ? -1 : static_cast<ssize_t>(total);
}

}  // namespace

extern "C" {

ipp_state_t ippRead(http_t *http, ipp_t *ipp) {
  if (http == nullptr || ipp == nullptr) return IPP_STATE_ERROR;
  BoundedSource source{http, {}};
  return ippReadIO(&source, ReadBounded, 1, nullptr, ipp);
}

http_status_t _papplClientIsAuthorizedForGroup(pappl_client_t *client, bool allowRemote,
                                               const char *group, gid_t groupId) {
  using Decision = http_status_t (*)(pappl_client_t *, bool, const char *, gid_t);
  static const Decision library = Library<Decision>("_papplClientIsAuthorizedForGroup");
  if (qelprinter::PeerOf(client).localSocket) {
    return qelprinter::Authorize(client, qelprinter::IsAdministratorsGroup(groupId));
  }
  // Network clients: PAPPL's own path, which asks the system's authentication callback.
  return library != nullptr ? library(client, allowRemote, group, groupId)
                            : HTTP_STATUS_FORBIDDEN;
}

bool papplPrinterSetDriverDefaults(pappl_printer_t *printer, pappl_pr_driver_data_t *data,
                                   int count, cups_option_t *values) {
  using Setter = bool (*)(pappl_printer_t *, pappl_pr_driver_data_t *, int, cups_option_t *);
  static const Setter library = Library<Setter>("papplPrinterSetDriverDefaults");
  for (int i = 0; i < count; ++i) {
    const qelprinter::VendorOption *option = qelprinter::FindVendorOption(values[i].name);
    if (option == nullptr) continue;
    std::string value = values[i].value;
    // The web form's checkbox says "on".
    if (option->kind == qelprinter::OptionKind::Boolean && value == "on") value = "true";
    if (const std::optional<std::string> why =
            qelprinter::CheckVendorValue(*option, value, qelprinter::App().settingsFolder)) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "%s-default=%s refused: %s", values[i].name,
                      values[i].value, why->c_str());
      return false;
    }
  }
  return library != nullptr && library(printer, data, count, values);
}

char *papplClientGetCSRFToken(pappl_client_t *client, char *buffer, size_t size) {
  return qelprinter::FormToken(client, buffer, size) ? buffer : nullptr;
}

void _papplDeviceAddFileScheme(void) { qelprinter::AddFileScheme(); }

}  // extern "C"
