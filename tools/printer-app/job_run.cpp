#include "job_run.h"

#include <varnel/varnel.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <optional>

#include "app_context.h"
#include "job_printer.h"
#include "printer_status.h"

namespace qelprinter {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PageSource;

// The job stream goes to the device as the printer takes it.

class DeviceSink : public varnel::JobSink {
 public:
  explicit DeviceSink(pappl_device_t *device) : device_(device) {}

 protected:
  int32_t Put(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return 0;
    return papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0 ? EIO : 0;
  }

 private:
  pappl_device_t *device_;
};

// The job's user names the job header's USERNAME on this thread for as long as the job prints.
class JobUserScope {
 public:
  explicit JobUserScope(const char *user) { varnel::SetJobUser(user != nullptr ? user : ""); }
  ~JobUserScope() { varnel::SetJobUser(""); }
  JobUserScope(const JobUserScope &) = delete;
  JobUserScope &operator=(const JobUserScope &) = delete;
};

// The job-state-reason of a failure of this kind.
pappl_jreason_t ReasonFor(FailureKind kind) {
  switch (kind) {
    case FailureKind::Input:
      return PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    case FailureKind::Module:
      return PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
    default:
      return PAPPL_JREASON_ABORTED_BY_SYSTEM;
  }
}

std::string ContentKeyword(pappl_content_t content) {
  switch (content) {
    case PAPPL_CONTENT_TEXT:
      return "text";
    case PAPPL_CONTENT_PHOTO:
      return "photo";
    case PAPPL_CONTENT_GRAPHIC:
      return "graphics";
    default:
      return "auto";
  }
}

JobRequest RequestOf(pappl_job_t *job, const pappl_pr_options_t &options) {
  JobRequest request;
  if (const char *title = papplJobGetName(job)) request.title = title;
  request.copies = options.copies;
  request.mediaWidth = options.media.size_width;
  request.mediaLength = options.media.size_length;
  request.mediaSource = options.media.source;
  request.mediaType = options.media.type;
  request.resolution = {options.printer_resolution[0], options.printer_resolution[1]};
  if (papplJobGetAttribute(job, "printer-resolution") == nullptr) {
    // Without a resolution of its own a job prints at the printer's default, and at the finest
    // resolution when it asks for high quality.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    request.resolution = options.print_quality == IPP_QUALITY_HIGH
                             ? Resolution{Resolutions.back().x, Resolutions.back().y}
                             : Resolution{data.x_default, data.y_default};
  }
  request.contentOptimize = ContentKeyword(options.print_content_optimize);
  request.draft = options.print_quality == IPP_QUALITY_DRAFT;
  // The job's own orientation only: the printer's default (portrait, for IPP/2.0 clients) would
  // keep every landscape page from turning onto the sheet.
  if (papplJobGetAttribute(job, "orientation-requested") != nullptr) {
    request.orientation = ippEnumString("orientation-requested", options.orientation_requested);
  }
  for (const auto &[bit, keyword] : {std::pair{PAPPL_SCALING_AUTO, "auto"},
                                     {PAPPL_SCALING_AUTO_FIT, "auto-fit"},
                                     {PAPPL_SCALING_FILL, "fill"},
                                     {PAPPL_SCALING_FIT, "fit"},
                                     {PAPPL_SCALING_NONE, "none"}}) {
    if (options.print_scaling == bit) request.printScaling = keyword;
  }
  request.sides = options.sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE    ? JobRequest::Sides::LongEdge
                  : options.sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE ? JobRequest::Sides::ShortEdge
                                                                      : JobRequest::Sides::OneSided;
  // The job's own values, else the printer's defaults (PAPPL's print options hold both). A
  // default at the option's plain value is left out, so that the settings file, applied first,
  // keeps its say.
  for (const VendorOption &option : VendorOptions()) {
    const std::string name(option.name);
    const char *value = cupsGetOption(name.c_str(), options.num_vendor, options.vendor);
    if (value == nullptr) continue;
    if (papplJobGetAttribute(job, name.c_str()) != nullptr || option.defaultValue != value) {
      request.vendor.emplace_back(name, value);
    }
  }
  return request;
}

// What a client may see of a message: the server's own paths (the job's spooled document, the
// state directory) are the server's business. A message about the document starts with the
// spool file's name, which is dropped (the job is its document); elsewhere the paths are named.
std::string ForClients(pappl_job_t *job, std::string message) {
  if (const char *document = papplJobGetFilename(job); document != nullptr && *document != '\0') {
    const std::string prefix = std::string(document) + ": ";
    if (message.starts_with(prefix)) message.erase(0, prefix.size());
  }
  const auto replace = [&](const char *path, std::string_view name) {
    if (path == nullptr || *path == '\0') return;
    const std::string_view from(path);
    for (size_t at = message.find(from); at != std::string::npos;
         at = message.find(from, at + name.size())) {
      message.replace(at, from.size(), name);
    }
  };
  replace(papplJobGetFilename(job), "the document");
  replace(AppOf(job).stateDirectory.c_str(), "the server's state folder");
  return message;
}

}  // namespace

