/*
 * Turns a spooled job's file into a page source and hands it to RunJob together with the job's
 * print options. PrintPdf and PrintRasterFile each wrap a step in Guarded; the steps report
 * trouble by throwing HostError, so that call has to stay around them. CheckDocument tries the
 * same openings ahead of printing and needs no device. A cancelled job counts as success in the
 * steps and in the check.
 */
#include "document_filters.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app_context.h"
#include "documents.h"
#include "host_error.h"
#include "job_run.h"
#include "raster_callbacks.h"
#include "raster_spool.h"
#include "web_strings.h"

namespace qelprinter {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PageSource;

using OptionsPtr = std::unique_ptr<pappl_pr_options_t, decltype(&papplJobDeletePrintOptions)>;

bool PrintPdfStep(pappl_job_t *job, pappl_device_t *device) {
  if (papplJobIsCanceled(job)) return true;
  const char *filename = papplJobGetFilename(job);
  if (filename == nullptr) throw HostError(FailureKind::Input, "the job has no document");
  // A PostScript document is converted first, which a cancel of the job stops.
  qelinputs::DocumentOptions open;
  // The callback holds only the job pointer, so it can be asked at any time while the document is
  // being opened.
  open.canceled = [job] { return papplJobIsCanceled(job); };
  const std::unique_ptr<PageSource> document = qelinputs::OpenDocument(filename, open);
  // The options need the page count, so the document is opened first. It is also declared first,
  // and so outlives the options and the RunJob call that borrows it.
  OptionsPtr options(
      papplJobCreatePrintOptions(job, static_cast<unsigned>(document->PageCount()), false),
      &papplJobDeletePrintOptions);
  if (!options) throw HostError(FailureKind::Output, "cannot make the job's print options");
  return RunJob(job, device, *options, {*document, false, std::nullopt});
}

// The raster document's file, closed when the step ends.
class DocumentFile {
 public:
  explicit DocumentFile(const char *filename)
      : fd_(filename != nullptr ? open(filename, O_RDONLY | O_CLOEXEC) : -1) {
    // Throwing here leaves the object unconstructed, so the destructor never closes a descriptor
    // of -1.
    if (fd_ < 0) {
      throw HostError(FailureKind::Input,
                      std::string("cannot open the document: ") + std::strerror(errno));
    }
  }
  ~DocumentFile() { close(fd_); }
  DocumentFile(const DocumentFile &) = delete;
  DocumentFile &operator=(const DocumentFile &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool PrintRasterFileStep(pappl_job_t *job, pappl_device_t *device) {
  if (papplJobIsCanceled(job)) return true;
  // Declared before the spool, so the descriptor is closed only after the spool is gone.
  const DocumentFile file(papplJobGetFilename(job));
  // The page count is still unknown here, hence 0; the impressions are set once the stream has
  // been read.
  OptionsPtr options(papplJobCreatePrintOptions(job, 0, false), &papplJobDeletePrintOptions);
  if (!options) throw HostError(FailureKind::Output, "cannot make the job's print options");
  qelraster::RasterSpool spool(AppOf(job).spoolDirectory,
                               papplJobGetName(job) ? papplJobGetName(job) : "",
                               ClientRasterPolicy());
  spool.ReadStream(file.fd(), [job] { return papplJobIsCanceled(job); });
  if (spool.PageCount() == 0) throw HostError(FailureKind::Input, "the document has no raster pages");
  papplJobSetImpressions(job, spool.PageCount());
  return RunJob(job, device, *options, {spool, true, ClientResolution(job, spool)});
}

}  // namespace

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  return Guarded(job, [&] { return PrintPdfStep(job, device); });
}

bool PrintRasterFile(pappl_job_t *job, pappl_device_t *device, void *) {
  return Guarded(job, [&] { return PrintRasterFileStep(job, device); });
}

// False stops the job, with its reason already set. For example, image/urf gets as far as the
// trial opening, while PostScript with Ghostscript present returns true untried.
bool CheckDocument(pappl_job_t *job, void *data) {
  const char *format = papplJobGetFormat(job);
  if (format == nullptr) return true;
  if (std::strcmp(format, "application/octet-stream") == 0) {
    // The refusal uses neither device nor data, so null serves for both.
    return RefuseUnknownDocument(job, nullptr, nullptr);
  }
  // Without a filter PAPPL would open the device and abort the job with no reason.
  if (std::strcmp(format, "application/postscript") == 0 && !AppFrom(data).postscript) {
    Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
         "PostScript is printed through Ghostscript (gs), which was not installed when the "
         "server started (Debian: apt install ghostscript, then start the server again)");
    return false;
  }
  const bool pdf = std::strcmp(format, "application/pdf") == 0;
  if (!pdf && std::strcmp(format, "image/pwg-raster") != 0 && std::strcmp(format, "image/urf") != 0) {
    return true;
  }
  return Guarded(job, [&] {
    if (papplJobIsCanceled(job)) return true;
    const char *filename = papplJobGetFilename(job);
    if (filename == nullptr) throw HostError(FailureKind::Input, "the job has no document");
    if (pdf) {
      // The opened document is dropped at once; only an exception matters here.
      qelinputs::OpenDocument(filename);
    } else {
      // Proves only that the file opens: a raster without pages passes here and fails in
      // PrintRasterFileStep.
      const DocumentFile file(filename);
    }
    return true;
  });
}

bool RefuseUnknownDocument(pappl_job_t *job, pappl_device_t *, void *) {
  Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, std::string(UnknownDocumentMessage));
  return false;
}

}  // namespace qelprinter
