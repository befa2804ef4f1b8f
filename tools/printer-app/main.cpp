// qelprinter: the printer as an IPP Everywhere printer on PAPPL. PAPPL's main loop gives the
// sub-commands (server, add, submit, devices, drivers, options, jobs, shutdown, ...); the server
// keeps its state, spool and settings files under one directory.
#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_error.h"
#include "access.h"
#include "app_context.h"
#include "document_filters.h"
#include "driver.h"
#include "file_device.h"
#include "job_recovery.h"
#include "pappl_mends.h"
#include "printer_model.h"
#include "request_check.h"
#include "server_stop.h"
#include "state_save.h"
#include "web_page.h"
#include "render_module.h"

namespace {

using qelprinter::App;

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

pappl_pr_driver_t Drivers[] = {
    {qelprinter::DriverName, "qelrender Monochrome Laser", nullptr, nullptr},
};

// PAPPL's loop sleeps until its next timer, up to 30 seconds, before it looks at a shutdown
// request: a timer every second lets `qelprinter shutdown` end the server at once, and
// ends its held jobs (server_stop.h).
bool Tick(pappl_system_t *system, void *) {
  qelprinter::WatchForStop(system);
  return true;
}

pappl_system_t *MakeSystem(int count, cups_option_t *options, void *) {
  qelprinter::AppContext &app = App();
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
  } catch (const qelhost::HostError &e) {
    std::fprintf(stderr, "qelprinter: %s\n", e.what());
    return nullptr;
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
  const char *adminGroup = Option(count, options, "admin-group");
  if (!qelprinter::SetAdministrators(system, adminGroup != nullptr ? adminGroup : "")) {
    papplSystemDelete(system);
    return nullptr;
  }
  if (!papplSystemAddListeners(system, loopback ? "localhost" : listen)) {
    std::fprintf(stderr, "qelprinter: cannot listen on %s port %d\n",
                 loopback ? "localhost" : listen, port);
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetPrinterDrivers(system, 1, Drivers, nullptr, nullptr, qelprinter::Driver, nullptr);
  papplSystemSetAuthCallback(system, "Basic", qelprinter::CheckRequest, nullptr);
  papplSystemSetMaxDocumentSize(system, MaxDocumentBytes);
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", qelprinter::PrintPdf,
                           nullptr);
  papplSystemAddMIMEFilter(system, "image/pwg-raster", "image/pwg-raster",
                           qelprinter::PrintRasterFile, nullptr);
  papplSystemAddMIMEFilter(system, "image/urf", "image/pwg-raster", qelprinter::PrintRasterFile,
                           nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", "image/pwg-raster",
                           qelprinter::RefuseUnknownDocument, nullptr);
  papplSystemAddMIMEFilter(system, qelprinter::TestPageFormat, "image/pwg-raster",
                           qelprinter::PrintTestPage, nullptr);
  papplSystemSetMIMECallback(system, qelprinter::MimeOf, nullptr);
  papplSystemAddTimerCallback(system, 0, 1, Tick, nullptr);
  papplSystemAddTimerCallback(system, 0, 0, qelprinter::StartWaitingJobs, nullptr);
  papplSystemSetEventCallback(system, qelprinter::OnSystemEvent, nullptr);
  papplSystemSetFooterHTML(system, "qelprinter");
  // No strings resource of our own for the web pages (web_page.h says why).

  app.stateFile = app.stateDirectory + "/qelprinter.state";
  papplSystemSetSaveCallback(system, qelprinter::SaveState, &app.stateFile);
  const std::vector<qelprinter::JobKey> interrupted =
      qelprinter::AbortInterruptedJobs(app.stateFile);
  if (!papplSystemLoadState(system, app.stateFile.c_str())) {
    papplSystemSetDNSSDName(system, "qelprinter");
    papplSystemSetLocation(system, "");
  }
  qelprinter::ExplainInterruptedJobs(system, interrupted);
  papplSystemIteratePrinters(system, qelprinter::ListSupplies, nullptr);
  return system;
}

// PAPPL prints this alone for --help: the sub-commands its main loop gives, then our options.
void Usage(void *) {
  std::puts("Usage: qelprinter SUB-COMMAND [OPTIONS] [FILENAME]");
  std::puts("");
  std::puts("Sub-commands:");
  std::puts("  server            run the server (the options below)");
  std::puts("  add -d NAME -m qelrender -v DEVICE-URI   add a printer (see devices)");
  std::puts("  modify -d NAME -v DEVICE-URI            change a printer's device");
  std::puts("  delete -d NAME    delete a printer");
  std::puts("  default -d NAME   make a printer the default one");
  std::puts("  devices           list the devices a printer can be added on");
  std::puts("  drivers           list the drivers (qelrender)");
  std::puts("  printers          list the printers");
  std::puts("  options -d NAME   list every option a job may set, the printer's own included");
  std::puts("  submit -d NAME [-o NAME=VALUE] FILE   print a file");
  std::puts("  jobs -d NAME      list the jobs; cancel -d NAME -j ID (or -a) cancels them");
  std::puts("  pause, resume -d NAME   stop and restart printing");
  std::puts("  status            the server's, a printer's or a job's state");
  std::puts("  shutdown          stop the server (held jobs stay queued for its next start)");
  std::puts("");
  std::puts("Options of the sub-commands: -d PRINTER, -j JOB-ID, -m DRIVER, -n COPIES,");
  std::puts("  -o NAME=VALUE, -u URI (another server), -v DEVICE-URI.");
  std::puts("");
  std::puts("Server options (-o NAME=VALUE with \"server\"):");
  std::puts("  state-directory=DIR   state, spool and settings/NAME.ini files (default");
  std::puts("                        $XDG_STATE_HOME/qelprinter or ~/.local/state/qelprinter)");
  std::puts("  server-port=N         the IPP and web port");
  std::puts("  listen-hostname=NAME  the address to listen on (default localhost: loopback only)");
  std::puts("  admin-group=NAME      the group whose members administer the server (default");
  std::puts("                        lpadmin, else root); root and the server's account do too");
  std::puts("  device-folder=DIR     the folder below which file: devices write (a server run");
  std::puts("                        by root has no file: devices without it)");
  std::puts("  log-file=FILE, log-level=debug|info|warn|error, module=PATH");
}

// PAPPL's `devices` browses DNS-SD without checking that it reached the daemon, and avahi's
// browser aborts the program when there is no client. So the same question PAPPL asks first
// (a client that may wait for the daemon to appear) is asked here, before PAPPL is let loose.
bool DnsSdReachable() {
  AvahiSimplePoll *poll = avahi_simple_poll_new();
  if (poll == nullptr) return false;
  int error = 0;
  AvahiClient *client =
      avahi_client_new(avahi_simple_poll_get(poll), AVAHI_CLIENT_NO_FAIL, nullptr, nullptr, &error);
  if (client != nullptr) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return client != nullptr;
}

bool ListDevice(const char *info, const char *uri, const char *id, void *verbose) {
  std::puts(uri);
  if (verbose != nullptr && info != nullptr) std::printf("    %s\n", info);
  if (verbose != nullptr && id != nullptr) std::printf("    %s\n", id);
  return false;
}

void DeviceError(const char *message, void *) { std::fprintf(stderr, "qelprinter: %s\n", message); }

// `qelprinter devices [-o verbose]` without a DNS-SD daemon: every other kind of device, in
// PAPPL's own format, and a line saying what is missing. Returns -1 for any other command line.
int DevicesWithoutDnsSd(int argc, char *argv[]) {
  if (argc < 2 || std::strcmp(argv[1], "devices") != 0) return -1;
  int count = 0;
  cups_option_t *options = nullptr;
  for (int i = 2; i < argc; i += 2) {
    if (std::strcmp(argv[i], "-o") != 0 || i + 1 >= argc) {
      cupsFreeOptions(count, options);
      return -1;
    }
    count = cupsParseOptions(argv[i + 1], count, &options);
  }
  if (DnsSdReachable()) {
    cupsFreeOptions(count, options);
    return -1;
  }
  std::fputs("qelprinter: no DNS-SD daemon: printers it would find are not listed\n", stderr);
  const char *verbose = Option(count, options, "verbose");
  papplDeviceList(static_cast<pappl_devtype_t>(PAPPL_DEVTYPE_ALL & ~PAPPL_DEVTYPE_DNS_SD),
                  ListDevice, const_cast<char *>(verbose), DeviceError, nullptr);
  cupsFreeOptions(count, options);
  return 0;
}

// `submit -o NAME=VALUE`: PAPPL's main loop encodes a value by the syntax the printer gives the
// option, so that a boolean other than true (`skip-blank-pages=maybe`) would reach the server as
// false, and no check there could see it. The printer's own options are checked here first, as
// the server checks them (a settings file, which only the server knows, is left to it).
// Returns 1 after saying what is wrong, -1 when there is nothing to refuse.
int RefuseBadOwnOptions(int argc, char *argv[]) {
  if (argc < 2 || std::strcmp(argv[1], "submit") != 0) return -1;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "-o") != 0) continue;
    int count = 0;
    cups_option_t *options = nullptr;
    count = cupsParseOptions(argv[i + 1], count, &options);
    for (int j = 0; j < count; ++j) {
      const qelprinter::VendorOption *option = qelprinter::FindVendorOption(options[j].name);
      if (option == nullptr || option->name == qelprinter::SettingsFileOption) continue;
      if (const std::optional<std::string> why =
              qelprinter::CheckVendorValue(*option, options[j].value, "")) {
        std::fprintf(stderr, "qelprinter: %s=%s: %s\n", options[j].name, options[j].value,
                     why->c_str());
        cupsFreeOptions(count, options);
        return 1;
      }
    }
    cupsFreeOptions(count, options);
  }
  return -1;
}

