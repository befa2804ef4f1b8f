/*
 * Serves two web resources about ended jobs, an HTML list and single page pictures, and keeps the
 * preview store in step with the jobs the printers still hold. A request goes through Guarded to
 * ServePreviews or ServePicture, which parse the query, ask MayActOnJob and read from
 * app.previews. The list is written while PAPPL iterates printers and jobs, one PageContext
 * carrying client, filter and outcome through the C callbacks. TendPreviews gathers a Listing the
 * same way and hands it to the store. Without a store the list is empty, pictures are not found
 * and tending does nothing.
 */
#include "preview_page.h"

#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "access.h"
#include "job_preview.h"

namespace qelprinter {
namespace {

constexpr const char *PagePath = "/previews";
constexpr const char *PicturePath = "/previews/page.png";

// The numbers a request names: printer=P&job=J[&page=N], each a plain positive number; any
// other word, or a number named twice, makes none.
struct Wanted {
  // Zero stands for a number the request left out. The list reads it as "no filter"; the picture
  // handler refuses it.
  int printer = 0, job = 0, page = 0;
};

// No query at all gives three zeros, which is the full list; a malformed one gives nullopt, which
// both handlers answer with 400. "printer=2&job=7" gives printer 2, job 7, page 0, while
// "job=7&job=8" fails at the second pair because the field is already set.
std::optional<Wanted> ParseWanted(const char *options) {
  Wanted wanted;
  if (options == nullptr || *options == '\0') return wanted;
  std::string_view rest(options);
  while (!rest.empty()) {
    // Without a further ampersand find returns npos, which min turns into the end of the text. For
    // "printer=2&job=7" end is 9 and "job=7" remains; for that last pair end equals the size, and
    // the min in remove_prefix keeps it from stepping one past the end.
    const size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = pair.substr(0, equals), text = pair.substr(equals + 1);
    int *field = name == "printer" ? &wanted.printer
                 : name == "job"   ? &wanted.job
                 : name == "page"  ? &wanted.page
                                   : nullptr;
    const std::optional<int> number = ParseId(text);
    // The null test must come first: an unknown name has no field to read.
    if (field == nullptr || *field != 0 || !number) return std::nullopt;
    *field = *number;
  }
  return wanted;
}

// IPP numbers its job states so that canceled (7), aborted (8) and completed (9) come last, so one
// comparison covers the ended ones.
bool Ended(pappl_job_t *job) { return papplJobGetState(job) >= IPP_JSTATE_CANCELED; }

// Meant for jobs that passed Ended: a running job's state would fall to the default and read as
// completed.
const char *StateWord(ipp_jstate_t state) {
  switch (state) {
    case IPP_JSTATE_CANCELED:
      return "Canceled";
    case IPP_JSTATE_ABORTED:
      return "Aborted";
    default:
      return "Completed";
  }
}

// Paper size in inches, from its dots: across at the page's resolution, down at 600 dpi.
std::string PaperText(const PreviewPage &page) {
  // 5100 dots at 600 dpi by 6600 lines give "8.50 x 11.00 in, 600 x 600 dpi" after the paper's
  // name. A page without a resolution shows a width of 0.00 instead of dividing by zero, and a
  // very long paper name is cut at the buffer's end.
  char text[96];
  std::snprintf(text, sizeof text, "%s, %.2f x %.2f in, %ld x 600 dpi", page.paper.c_str(),
                page.resolution > 0 ? static_cast<double>(page.widthDots) / static_cast<double>(page.resolution) : 0.0,
                static_cast<double>(page.lengthDots) / 600.0, page.resolution);
  return text;
}

// Lives on ServePreviews's stack; the iterators call back before they return, so the callbacks may
// hold its address.
struct PageContext {
  pappl_client_t *client;
  AppContext *app;
  Peer peer;
  Wanted wanted;
  int shown = 0;
  bool failed = false;  // a job's preview could not be shown
};

// Nothing is written until every test has passed and the preview is found, so a job that is
// filtered out, still running, not the client's to see or without a preview leaves no trace and is
// not counted in shown.
void ShowJobPreview(pappl_job_t *job, PageContext &context) {
  AppContext &app = *context.app;
  pappl_client_t *client = context.client;
  const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
  const int jobId = papplJobGetID(job);
  if (context.wanted.job != 0 && context.wanted.job != jobId) return;
  if (!Ended(job) || !MayActOnJob(app, context.peer, job)) return;
  // Job numbers count separately for each printer, so it takes both numbers to name a preview.
  const std::optional<Preview> preview = app.previews->Find({printerId, jobId});
  if (!preview) return;
  ++context.shown;
  const char *name = papplJobGetName(job), *user = papplJobGetUsername(job);
  // papplClientHTMLPrintf escapes the strings it fills in, so a job name with a "<" in it shows as
  // text. The format itself goes out as it stands, which is why its ampersands are already written
  // as entities.
  papplClientHTMLPrintf(client,
                        "          <h2 class=\"title\" id=\"job-%d-%d\"><a href=\"%s?printer=%d&amp;"
                        "job=%d\">%s, job %d</a>: %s</h2>\n"
                        "          <p>%s, by %s.",
                        printerId, jobId, PagePath, printerId, jobId,
                        papplPrinterGetName(papplJobGetPrinter(job)), jobId,
                        name != nullptr ? name : "untitled", StateWord(papplJobGetState(job)),
                        user != nullptr ? user : "unknown");
  // The total is put together from both parts: 20 pages kept and 5 not shown read "The first 20
  // pages of 25".
  if (preview->pagesNotShown > 0) {
    papplClientHTMLPrintf(client, " The first %d pages of %d are shown.",
                          static_cast<int>(preview->pages.size()),
                          static_cast<int>(preview->pages.size()) + preview->pagesNotShown);
  }
  if (preview->incomplete) {
    papplClientHTMLPuts(client, " The pages shown are those the printer got in full.");
  }
  papplClientHTMLPuts(client, "</p>\n          <div class=\"previews\">\n");
  for (const PreviewPage &page : preview->pages) {
    // The picture is the page at 75 dpi, shown at half that and whole when followed; a page
    // without one is an empty frame of its size.
    const long width =
        page.resolution > 0 ? page.widthDots * 600 / page.resolution / PreviewScale / 2 : 0;
    // The length is already in 600 dpi dots, where the width had to be converted first: 10200 dots
    // at 1200 dpi become 5100, as many as the same paper has at 600 dpi. Pictures of different
    // resolutions so keep their proportions.
    const long height = page.lengthDots / PreviewScale / 2;
    papplClientHTMLPrintf(client,
                          "            <figure style=\"display: inline-block; vertical-align: top; "
                          "width: %ldpx; margin: 0 1.5em 1em 0;\">\n",
                          width);
    if (page.pictureBytes > 0) {
      papplClientHTMLPrintf(client,
                            "              <a href=\"%s?printer=%d&amp;job=%d&amp;page=%d\">"
                            "<img src=\"%s?printer=%d&amp;job=%d&amp;page=%d\" alt=\"Page %d\" "
                            "style=\"width: %ldpx; border: 1px solid #888;\"></a>\n",
                            PicturePath, printerId, jobId, page.number, PicturePath, printerId,
                            jobId, page.number, page.number, width);
    } else {
      papplClientHTMLPrintf(client,
                            "              <div style=\"width: %ldpx; height: %ldpx; border: 1px "
                            "dashed #888;\"></div>\n",
                            width, height);
    }
    std::string what = "skipped as blank";
    if (!page.blank) {
      what = std::to_string(page.blackDots) + " black dots";
      if (page.pictureBytes == 0) what += ", no picture kept";
    }
    papplClientHTMLPrintf(client,
                          "              <figcaption>Page %d: %s, %s</figcaption>\n"
                          "            </figure>\n",
                          page.number, PaperText(page).c_str(), what.c_str());
  }
  papplClientHTMLPuts(client, "          </div>\n");
}

// PAPPL's iterators are C and hold their locks while they call: nothing may unwind through them.
void ShowJob(pappl_job_t *job, void *data) {
  auto &context = *static_cast<PageContext *>(data);
  try {
    ShowJobPreview(job, context);
  } catch (const std::exception &) {
    // The iteration goes on with the next job; ServePreviews tells of the failure below the list.
    context.failed = true;
  }
}

void ShowPrinter(pappl_printer_t *printer, void *data) {
  auto &context = *static_cast<PageContext *>(data);
  if (context.wanted.printer != 0 && context.wanted.printer != papplPrinterGetID(printer)) return;
  // Starts at the first job (PAPPL counts from 1), with no limit on their number.
  papplPrinterIterateAllJobs(printer, ShowJob, &context, 1, 0);
}

bool ServePreviews(pappl_client_t *client, AppContext &app) {
  const std::optional<Wanted> wanted = ParseWanted(papplClientGetOptions(client));
  // The list has no view of a single page, so a page number is refused here rather than ignored.
  if (!wanted || wanted->page != 0) {
    return papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
  }
  // From here on the status is sent: a job that fails while the list is written can be reported in
  // the page's text alone, which is what context.failed is for.
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, "Job previews", 0);
  papplClientHTMLPuts(client,
                      "    <div class=\"content\">\n"
                      "      <div class=\"row\">\n"
                      "        <div class=\"col-12\">\n"
                      "          <h1 class=\"title\">Job previews</h1>\n"
                      "          <p>What the printer got: the pages of each ended job as its "
                      "stream drew them.</p>\n");
  PageContext context{client, &app, PeerOf(client), *wanted};
  if (app.previews) papplSystemIteratePrinters(papplClientGetSystem(client), ShowPrinter, &context);
  // Failure is asked first, so that a list left empty by errors does not claim there are no
  // previews.
  if (context.failed) {
    papplClientHTMLPuts(client, "          <p>Some previews could not be shown.</p>\n");
  } else if (context.shown == 0) {
    papplClientHTMLPuts(client, "          <p>No previews of jobs you may see.</p>\n");
  }
  papplClientHTMLPuts(client,
                      "        </div>\n"
                      "      </div>\n"
                      "    </div>\n");
  papplClientHTMLFooter(client);
  return true;
}

// Needs all three numbers. The job is looked up before MayActOnJob, which needs it, and the
// picture is fetched after that, so a refused client costs no picture read.
bool ServePicture(pappl_client_t *client, AppContext &app) {
  const std::optional<Wanted> wanted = ParseWanted(papplClientGetOptions(client));
  if (!wanted || wanted->printer == 0 || wanted->job == 0 || wanted->page == 0) {
    return papplClientRespond(client, HTTP_STATUS_BAD_REQUEST, nullptr, nullptr, 0, 0);
  }
  pappl_printer_t *printer =
      papplSystemFindPrinter(papplClientGetSystem(client), nullptr, wanted->printer, nullptr);
  pappl_job_t *job = printer != nullptr ? papplPrinterFindJob(printer, wanted->job) : nullptr;
  if (job == nullptr || !app.previews) {
    return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  }
  if (!MayActOnJob(app, PeerOf(client), job)) {
    return papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, nullptr, 0, 0);
  }
  const std::optional<std::vector<uint8_t>> png =
      app.previews->Picture({wanted->printer, wanted->job}, wanted->page);
  if (!png) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  // The length is announced ahead of the body, so it must be exactly the number of bytes written
  // below.
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, png->size())) {
    return false;
  }
  return httpWrite2(papplClientGetHTTP(client), reinterpret_cast<const char *>(png->data()),
                    png->size()) == static_cast<ssize_t>(png->size());
}

