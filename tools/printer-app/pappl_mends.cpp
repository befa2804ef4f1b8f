#include "pappl_mends.h"

#include <avahi-client/lookup.h>
#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "access.h"
#include "app_context.h"
#include "driver.h"
#include "file_device.h"
#include "ipp_bound.h"
#include "printer_model.h"

// The original of a mended function, found once; a library without it is no library qelprinter
// can run with.
template <typename Function>
static Function *Original(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "qelprinter: %s is missing from the libraries: %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Function *>(symbol);
}

// ---------------------------------------------------------------- DNS-SD without a daemon

extern "C" AvahiServiceBrowser *avahi_service_browser_new(
    AvahiClient *client, AvahiIfIndex interface, AvahiProtocol protocol, const char *type,
    const char *domain, AvahiLookupFlags flags, AvahiServiceBrowserCallback callback,
    void *userdata) {
  static auto *original = Original<decltype(avahi_service_browser_new)>(__func__);
  if (client == nullptr) return nullptr;
  return original(client, interface, protocol, type, domain, flags, callback, userdata);
}

extern "C" AvahiServiceResolver *avahi_service_resolver_new(
    AvahiClient *client, AvahiIfIndex interface, AvahiProtocol protocol, const char *name,
    const char *type, const char *domain, AvahiProtocol aprotocol, AvahiLookupFlags flags,
    AvahiServiceResolverCallback callback, void *userdata) {
  static auto *original = Original<decltype(avahi_service_resolver_new)>(__func__);
  if (client == nullptr) return nullptr;
  return original(client, interface, protocol, name, type, domain, aprotocol, flags, callback,
                  userdata);
}

extern "C" AvahiRecordBrowser *avahi_record_browser_new(
    AvahiClient *client, AvahiIfIndex interface, AvahiProtocol protocol, const char *name,
    uint16_t clazz, uint16_t type, AvahiLookupFlags flags, AvahiRecordBrowserCallback callback,
    void *userdata) {
  static auto *original = Original<decltype(avahi_record_browser_new)>(__func__);
  if (client == nullptr) return nullptr;
  return original(client, interface, protocol, name, clazz, type, flags, callback, userdata);
}

// ---------------------------------------------------------------- one job at a time per printer

namespace {

struct JobStarts {
  std::mutex mutex;
  std::condition_variable changed;
  bool checking = false;                       // a check for new jobs is under way
  uint64_t starts = 0;                         // jobs that have taken their printer
  std::map<pappl_printer_t *, pappl_job_t *> busy;  // the job each printer is printing
};

JobStarts &Starts() {
  static JobStarts starts;
  return starts;
}

void IsPending(pappl_job_t *job, void *found) {
  if (papplJobGetState(job) == IPP_JSTATE_PENDING) *static_cast<bool *>(found) = true;
}

}  // namespace

// Called by PAPPL without any of its locks held (it takes the printer's lock itself).
extern "C" void _papplPrinterCheckJobs(pappl_printer_t *printer) {
  static auto *original = Original<void(pappl_printer_t *)>(__func__);
  JobStarts &starts = Starts();
  {
    std::unique_lock lock(starts.mutex);
    starts.changed.wait(lock, [&] { return !starts.checking; });
    starts.checking = true;
  }
  bool pending = false;
  papplPrinterIterateActiveJobs(printer, IsPending, &pending, 1, 0);
  uint64_t before;
  bool willStart;
  {
    std::lock_guard lock(starts.mutex);
    before = starts.starts;
    willStart = pending && papplPrinterGetState(printer) != IPP_PSTATE_STOPPED &&
                starts.busy.count(printer) == 0;
  }
  original(printer);
  std::unique_lock lock(starts.mutex);
  // The job's thread takes the printer within milliseconds; the bound only keeps a check whose
  // job never started (a printer in use for status) from holding the next one for long.
  if (willStart) {
    starts.changed.wait_for(lock, std::chrono::seconds(5),
                            [&] { return starts.starts != before; });
  }
  starts.checking = false;
  starts.changed.notify_all();
}

// Called with the printer's and the job's locks held: only lock-free accessors here.
void qelprinter::OnSystemEvent(pappl_system_t *, pappl_printer_t *printer, pappl_job_t *job,
                               pappl_event_t event, void *) {
  if (printer == nullptr || job == nullptr) return;
  // A new job is made on the thread of the request that sends it.
  if (event == PAPPL_EVENT_JOB_CREATED) RememberSender(job);
  JobStarts &starts = Starts();
  std::lock_guard lock(starts.mutex);
  if (event == PAPPL_EVENT_JOB_STATE_CHANGED &&
      papplJobGetState(job) == IPP_JSTATE_PROCESSING && starts.busy[printer] != job) {
    starts.busy[printer] = job;
    ++starts.starts;
    StartingJob(papplJobGetID(job));  // PAPPL opens the printer's device next, on this thread
    starts.changed.notify_all();
  } else if (event == PAPPL_EVENT_JOB_COMPLETED ||
             (event == PAPPL_EVENT_JOB_STATE_CHANGED &&
              papplJobGetState(job) != IPP_JSTATE_PROCESSING)) {
    const auto entry = starts.busy.find(printer);
    if (entry != starts.busy.end() && entry->second == job) starts.busy.erase(entry);
  }
}

// ---------------------------------------------------------------- state reasons past the list

