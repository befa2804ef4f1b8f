// What every part of qelprinter that PAPPL calls shares: the server's folders and the render
// module, set once by main before the server starts.
#pragma once

#include <memory>
#include <string>

#include "render_module.h"

namespace qelprinter {

struct AppContext {
  std::string stateDirectory;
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
