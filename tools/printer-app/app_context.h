// What every part of qelprinter that PAPPL calls shares: the server's folders, the render module
// and what the server learns while it runs. main makes one and hands it to PAPPL: every system
// callback gets it as its data, and the driver puts it in each printer's driver data
// (`extension`), where the callbacks PAPPL gives a printer or a job alone find it (AppOf).
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "job_preview.h"
#include "printer_status.h"
#include "render_module.h"

namespace qelprinter {

// The pages a job's document may have where the server is not told otherwise: a shared
// printer is not held by one job for hours (a page takes a few tenths of a second to print
// through the module, 10,000 pages about an hour). `-o max-pages=N` sets it for every printer,
// `-o max-pages.PRINTER=N` for one; 0 is no bound.
inline constexpr int DefaultMaxPages = 10000;

struct AppContext {
  std::string stateDirectory;
  int maxPages = DefaultMaxPages;
  std::map<std::string, int> printerMaxPages;  // by printer name
  std::string settingsFolder;  // NAME.ini files offered as the settings-file option
  std::string spoolDirectory;
  std::string stateFile;  // PAPPL's saved state: printers, their defaults and jobs
  std::unique_ptr<qelhost::RenderModule> module;
  // A new printer's default media and the paper of its trays: the system's paper, once read as
  // the server starts (printer_model.h's ChooseDefaultMedia).
  std::string defaultMedia = "na_letter_8.5x11in";
  gid_t administrators = 0;  // the administrators' group (access.h)
  bool postscript = false;   // Ghostscript was there when the server started: PostScript offered
  bool stopping = false;     // the server is stopping (server_stop.h; its timer's alone)

  // The account that sent each job of this run (access.h): printer id and job id to the account.
  std::mutex sendersMutex;
  std::map<std::pair<int, int>, uid_t> senders;

  // When each printer was asked to identify itself (driver.h): printer id to the time.
  std::mutex identifyMutex;
  std::map<int, time_t> identifying;

  // What each printer last reported of itself (printer_status.h): printer id to its report.
  std::mutex reportsMutex;
  std::map<int, PrinterReport> reports;

  // The printers whose Jobs section links to the previews (preview_page.h; the main loop's
  // alone), and the pictures of what each ended job printed (job_preview.h), none when the store
  // could not be opened.
  std::set<int> previewLinks;
  std::unique_ptr<PreviewStore> previews;
};

// The context of the server a printer, or a job's printer, belongs to.
AppContext &AppOf(pappl_printer_t *printer);
AppContext &AppOf(pappl_job_t *job);

// The context a system callback was given as its data.
inline AppContext &AppFrom(void *data) { return *static_cast<AppContext *>(data); }

inline constexpr const char *DriverName = "qelrender";

}  // namespace qelprinter