void Fail(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  papplJobSetMessage(job, "%s", ForClients(job, message).c_str());
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
}

bool EndOfJob(pappl_job_t *job, const HostError &error) {
  if (error.kind() == FailureKind::Canceled || papplJobIsCanceled(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled; the job stream was ended.");
    return true;
  }
  Fail(job, ReasonFor(error.kind()), error.what());
  return false;
}

bool RunJob(pappl_job_t *job, pappl_device_t *device, const pappl_pr_options_t &options,
            const JobDocument &document) {
  AppContext &app = AppOf(job);
  qelhost::PrintSettings settings = MapJob(RequestOf(job, options), app.settingsFolder);
  if (document.ownPageSize) settings.paper.reset();
  if (const std::optional<Resolution> own = document.clientResolution) {
    const bool offered = std::any_of(Resolutions.begin(), Resolutions.end(), [&](Resolution r) {
      return r.x == own->x && r.y == own->y;
    });
    if (offered) {
      for (qelhost::Setting &s : settings.settings) {
        if (s.key == "dpi.x") s.value = std::to_string(own->x);
        if (s.key == "dpi.y") s.value = std::to_string(own->y);
      }
    }
  }
  // page-ranges: PAPPL takes one range; the page loop picks its pages.
  const int first = std::max(1, static_cast<int>(options.first_page));
  const int last = options.last_page == 0 || options.last_page > INT32_MAX
                       ? INT32_MAX
                       : static_cast<int>(options.last_page);
  if (first > 1 || last < INT32_MAX) settings.pages = {{first, last}};
  PageSource &pages = document.pages;
  // The printer's page bound, before anything of the job is written.
  const char *printerName = papplPrinterGetName(papplJobGetPrinter(job));
  const auto own = app.printerMaxPages.find(printerName != nullptr ? printerName : "");
  if (const std::optional<std::string> problem = PageBoundProblem(
          pages.PageCount(), own != app.printerMaxPages.end() ? own->second : app.maxPages)) {
    throw HostError(FailureKind::Input, *problem);
  }
  if (!document.ownPageSize) {
    papplJobSetImpressions(job, std::max(0, std::min(last, pages.PageCount()) - first + 1));
  }

  JobUserScope user(papplJobGetUsername(job));
  const auto canceled = [job] { return papplJobIsCanceled(job) != 0; };
  // A printer that answers is asked how it is before the job and after it, and heard between
  // pages; one that is out of paper, jammed or open is waited for.
  std::optional<PrinterTalk> talk;
  if (pappl_printer_t *owner = papplJobGetPrinter(job); WorthAsking(owner)) {
    talk.emplace(owner, device, job);
    talk->Ask(PrinterTalk::Moment::JobStart);
    talk->WaitWhileStopped(canceled, true);
  }
  DeviceSink sink(device);
  qelhost::JobPrinter printer(*app.module, sink, std::move(settings), "the printer", canceled);
  int printed = 0, marksOnly = 0;
  printer.SetProgress([&, job](const qelhost::PageProgress &progress) {
    if (progress.blankPad) return;
    ++printed;
    if (progress.marksOnly) ++marksOnly;
    if (!document.ownPageSize) papplJobSetImpressionsCompleted(job, 1);
    if (talk && talk->Answered()) {
      talk->Listen();
      talk->WaitWhileStopped(canceled, false);
    }
  });
  try {
    PageSource *documents[] = {&pages};
    printer.Print(documents);
  } catch (...) {
    // What was written reaches the printer, the end of a cancelled job included.
    papplDeviceFlush(device);
    throw;
  }
  papplDeviceFlush(device);
  if (talk && talk->Answered()) {
    talk->Ask(PrinterTalk::Moment::JobEnd);
    talk->WaitWhileStopped(canceled, true);
  }
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Pages printed: %d, drawn as marks only: %d.", printed,
              marksOnly);
  return true;
}

}  // namespace qelprinter