// PAPPL's client threads must never see an exception: a page that cannot be made is a server
// error.
template <bool (*Serve)(pappl_client_t *, AppContext &)>
bool Guarded(pappl_client_t *client, void *data) {
  // The handler is a template argument, so each instance is a plain function that fits PAPPL's
  // callback type and the data pointer stays free for the AppContext.
  try {
    return Serve(client, *static_cast<AppContext *>(data));
  } catch (const std::exception &e) {
    papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Previews: %s", e.what());
    return papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
  }
}

void LinkPrinter(pappl_printer_t *printer, void *data) {
  AppContext &app = *static_cast<AppContext *>(data);
  const int id = papplPrinterGetID(printer);
  try {
    // The path is made before the id is recorded: if making it throws, the printer stays unmarked
    // and is tried again. Once recorded, the id keeps later turns from adding the link a second
    // time.
    const std::string path = std::string(PagePath) + "?printer=" + std::to_string(id);
    if (!app.previewLinks.insert(id).second) return;
    papplPrinterAddLink(printer, "Previews", path.c_str(), PAPPL_LOPTIONS_JOB);
  } catch (const std::exception &) {
    // The next turn links it.
  }
}

// The jobs each printer keeps, as PAPPL lists them; a list that could not be made whole is
// not used.
struct Listing {
  std::map<int, PreviewStore::KnownJobs> printers;
  // Points at the map entry being filled; std::map does not move its entries as others are added.
  PreviewStore::KnownJobs *printer = nullptr;
  bool failed = false;
};

