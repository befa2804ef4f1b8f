#include "web_page.h"

#include <stdlib.h>
#include <unistd.h>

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

// The languages PAPPL has strings of its own for: the labels are the same in each.
constexpr const char *Languages[] = {"de", "en", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

// Why a job ended as it did, beside "Aborted at TIME" and "Canceled at TIME" on the jobs page
// when the job has no message of its own (our failures set one, which names no path of the
// server: ForClients, job_run.cpp). As IPP reports a cancelled job without reasons of its own:
// job-canceled-by-user.
constexpr const char *ReasonStrings =
    "\"job-state-reasons.job-canceled-at-device\" = \"cancelled when the server stopped\";\n"
    "\"job-state-reasons.document-format-error\" = \"the document cannot be read\";\n"
    "\"job-state-reasons.document-unprintable-error\" = \"the document cannot be printed\";\n"
    "\"job-state-reasons.aborted-by-system\" = \"stopped by the printer\";\n"
    "\"job-state-reasons.job-canceled-by-user\" = \"cancelled by its user\";\n";

}  // namespace

void AddStrings(pappl_system_t *system) {
  // PAPPL keeps a pointer to the text, which lives as long as the process.
  static const std::string strings = OptionStrings() + ReasonStrings;
  for (const char *language : Languages) {
    const std::string path = std::string("/qelprinter-") + language + ".strings";
    papplSystemAddStringsData(system, path.c_str(), language, strings.c_str());
  }
}

const char *TestPageFile(pappl_printer_t *printer, char *buffer, size_t size) {
  const std::string pattern = AppOf(printer).spoolDirectory + "/test-page-XXXXXX";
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
    const qelbase::PaperSize paper{ThousandthsOfInch(options->media.size_width),
                                   ThousandthsOfInch(options->media.size_length)};
    std::unique_ptr<qelbase::PageSource> page = qelinputs::MakeTestPage(paper);
    return RunJob(job, device, *options, {*page, false, std::nullopt});
  });
}

}  // namespace qelprinter
