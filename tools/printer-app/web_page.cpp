#include "web_page.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_context.h"
#include "documents.h"
#include "job_run.h"
#include "printer_model.h"

namespace qelprinter {
namespace {

constexpr std::string_view TestPageRequest = "qelprinter: the test page\n";

template <typename Function>
Function *Original(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "qelprinter: %s is missing from the libraries: %s\n", name, dlerror());
    std::abort();
  }
  return reinterpret_cast<Function *>(symbol);
}

// The job whose row the jobs page is writing: it asks for the job's completion time just
// before it formats "Aborted at TIME" or "Canceled at TIME" on the same thread.
thread_local pappl_job_t *rowJob = nullptr;

// Why a job ended as it did, in words: its message (our failures set one), else its reasons.
std::string WhyEnded(pappl_job_t *job) {
  // The message names no path of the server (ForClients, job_run.cpp).
  if (const char *message = papplJobGetMessage(job); message != nullptr && *message != '\0') {
    return message;
  }
  const pappl_jreason_t reasons = papplJobGetReasons(job);
  if (reasons & PAPPL_JREASON_JOB_CANCELED_AT_DEVICE) return "cancelled when the server stopped";
  if (reasons & PAPPL_JREASON_DOCUMENT_FORMAT_ERROR) return "the document cannot be read";
  if (reasons & PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR) return "the document cannot be printed";
  if (reasons & PAPPL_JREASON_ABORTED_BY_SYSTEM) return "stopped by the printer";
  // As IPP reports a cancelled job without reasons of its own: job-canceled-by-user.
  return papplJobGetState(job) == IPP_JSTATE_CANCELED ? "cancelled by its user" : "";
}

}  // namespace

const char *TestPageFile(pappl_printer_t *, char *buffer, size_t size) {
  const std::string pattern = App().spoolDirectory + "/test-page-XXXXXX";
  if (pattern.size() >= size) return nullptr;
  std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(buffer);
  if (fd < 0) return nullptr;
  const bool written = write(fd, TestPageRequest.data(), TestPageRequest.size()) ==
                       static_cast<ssize_t>(TestPageRequest.size());
  close(fd);
  if (!written) {
    unlink(buffer);
    return nullptr;
  }
  return buffer;
}

const char *MimeOf(const unsigned char *header, size_t size, void *) {
  if (size >= TestPageRequest.size() &&
      std::memcmp(header, TestPageRequest.data(), TestPageRequest.size()) == 0) {
    return TestPageFormat;
  }
  return nullptr;
}

bool PrintTestPage(pappl_job_t *job, pappl_device_t *device, void *) {
  return Guarded(job, [&] {
    if (papplJobIsCanceled(job)) return true;
    using OptionsPtr =
        std::unique_ptr<pappl_pr_options_t, decltype(&papplJobDeletePrintOptions)>;
    OptionsPtr options(papplJobCreatePrintOptions(job, 1, false), &papplJobDeletePrintOptions);
    if (!options) {
      Fail(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot make the job's print options");
      return false;
    }
    const qelhost::PaperSize paper{ThousandthsOfInch(options->media.size_width),
                                   ThousandthsOfInch(options->media.size_length)};
    std::unique_ptr<qelhost::PageSource> page = qelhost::MakeTestPage(paper);
    return RunJob(job, device, *options, {*page, false, std::nullopt});
  });
}

}  // namespace qelprinter

// The labels of the printer's own options, where PAPPL has no string of its own.
extern "C" const char *papplClientGetLocString(pappl_client_t *client, const char *key) {
  static auto *original = qelprinter::Original<decltype(papplClientGetLocString)>(__func__);
  const char *text = original(client, key);
  if (key == nullptr || (text != key && std::strcmp(text, key) != 0)) return text;
  const char *label = qelprinter::LabelOf(key);
  return label != nullptr ? label : text;
}

extern "C" time_t papplJobGetTimeCompleted(pappl_job_t *job) {
  static auto *original = qelprinter::Original<decltype(papplJobGetTimeCompleted)>(__func__);
  qelprinter::rowJob = job;
  return original(job);
}

// As PAPPL's own, then the reason after "Aborted at TIME" and "Canceled at TIME".
extern "C" const char *papplLocFormatString(pappl_loc_t *loc, char *buffer, size_t size,
                                            const char *key, ...) {
  if (buffer == nullptr || size < 10 || key == nullptr) {
    if (buffer != nullptr) *buffer = '\0';
    return nullptr;
  }
  va_list arguments;
  va_start(arguments, key);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buffer, size, papplLocGetString(loc, key), arguments);
#pragma GCC diagnostic pop
  va_end(arguments);
  pappl_job_t *job = qelprinter::rowJob;
  qelprinter::rowJob = nullptr;
  const std::string_view format(key);
  if (job != nullptr && (format == "Aborted at %s" || format == "Canceled at %s")) {
    const std::string why = qelprinter::WhyEnded(job);
    if (!why.empty()) {
      const size_t used = std::strlen(buffer);
      std::snprintf(buffer + used, size - used, ": %s", why.c_str());
    }
  }
  return buffer;
}
