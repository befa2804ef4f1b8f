// The system's paper: libpaper's (PAPERSIZE, else the file PAPERCONF names, else
// /etc/papersize), else the locale's LC_PAPER (a locale other than C or POSIX), else none. It is
// qelprint's sheet of images and of pages of no named size (else the page rules' own choice,
// Letter for images) and the default media of a new printer of the printer application (else
// Letter).
#pragma once

#include <optional>
#include <string>

#include "page_source.h"

namespace qelbase {

struct SystemPaper {
  std::string name;  // as the system names it: "a4", "210x297mm"
  std::string from;  // where it was found, for messages: "PAPERSIZE", "/etc/papersize", "LC_PAPER"
  std::optional<PaperSize> size;  // none when the name is no paper libpaper knows
};

// libpaper keeps its reading in globals: one call at a time.
std::optional<SystemPaper> FindSystemPaper();

}  // namespace qelbase