void KnownJob(pappl_job_t *job, void *data) {
  auto &listing = *static_cast<Listing *>(data);
  try {
    listing.printer->jobs.insert(papplJobGetID(job));
  } catch (const std::exception &) {
    listing.failed = true;
  }
}

void KnownPrinter(pappl_printer_t *printer, void *data) {
  auto &listing = *static_cast<Listing *>(data);
  try {
    // The entry is made even for a printer without jobs, so the store is told that this printer
    // keeps none.
    listing.printer = &listing.printers[papplPrinterGetID(printer)];
  } catch (const std::exception &) {
    listing.failed = true;
    return;
  }
  // The next id first: a job made while the jobs are listed is at or past it.
  listing.printer->nextJob = papplPrinterGetNextJobID(printer);
  papplPrinterIterateAllJobs(printer, KnownJob, &listing, 1, 0);
}

}  // namespace

// PAPPL keeps the address of app for later requests, so app must outlive the system.
void AddPreviewPages(pappl_system_t *system, AppContext &app) {
  papplSystemAddResourceCallback(system, PagePath, "text/html", Guarded<ServePreviews>, &app);
  papplSystemAddResourceCallback(system, PicturePath, "image/png", Guarded<ServePicture>, &app);
  papplSystemAddLink(system, "Previews", PagePath, PAPPL_LOPTIONS_NAVIGATION);
}

void TendPreviews(pappl_system_t *system, AppContext &app, bool starting) try {
  if (!app.previews) return;
  papplSystemIteratePrinters(system, LinkPrinter, &app);
  Listing known;
  papplSystemIteratePrinters(system, KnownPrinter, &known);
  // Before the server runs no job is under way: a preview of any job not listed is a leftover.
  if (starting) {
    // With jobs 3 and 5 listed and 9 as the next id, a preview of job 9 would count as new and be
    // spared; with the largest int as the next id it counts as dropped.
    for (auto &[printer, jobs] : known.printers) jobs.nextJob = std::numeric_limits<int>::max();
  }
  // In a list cut short by an exception the missing jobs would look dropped, and their previews
  // would go. The messages are taken after Keep, so one it leaves is logged in the same turn.
  if (!known.failed) app.previews->Keep(known.printers);
  for (const std::string &message : app.previews->TakeMessages()) {
    papplLog(system, PAPPL_LOGLEVEL_WARN, "Preview: %s", message.c_str());
  }
} catch (const std::exception &e) {
  // Called from PAPPL's main loop: the next turn tries again.
  papplLog(system, PAPPL_LOGLEVEL_ERROR, "Previews: %s", e.what());
}

}  // namespace qelprinter
