// qelprinter: the printer as an IPP Everywhere printer on PAPPL. PAPPL's main loop gives the
// sub-commands (server, add, submit, devices, drivers, options, jobs, shutdown, ...); the server
// keeps its state, spool and settings files under one directory.
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_error.h"
#include "access.h"
#include "app_context.h"
#include "document_filters.h"
#include "driver.h"
#include "file_device.h"
#include "preview_page.h"
#include "printer_icons.h"
#include "printer_model.h"
#include "request_check.h"
#include "server_stop.h"
#include "state_save.h"
#include "submit_options.h"
#include "system_paper.h"
#include "web_page.h"
#include "render_module.h"
#include "help_source.h"
#include "help_text.h"
#include "postscript.h"

namespace {

using qelprinter::AppContext;
using qelprinter::AppFrom;

const char *Option(int count, cups_option_t *options, const char *name) {
  return cupsGetOption(name, static_cast<int>(count), options);
}

bool MakeFolder(const std::string &path) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "qelprinter: %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

// A folder of the server's own: made with mode 0700, or one that exists used only when it is a
// folder (no link) of the server's account that no other user may write to. Another user who may
// write there could replace the state file, the spool's documents or the settings files.
bool MakePrivateFolder(const std::string &path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "qelprinter: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "qelprinter: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    std::fprintf(stderr, "qelprinter: %s: not a folder; not used\n", path.c_str());
    return false;
  }
  if (info.st_uid != geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::fprintf(stderr,
                 "qelprinter: %s: other users may write to it (owner uid %u, mode %04o); not "
                 "used\n",
                 path.c_str(), static_cast<unsigned>(info.st_uid),
                 static_cast<unsigned>(info.st_mode & 07777));
    return false;
  }
  return true;
}

// -o state-directory=DIR, else $XDG_STATE_HOME/qelprinter, else ~/.local/state/qelprinter.
std::string StateDirectory(int count, cups_option_t *options) {
  if (const char *dir = Option(count, options, "state-directory")) return dir;
  if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    return std::string(xdg) + "/qelprinter";
  }
  const char *home = std::getenv("HOME");
  const std::string base = std::string(home != nullptr ? home : "/tmp") + "/.local";
  MakeFolder(base);
  MakeFolder(base + "/state");
  return base + "/state/qelprinter";
}

// -o module=PATH, else the module beside the engine in the library directory (installed), or
// beside the program (the build tree).
std::string ModulePath(int count, cups_option_t *options) {
  if (const char *path = Option(count, options, "module")) return path;
  return qelhost::RenderModule::DefaultPath();
}

pappl_loglevel_t LogLevel(const char *name) {
  if (name == nullptr) return PAPPL_LOGLEVEL_INFO;
  const std::string level(name);
  if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
  if (level == "warn") return PAPPL_LOGLEVEL_WARN;
  if (level == "error") return PAPPL_LOGLEVEL_ERROR;
  return PAPPL_LOGLEVEL_INFO;
}

// The most a document may take in the spool, as written there (a gzip-encoded one inflated):
// docs/bounds.md.
constexpr size_t MaxDocumentBytes = size_t{256} << 20;
// The most connections one account (or, unknown, one address) may have open at once, so that no
// one client takes every connection the server has: docs/bounds.md.
constexpr int MaxConnectionsPerClient = 32;
// The most jobs one user may have on a printer that wait for their documents (Create-Job).
constexpr int MaxJobsWithoutDocuments = 16;

pappl_pr_driver_t Drivers[] = {
    {qelprinter::DriverName, "qelrender Monochrome Laser", nullptr, nullptr},
};

// PAPPL's loop sleeps until its next timer, up to 30 seconds, before it looks at a shutdown
// request: a timer every second lets `qelprinter shutdown` end the server at once, and
// ends its held jobs (server_stop.h); it also ends a printer's identify-printer-requested.
bool Tick(pappl_system_t *system, void *data) {
  qelprinter::WatchForStop(AppFrom(data), system);
  qelprinter::EndIdentifyingPrinters(AppFrom(data), system);
  qelprinter::TendPreviews(system, AppFrom(data));
  return true;
}

