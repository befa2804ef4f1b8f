#include "pappl_mends.h"

#include "driver.h"
#include "file_device.h"

#include <avahi-client/lookup.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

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
