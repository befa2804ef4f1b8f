// The system's paper, the default sheet of images and of pages of no named size: libpaper's
// (PAPERSIZE, else the file PAPERCONF names, else /etc/papersize), else the locale's LC_PAPER
// (a locale other than C or POSIX), else none, and the page rules' own choice (Letter for images).
#pragma once

#include <optional>
#include <string>

#include "page_source.h"

namespace qelprint {

struct SystemPaper {
  std::string name;  // as the system names it: "a4", "210x297mm"
  std::string from;  // where it was found, for messages: "PAPERSIZE", "/etc/papersize", "LC_PAPER"
  std::optional<qelbase::PaperSize> size;  // none when the name is no paper libpaper knows
};

std::optional<SystemPaper> FindSystemPaper();

}  // namespace qelprint