namespace {

// Adds `reason` to the last `name` attribute of `group` in `ipp` (replacing a lone "none"), or
// adds the attribute.
void AddReason(ipp_t *ipp, ipp_tag_t group, const char *name, const char *reason) {
  ipp_attribute_t *reasons = nullptr;
  for (ipp_attribute_t *attr = ippFirstAttribute(ipp); attr != nullptr;
       attr = ippNextAttribute(ipp)) {
    const char *attrName = ippGetName(attr);
    if (attrName == nullptr) {
      reasons = nullptr;  // a separator: another object's group ends
    } else if (ippGetGroupTag(attr) == group && std::string_view(attrName) == name) {
      reasons = attr;
    }
  }
  if (reasons == nullptr) {
    ippAddString(ipp, group, IPP_CONST_TAG(IPP_TAG_KEYWORD), name, nullptr, reason);
  } else if (ippGetCount(reasons) == 1 &&
             std::string_view(ippGetString(reasons, 0, nullptr) != nullptr
                                  ? ippGetString(reasons, 0, nullptr)
                                  : "") == "none") {
    ippSetString(ipp, &reasons, 0, reason);
  } else {
    ippSetString(ipp, &reasons, ippGetCount(reasons), reason);
  }
}

}  // namespace

// Called with the printer's lock held, to add the printer-state-* attributes.
extern "C" void _papplPrinterCopyStateNoLock(pappl_printer_t *printer, ipp_tag_t group, ipp_t *ipp,
                                             pappl_client_t *client, cups_array_t *requested) {
  static auto *original =
      Original<void(pappl_printer_t *, ipp_tag_t, ipp_t *, pappl_client_t *, cups_array_t *)>(
          __func__);
  original(printer, group, ipp, client, requested);
  if (requested != nullptr &&
      cupsArrayFind(requested, (void *)"printer-state-reasons") == nullptr) {
    return;
  }
  if (qelprinter::IsIdentifying(printer)) {
    AddReason(ipp, group, "printer-state-reasons", "identify-printer-requested");
  }
}

// ---------------------------------------------------------------- held jobs

// Called with the job's lock held, to add the job-state-* attributes to `ipp` in `group`.
extern "C" void _papplJobCopyStateNoLock(pappl_job_t *job, ipp_tag_t group, ipp_t *ipp,
                                         cups_array_t *requested) {
  static auto *original = Original<void(pappl_job_t *, ipp_tag_t, ipp_t *, cups_array_t *)>(
      __func__);
  original(job, group, ipp, requested);
  if ((papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) == 0) return;
  if (requested != nullptr && cupsArrayFind(requested, (void *)"job-state-reasons") == nullptr) {
    return;
  }
  AddReason(ipp, group, "job-state-reasons", "job-hold-until-specified");
}

// libcups's own way to set the error its callers log (PAPPL: "IPP read error (...)").
extern "C" void _cupsSetError(ipp_status_t status, const char *message, int localize);

// ---------------------------------------------------------------- requests read within bounds

namespace {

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

// PAPPL reads every request with it before any callback runs; libcups's reader recurses once per
// nested collection on the client thread's stack. This one hands the same bytes to libcups's
// ippReadIO through IppMessageBound, which refuses a message that nests too deep or runs too
// long before the reader gets to it (the client gets 400 Bad Request).
ipp_state_t ippRead(http_t *http, ipp_t *ipp) {
  if (http == nullptr || ipp == nullptr) return IPP_STATE_ERROR;
  BoundedSource source{http, {}};
  return ippReadIO(&source, ReadBounded, 1, nullptr, ipp);
}

// ---------------------------------------------------------------- who may do what

// PAPPL's one access decision lets every client of the local socket do everything, before the
// system's authentication callback is asked; here the local socket gets the same policy as every
// other client (access.h).
http_status_t _papplClientIsAuthorizedForGroup(pappl_client_t *client, bool allowRemote,
                                               const char *group, gid_t groupId) {
  static auto *original =
      Original<http_status_t(pappl_client_t *, bool, const char *, gid_t)>(__func__);
  if (qelprinter::PeerOf(client).localSocket) {
    return qelprinter::Authorize(client, qelprinter::IsAdministratorsGroup(groupId));
  }
  // Network clients: PAPPL's own path, which asks the system's authentication callback.
  return original(client, allowRemote, group, groupId);
}

// The web form's Printing Defaults and Set-Printer-Attributes both end here: the printer's own
// options are checked by the same function as a job's.
bool papplPrinterSetDriverDefaults(pappl_printer_t *printer, pappl_pr_driver_data_t *data,
                                   int count, cups_option_t *values) {
  static auto *original = Original<decltype(papplPrinterSetDriverDefaults)>(__func__);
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
  return original(printer, data, count, values);
}

// PAPPL's form token is one for every client of an address; this one is tied to the client's
// account as well (FormToken).
char *papplClientGetCSRFToken(pappl_client_t *client, char *buffer, size_t size) {
  return qelprinter::FormToken(client, buffer, size) ? buffer : nullptr;
}

// ---------------------------------------------------------------- file: devices

// PAPPL adds its own file: device when it first needs its devices; this adds qelprinter's
// (file_device.h).
void _papplDeviceAddFileScheme(void) { qelprinter::AddFileScheme(); }

}  // extern "C"
