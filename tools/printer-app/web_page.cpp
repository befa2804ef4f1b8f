/*
 * Supplies the words of the web page in the listed languages and the pieces behind the Print Test
 * Page button. AddStrings parses the built-in catalogues once, then builds and registers one
 * resource a language. The test page travels through the spool as a short marker text:
 * TestPageFile writes it, MimeOf knows it by its first bytes, and PrintTestPage draws the page
 * itself without reading the file.
 */
#include "web_page.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context.h"
#include "documents.h"
#include "job_run.h"
#include "printer_model.h"
#include "web_strings.h"

namespace qelprinter {
namespace {

constexpr std::string_view TestPageRequest = "qelprinter: the test page\n";

// The languages PAPPL has strings of its own for; ours are translated into those the PPD has
// (web_strings.h), the others get the English words but for PAPPL's own of IPP keywords.
constexpr const char *Languages[] = {"de", "en", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

}  // namespace

void AddStrings(pappl_system_t *system) {
  const std::vector<WebString> words = WebStrings();
  // PAPPL keeps pointers to the texts, which live as long as the process.
  static std::list<std::string> resources;
  std::map<std::string_view, std::vector<Catalogue>> catalogues;
  for (const Translation &translation : Translations()) {
    // The application's catalogue goes in first, so its translation wins where both have one:
    // StringsResource takes the first hit. One that fails to parse is logged and left out, and the
    // other still serves.
    for (const std::string_view text : {translation.appCatalogue, translation.ppdCatalogue}) {
      std::string error;
      if (std::optional<Catalogue> catalogue = ParseCatalogue(text, &error)) {
        catalogues[translation.language].push_back(std::move(*catalogue));
      } else {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "The %.*s strings: %s",
                 static_cast<int>(translation.language.size()), translation.language.data(),
                 error.c_str());
      }
    }
  }
  for (const char *language : Languages) {
    std::vector<const Catalogue *> search;
    if (const auto found = catalogues.find(language); found != catalogues.end()) {
      for (const Catalogue &catalogue : found->second) search.push_back(&catalogue);
    }
    std::vector<WebString> ours = words;
    // An empty search also means that every catalogue of the language failed to parse.
    if (search.empty() && std::strcmp(language, "en") != 0) {
      std::erase_if(ours, [](const WebString &word) { return word.ippKeyword; });
    }
    // A list never moves its elements, so the c_str() given to PAPPL stays valid as later
    // languages are added; a growing vector could move a short string's characters.
    const std::string &strings = resources.emplace_back(StringsResource(ours, search));
    const std::string path = std::string("/qelprinter-") + language + ".strings";
    papplSystemAddStringsData(system, path.c_str(), language, strings.c_str());
  }
}

const char *TestPageFile(pappl_printer_t *printer, char *buffer, size_t size) {
  const std::string pattern = AppOf(printer).spoolDirectory + "/test-page-XXXXXX";
  // A length equal to size is refused too: the copy needs one byte more for the final NUL.
  if (pattern.size() >= size) return nullptr;
  std::memcpy(buffer, pattern.c_str(), pattern.size() + 1);
  // mkstemp replaces the X's in buffer, so the caller gets the name of the file really made.
  const int fd = mkstemp(buffer);
  if (fd < 0) return nullptr;
  // A short write counts as a failure, since MimeOf would not recognise part of the marker.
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
    // A job cancelled before it starts has nothing to print, which is no failure.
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
