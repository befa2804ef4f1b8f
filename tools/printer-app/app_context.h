// What every part of qelprinter that PAPPL calls shares: the server's folders and the render
// module, set once by main before the server starts.
#pragma once

#include <map>
#include <memory>
#include <string>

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
};

inline AppContext &App() {
  static AppContext context;
  return context;
}

inline constexpr const char *DriverName = "qelrender";

}  // namespace qelprinter