// After PAPPL's list of a printer's options (the standard ones), the printer's own.
void ShowOwnOptions() {
  std::puts("");
  std::puts("The printer's own options (-o NAME=VALUE, default first; docs/printer-app.md):");
  for (const qelprinter::VendorOption &option : qelprinter::VendorOptions) {
    std::string values;
    switch (option.kind) {
      case qelprinter::OptionKind::Boolean:
        values = option.defaultValue == "true" ? "true, false" : "false, true";
        break;
      case qelprinter::OptionKind::Integer:
        for (const int32_t step : qelprinter::ToneSteps) {
          values += (values.empty() ? "" : ", ") + std::to_string(step);
        }
        values = std::string(option.defaultValue) + " (one of " + values + ")";
        break;
      case qelprinter::OptionKind::Keyword:
        if (option.name == qelprinter::SettingsFileOption) {
          values = "none, or NAME of a settings/NAME.ini in the server's state directory";
        } else {
          for (const std::string_view choice : qelprinter::HalftoneChoices) {
            values += (values.empty() ? "" : ", ") + std::string(choice);
          }
        }
        break;
    }
    std::printf("  -o %s=%s\n", std::string(option.name).c_str(), values.c_str());
  }
}

}  // namespace

int main(int argc, char *argv[]) {
  if (const int status = DevicesWithoutDnsSd(argc, argv); status >= 0) return status;
  if (const int status = RefuseBadOwnOptions(argc, argv); status >= 0) return status;
  const int status = papplMainloop(argc, argv, QEL_VERSION, nullptr, 1, Drivers, nullptr,
                                   qelprinter::Driver, nullptr, nullptr, MakeSystem, Usage, nullptr);
  if (status == 0 && argc >= 2 && std::strcmp(argv[1], "options") == 0) ShowOwnOptions();
  return status;
}