// The system's events: a new job is made on the thread of the request that sends it, and a job
// takes its printer on the thread that opens the printer's device next. Called with the
// printer's and the job's locks held: only lock-free accessors here.
void OnEvent(pappl_system_t *, pappl_printer_t *printer, pappl_job_t *job, pappl_event_t event,
             void *data) {
  if (printer == nullptr || job == nullptr) return;
  if (event == PAPPL_EVENT_JOB_CREATED) qelprinter::RememberSender(AppFrom(data), job);
  if (event == PAPPL_EVENT_JOB_STATE_CHANGED && papplJobGetState(job) == IPP_JSTATE_PROCESSING) {
    qelprinter::StartingJob(papplJobGetID(job));
  }
}

// DATA is the server's AppContext, which every callback gets.
pappl_system_t *MakeSystem(int count, cups_option_t *options, void *data) {
  AppContext &app = AppFrom(data);
  // Before PAPPL first uses a device, so that this file: device takes the place of its own.
  qelprinter::AddFileScheme();
  app.stateDirectory = StateDirectory(count, options);
  app.spoolDirectory = app.stateDirectory + "/spool";
  app.settingsFolder = app.stateDirectory + "/settings";
  for (const std::string &dir : {app.stateDirectory, app.spoolDirectory, app.settingsFolder}) {
    if (!MakePrivateFolder(dir)) return nullptr;
  }
  if (const char *folder = Option(count, options, "device-folder")) {
    struct stat info {};
    if (folder[0] != '/' || lstat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
      std::fprintf(stderr, "qelprinter: device-folder=%s: not the absolute path of a folder\n",
                   folder);
      return nullptr;
    }
    qelprinter::SetDeviceFolder(folder);
  }
  try {
    app.module = std::make_unique<qelhost::RenderModule>(ModulePath(count, options));
  } catch (const qelbase::HostError &e) {
    std::fprintf(stderr, "qelprinter: %s\n", e.what());
    return nullptr;
  }

  // The page bounds of jobs: max-pages for every printer, max-pages.PRINTER for one.
  for (int i = 0; i < count; ++i) {
    const std::string_view name = options[i].name;
    if (name != "max-pages" && !name.starts_with("max-pages.")) continue;
    const std::optional<int> pages = qelprinter::ParsePageBound(options[i].value);
    if (!pages || (name != "max-pages" && name.size() == std::string_view("max-pages.").size())) {
      std::fprintf(stderr, "qelprinter: %s=%s: not a page count (0 for none)\n", options[i].name,
                   options[i].value);
      return nullptr;
    }
    if (name == "max-pages") {
      app.maxPages = *pages;
    } else {
      app.printerMaxPages[std::string(name.substr(std::string_view("max-pages.").size()))] = *pages;
    }
  }

  const char *portText = Option(count, options, "server-port");
  const int port = portText != nullptr ? std::atoi(portText) : 0;
  const char *listen = Option(count, options, "listen-hostname");
  const bool loopback = listen == nullptr || std::strcmp(listen, "localhost") == 0;
  const std::string logFile = Option(count, options, "log-file") != nullptr
                                  ? Option(count, options, "log-file")
                                  : app.stateDirectory + "/qelprinter.log";
  auto soptions = static_cast<pappl_soptions_t>(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG);
  // On the loopback address alone there is no one to encrypt for.
  if (loopback) soptions = static_cast<pappl_soptions_t>(soptions | PAPPL_SOPTIONS_NO_TLS);
  pappl_system_t *system = papplSystemCreate(
      soptions, "qelprinter", port, "_print,_universal", app.spoolDirectory.c_str(),
      logFile.c_str(), LogLevel(Option(count, options, "log-level")), nullptr, false);
  if (system == nullptr) return nullptr;
  const qelprinter::DefaultMedia media = qelprinter::ChooseDefaultMedia(qelbase::FindSystemPaper());
  app.defaultMedia = media.pwgName;
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Default media of new printers: %s, %s.",
           media.pwgName.c_str(), media.reason.c_str());
  const char *adminGroup = Option(count, options, "admin-group");
  if (!qelprinter::SetAdministrators(app, system, adminGroup != nullptr ? adminGroup : "")) {
    papplSystemDelete(system);
    return nullptr;
  }
  errno = 0;
  if (!papplSystemAddListeners(system, loopback ? "localhost" : listen)) {
    // Every address asked for or none: a client of the one left out would reach whatever
    // holds the port there.
    std::fprintf(stderr, "qelprinter: cannot listen on %s port %d: %s\n",
                 loopback ? "localhost" : listen, port,
                 errno != 0 ? std::strerror(errno) : "no such address");
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetPrinterDrivers(system, 1, Drivers, nullptr, nullptr, qelprinter::Driver, &app);
  papplSystemSetAuthCallback(system, "Basic", qelprinter::CheckRequest, &app);
  papplSystemSetIPPReadCallback(system, qelprinter::ReadRequest, nullptr);
  papplSystemSetCSRFCallback(system, qelprinter::FormToken, nullptr);
  papplSystemSetMaxDocumentSize(system, MaxDocumentBytes);
  papplSystemSetMaxClientsPerKey(system, MaxConnectionsPerClient, qelprinter::ClientKey, nullptr);
  papplSystemSetMaxIncomingJobs(system, MaxJobsWithoutDocuments);
  papplSystemSetJobCheckCallback(system, qelprinter::CheckDocument, &app);
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", qelprinter::PrintPdf,
                           nullptr);
  // PostScript goes through Ghostscript's PDF (postscript.h), offered only when gs is there.
  app.postscript = !qelinputs::GhostscriptPath().empty();
  if (app.postscript) {
    papplSystemAddMIMEFilter(system, "application/postscript", "image/pwg-raster",
                             qelprinter::PrintPdf, nullptr);
  }
  papplSystemAddMIMEFilter(system, "image/pwg-raster", "image/pwg-raster",
                           qelprinter::PrintRasterFile, nullptr);
  papplSystemAddMIMEFilter(system, "image/urf", "image/pwg-raster", qelprinter::PrintRasterFile,
                           nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", "image/pwg-raster",
                           qelprinter::RefuseUnknownDocument, nullptr);
  papplSystemAddMIMEFilter(system, qelprinter::TestPageFormat, "image/pwg-raster",
                           qelprinter::PrintTestPage, nullptr);
  papplSystemSetMIMECallback(system, qelprinter::MimeOf, nullptr);
  papplSystemAddTimerCallback(system, 0, 1, Tick, &app);
  papplSystemSetEventCallback(system, OnEvent, &app);
  papplSystemSetFooterHTML(system, "qelprinter");
  // Ours in the place of PAPPL's stock icon, which it adds only where none is.
  papplSystemAddResourceData(system, "/favicon.png", "image/png", qelprinter::Icons[1].data,
                             qelprinter::Icons[1].size);
  papplSystemAddResourceData(system, "/navicon.png", "image/png", qelprinter::Icons[0].data,
                             qelprinter::Icons[0].size);
  qelprinter::AddStrings(system);

  app.stateFile = app.stateDirectory + "/qelprinter.state";
  papplSystemSetSaveCallback(system, qelprinter::SaveState, &app.stateFile);
  if (!papplSystemLoadState(system, app.stateFile.c_str())) {
    papplSystemSetDNSSDName(system, "qelprinter");
    papplSystemSetLocation(system, "");
  }
  papplSystemIteratePrinters(system, qelprinter::ListSupplies, nullptr);
  // Job previews: a server that cannot keep them prints all the same.
  try {
    std::string why;
    app.previews = qelprinter::PreviewStore::Open(app.stateDirectory + "/previews", {}, why);
    if (!app.previews) papplLog(system, PAPPL_LOGLEVEL_ERROR, "No job previews: %s", why.c_str());
  } catch (const std::exception &e) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "No job previews: %s", e.what());
  }
  qelprinter::AddPreviewPages(system, app);
  qelprinter::TendPreviews(system, app, true);
  return system;
}

// PAPPL prints this alone for --help: the help source, which the manual page is made from too.
// (The source is checked when the manual page is made, so it parses; a callback of PAPPL's
// throws nothing all the same.)
void Usage(void *) {
  try {
    std::fputs(qelhelp::FormatHelp(qelhelp::ParseHelp(HelpSource)).c_str(), stdout);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qelprinter: %s\n", e.what());
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  AppContext app;
  papplMainloopSetOptionsCallback(qelprinter::CheckSubmitOptions, nullptr);
  return papplMainloop(argc, argv, QEL_VERSION, nullptr, 1, Drivers, nullptr, qelprinter::Driver,
                       nullptr, nullptr, MakeSystem, Usage, &app);
}
