// rastertoqel: the CUPS filter of the qelrender driver. It reads the print server's raster
// (from the named file or standard input), prints it through the render module and writes the
// printer's job stream to standard output.
//
//   rastertoqel job-id user title copies options [file]
//
// Messages follow the print server's conventions on standard error: "PAGE: n copies" for
// every page, "INFO:" for progress, "ERROR:" for the reason of a failure. Exit status 0 when
// the job stream is complete or the job was cancelled, 1 on any failure. SIGTERM, the
// server's cancel, stops the job at the next band and still ends the job stream, so that the
// printer is never left inside a job.
#include "cups_options.h"
#include "host_error.h"
#include "job_printer.h"
#include "progress_pace.h"
#include "ppd_file.h"
#include "raster_spool.h"
#include "render_module.h"

#include <varnel/varnel.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The one place a failure or a cancel becomes the filter's end: the print server's log line and
// the exit status. A cancelled job ends well (its stream is closed); any failure ends the job with
// the filter's error, so that the server does not report it completed.
int EndOfJob(const qelbase::HostError &error) {
  if (error.kind() == qelbase::FailureKind::Canceled) {
    std::fputs("INFO: Job canceled; the job stream was ended.\n", stderr);
    return 0;
  }
  std::fprintf(stderr, "ERROR: %s\n", error.what());
  return 1;
}

// Set by the signal handler, read by the page loop and the thread that reads the raster.
std::atomic<bool> canceled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnTerminate(int) { canceled.store(true); }

void InstallSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  // A printer connection that goes away shows as a failed write, not as a silent death.
  std::signal(SIGPIPE, SIG_IGN);
}

// The spool's folder: TMPDIR, which the print server gives every job its own, else /tmp.
std::string SpoolDirectory() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

const char *ColourName(qelraster::RasterColour colour) {
  switch (colour) {
    case qelraster::RasterColour::Rgb: return "RGB";
    case qelraster::RasterColour::White: return "gray";
    case qelraster::RasterColour::Black: return "black";
  }
  return "?";
}

// The longest document name that the module's settings field keeps.
constexpr std::size_t DocumentNameLength = 259;
constexpr const char *DefaultModelName = "qelrender Mono Laser";

int Print(int argc, char **argv) {
  const qelcups::OptionList given = qelcups::ParseOptionString(argv[5]);
  qelcups::OptionList defaults;
  std::string modelName = DefaultModelName;
  if (const char *ppdPath = std::getenv("PPD"); ppdPath != nullptr && *ppdPath != '\0') {
    qelcups::PpdFile ppd(ppdPath);
    ppd.CheckChoices(given);
    defaults = ppd.Defaults();
    modelName = ppd.ModelName();
  }
  const qelcups::JobOptions options = qelcups::ResolveJobOptions(given, defaults);

  int input = STDIN_FILENO;
  if (argc == 7) {
    input = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      throw qelbase::HostError(qelbase::FailureKind::Input,
                               std::string(argv[6]) + ": " + std::strerror(errno));
    }
  }
  // Closed after the spool, whose reading behind the job stops before it is gone.
  const std::unique_ptr<int, void (*)(int *)> closeInput(
      input != STDIN_FILENO ? &input : nullptr, [](int *fd) { close(*fd); });
  const qelbase::CancelCheck stop = [] { return canceled.load(); };
  // The print server renders the raster for the PPD's imageable area, at a resolution the PPD
  // offers, and each page header names its media: the raster is printed dot for dot where it lies.
  qelraster::RasterPolicy policy;
  policy.atImageableArea = true;
  policy.headerMedia = true;
  policy.jobCopies = std::atoi(argv[4]);
  if (policy.jobCopies > qelbase::MaxCopies) {
    throw qelbase::HostError(qelbase::FailureKind::Usage,
                             std::to_string(policy.jobCopies) + " copies; the printer makes 1 to " +
                                 std::to_string(qelbase::MaxCopies));
  }
  // The raster is read behind the job, and each page printed once it has arrived whole; a job
  // that needs its page count first (manual duplex) waits for the whole stream (JobPrinter).
  qelraster::RasterSpool document(SpoolDirectory(),
                                  qelcups::PrintableLine(argv[3], DocumentNameLength), policy);
#if defined(F_SETPIPE_SZ)
  // A raster page is tens of megabytes: a pipe of 1 MiB instead of 64 KiB wakes the reader and
  // the print server's renderer a sixteenth as often. A pipe that cannot grow stays as it is.
  (void)fcntl(input, F_SETPIPE_SZ, 1 << 20);
#endif
  document.ReadBehind(input, stop);
  if (!document.Arrived(0)) {
    std::fputs("ERROR: No pages found in the raster stream.\n", stderr);
    return 1;
  }

  // The module settles its resolution (and its halftone screens) at the start of the
  // document, from the first page's; every page brings its own paper, media and copies.
  const qelraster::RasterPage &first = document.Page(0);
  qelhost::PrintSettings settings;
  settings.modelName = modelName;
  settings.settings.push_back({"dpi.x", std::to_string(first.dpiX)});
  settings.settings.push_back({"dpi.y", std::to_string(first.dpiY)});
  for (const auto &[key, value] : options.settings) settings.settings.push_back({key, value});
  // For the blank back that pads manual duplex.
  settings.source = first.media->source;
  settings.mediaType = first.media->mediaType;
  settings.copies = first.media->copies;
  settings.content = static_cast<qelhost::Content>(options.objectFlags);
  settings.backsTurned = options.backsTurned;

  // The job's owner, as the print server names it, is the USERNAME of the job header; the
  // module makes it safe for its PJL line.
  varnel::SetJobUser(argv[2]);
  qelhost::RenderModule module(qelhost::RenderModule::DefaultPath());
  std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToFd(STDOUT_FILENO);
  qelhost::JobPrinter printer(module, *sink, settings, "the printer connection", stop);
  printer.SetWarning([](const std::string &warning) {
    std::fprintf(stderr, "WARNING: %s\n", warning.c_str());
  });
  // The print server counts every PAGE: line; the INFO: line is only shown, so it is paced.
  qelhost::ProgressPace pace;
  printer.SetProgress([&](const qelhost::PageProgress &progress) {
    const int32_t copies =
        progress.blankPad ? settings.copies : document.Page(progress.page).media->copies;
    std::fprintf(stderr, "PAGE: %d %d\n", progress.sheetSide, copies);
    if (!progress.blankPad) {
      // The raster the print server rendered, for its log: the PPD's ColorModel decides it.
      const qelraster::RasterPage &page = document.Page(progress.page);
      std::fprintf(stderr, "DEBUG: page %d: %ux%u pixels of 8-bit %s raster at %dx%d dpi\n",
                   progress.page + 1, page.width, page.height, ColourName(page.colour),
                   page.dpiX, page.dpiY);
    }
    if (pace.Due()) std::fprintf(stderr, "INFO: Printed page %d\n", progress.sheetSide);
  });
  qelbase::PageSource *documents[] = {&document};
  std::fputs("INFO: Starting the job\n", stderr);
  printer.Print(documents);
  std::fputs("INFO: Ready to print.\n", stderr);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 6 || argc > 7) {
    std::fputs("Usage: rastertoqel job-id user title copies options [file]\n", stderr);
    return 1;
  }
  InstallSignals();
  try {
    return Print(argc, argv);
  } catch (const qelbase::HostError &e) {
    return EndOfJob(e);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    return 1;
  }
}
