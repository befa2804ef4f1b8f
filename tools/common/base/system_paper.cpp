/*
 * Finds the paper the system is set up for and reports its name, where the setting was found and,
 * if known, its size. Windows builds ask nothing and report none. Elsewhere libpaper is asked
 * first and the locale's measures serve as the fallback; both sizes go through one conversion from
 * points.
 */
#include "system_paper.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#include <paper.h>
#endif

namespace qelbase {
namespace {

#ifndef _WIN32
// A point is 1/72 in, and the result is rounded to nearest: 612 points give 8500, and 210 mm,
// about 595.28 points, gives 8268.
int32_t Thousandths(double points) { return static_cast<int32_t>(std::lround(points * 1000 / 72)); }

// libpaper: PAPERSIZE, else the file PAPERCONF names, else /etc/papersize.
std::optional<SystemPaper> FromLibpaper() {
  paperinit();
  std::unique_ptr<char, decltype(&std::free)> name(systempapername(), &std::free);
  std::optional<SystemPaper> found;
  if (name != nullptr && *name != '\0') {
    // The environment is read here only to label the source; the name itself came from
    // systempapername.
    const char *variable = std::getenv("PAPERSIZE");
    const char *file = std::getenv("PAPERCONF");
    found = SystemPaper{name.get(),
                        variable != nullptr && *variable != '\0' ? "PAPERSIZE"
                        : file != nullptr && *file != '\0'       ? file
                                                                 : "/etc/papersize",
                        std::nullopt};
    if (const struct paper *info = paperinfo(name.get())) {
      found->size = PaperSize{Thousandths(paperpswidth(info)),
                              Thousandths(paperpsheight(info))};
    }
  }
  paperdone();
  return found;
}

// The locale's paper, in millimetres (glibc's LC_PAPER), unless the locale is C or POSIX, whose
// paper says nothing of the place.
std::optional<SystemPaper> FromLocale() {
  locale_t locale = newlocale(LC_PAPER_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return std::nullopt;
  std::optional<SystemPaper> found;
  const std::string name = nl_langinfo_l(_NL_LOCALE_NAME(LC_PAPER), locale);
  if (name != "C" && name != "POSIX" && !name.starts_with("C.")) {
    // These items are numbers in the pointer's place.
    const auto millimetres = [&](nl_item item) {
      return static_cast<int>(reinterpret_cast<intptr_t>(nl_langinfo_l(item, locale)));
    };
    const int width = millimetres(_NL_PAPER_WIDTH), height = millimetres(_NL_PAPER_HEIGHT);
    if (width > 0 && height > 0) {
      found = SystemPaper{std::to_string(width) + "x" + std::to_string(height) + "mm",
                          "LC_PAPER (" + name + ")",
                          PaperSize{Thousandths(width * 72 / 25.4),
                                    Thousandths(height * 72 / 25.4)}};
    }
  }
  // `name` and the measures are copies by now, so nothing in `found` depends on the locale being
  // freed.
  freelocale(locale);
  return found;
}
#endif

}  // namespace

std::optional<SystemPaper> FindSystemPaper() {
#ifdef _WIN32
  return std::nullopt;
#else
  // A name without a known size also ends the search: the locale is not asked then.
  if (auto paper = FromLibpaper()) return paper;
  return FromLocale();
#endif
}

}  // namespace qelbase
