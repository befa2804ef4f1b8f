/*
 * Carries options given in lp's manner (-o KEY=VALUE) over into qelprint's PrintSettings.
 * ApplyHostOption looks the key up in Mapped, whose functions set the paper, pages, copies and
 * placement directly or store a module setting through SetModuleSetting. Failing that, it looks in
 * Elsewhere, where a key earns only a warning naming what to use instead. A bad value of a mapped
 * key throws a Usage HostError, from Refuse or from the parsers of command_line.h.
 */
#include "lp_options.h"

#include <algorithm>
#include <array>
#include <utility>

#include "command_line.h"
#include "host_error.h"

namespace qelprint {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;
using qelhost::PrintSettings;

[[noreturn]] void Refuse(std::string_view key, std::string_view value, std::string_view allowed) {
  throw HostError(FailureKind::Usage, "-o " + std::string(key) + "=" + std::string(value) +
                                          ": " + std::string(allowed));
}

// Keeps one entry a key, so a later option overrides an earlier one in place instead of adding a
// second. A key left unnamed keeps its value: sides=one-sided after sides=two-sided-short-edge
// turns manualduplex off but leaves duplexMode.
void SetModuleSetting(PrintSettings &settings, std::string key, std::string value) {
  auto &list = settings.settings;
  const auto same = std::find_if(list.begin(), list.end(),
                                 [&](const qelhost::Setting &s) { return s.key == key; });
  if (same != list.end()) {
    same->value = std::move(value);
  } else {
    list.push_back({std::move(key), std::move(value)});
  }
}

// A paper as lp names it: a name qelprint knows ("A4", "Letter"), or a self-describing name
// ("iso_a4_210x297mm", "na_letter_8.5x11in"), whose size is its last part.
qelbase::PaperSize LpPaper(std::string_view value) {
  // Two underscores mark a self-describing name, found by the first and the last being at
  // different places. In "iso_a4_210x297mm" they are at 3 and 6, so "210x297mm" is parsed, giving
  // 8268 by 11693 thousandths of an inch. The size counts and the name before it is not checked.
  // With one underscore or none the whole value goes to ParsePaper.
  if (const size_t underscore = value.rfind('_');
      underscore != std::string_view::npos && value.find('_') != underscore) {
    return ParsePaper(value.substr(underscore + 1));
  }
  return ParsePaper(value);
}

struct LpOption {
  std::string_view name;
  // A plain function pointer, which a lambda converts to only when it captures nothing; so all an
  // entry needs comes in as arguments.
  void (*apply)(std::string_view key, std::string_view value, PrintSettings &settings,
                std::vector<std::string> &warnings);
};

// The names are compared exactly, letter case included, and each should stand in only one of the
// two tables, as this one is searched first and would hide an entry in Elsewhere.
constexpr LpOption Mapped[] = {
    {"media",
     [](std::string_view, std::string_view value, PrintSettings &s, std::vector<std::string> &) {
       s.paper = LpPaper(value);
     }},
    {"default-paper",
     [](std::string_view, std::string_view value, PrintSettings &s, std::vector<std::string> &) {
       s.defaultPaper = LpPaper(value);
     }},
    {"sides",
     [](std::string_view key, std::string_view value, PrintSettings &s,
        std::vector<std::string> &) {
       // Two-sided is the manual duplex, bound as the CUPS filter binds its Duplex choices.
       if (value == "one-sided") {
         SetModuleSetting(s, "manualduplex", "FALSE");
       } else if (value == "two-sided-long-edge" || value == "two-sided-short-edge") {
         // The two settings go together: one turns manual duplex on, the other says how the backs
         // are turned. Setting the mode each time keeps an earlier choice of edge from lingering.
         SetModuleSetting(s, "manualduplex", "TRUE");
         SetModuleSetting(s, "duplexMode", value == "two-sided-short-edge"
                                               ? "QEL_DUPLEX_MODE_ROTATED"
                                               : "QEL_DUPLEX_MODE_NORMAL");
       } else {
         Refuse(key, value,
                "use one-sided, or two-sided-long-edge or two-sided-short-edge (manual duplex, "
                "the backs turned for the short edge)");
       }
     }},
    {"page-ranges",
     [](std::string_view, std::string_view value, PrintSettings &s, std::vector<std::string> &) {
       // Replaces the ranges set before instead of adding to them.
       s.pages = ParsePageRanges(value);
     }},
    {"copies",
     [](std::string_view, std::string_view value, PrintSettings &s, std::vector<std::string> &) {
       s.copies = ParseCount(value, "copy count", 1, 999);
     }},
    {"print-quality",
     [](std::string_view key, std::string_view value, PrintSettings &s,
        std::vector<std::string> &) {
       // As the printer application: draft saves toner, high prints at 1200 x 600 dpi.
       if (value == "3" || value == "draft") {
         SetModuleSetting(s, "tonersave", "TRUE");
       } else if (value == "5" || value == "high") {
         // Both directions are set, so that the pair is one ParseResolution would also accept,
         // whatever was set before.
         SetModuleSetting(s, "dpi.x", "1200");
         // The rows stay at 600 dpi; only the dots across are doubled.
         SetModuleSetting(s, "dpi.y", "600");
       } else if (value != "4" && value != "normal") {
         Refuse(key, value, "use 3 (draft: toner save), 4 (normal) or 5 (high: 1200x600 dpi)");
       }
     }},
    {"orientation-requested",
     [](std::string_view key, std::string_view value, PrintSettings &s,
        std::vector<std::string> &) {
       if (value == "3" || value == "portrait") {
         s.placement.orientation = qelbase::Orientation::Portrait;
       } else if (value == "4" || value == "landscape") {
         s.placement.orientation = qelbase::Orientation::Landscape;
       } else {
         Refuse(key, value, "use 3 (portrait: never turned) or 4 (landscape: turned a quarter)");
       }
     }},
    {"fit-to-page",
     [](std::string_view key, std::string_view value, PrintSettings &s,
        std::vector<std::string> &) {
       // Borrows the rules of tonersave, a true-or-false setting, to read the value, so both take
       // the same spellings; toner saving itself is not touched. The key must exist in the
       // settings table, as the result of the lookup is dereferenced at once.
       const std::optional<std::string> on =
           qelhost::NormalizeSettingValue(*qelhost::FindSettingKey("tonersave"), value);
       // Refuse does not return, so the code below can rely on a value being there.
       if (!on) Refuse(key, value, "use true or false");
       // Pages larger than the paper are scaled down to it; at their own size otherwise.
       s.placement.fit = *on == "TRUE" ? qelbase::Fit::Auto : qelbase::Fit::None;
     }},
};

// lp's names that mean nothing here by that name, and what does it instead.
constexpr std::pair<std::string_view, std::string_view> Elsewhere[] = {
    {"landscape", "--orientation landscape (or -o orientation-requested=4)"},
    {"portrait", "--orientation portrait (or -o orientation-requested=3)"},
    {"fitplot", "--fit auto (or -o fit-to-page=true)"},
    {"fit-to-page-fill", "--fit fill"},
    {"print-scaling", "--fit auto, none or fill"},
    {"scaling", "--fit auto, none or fill"},
    {"number-up", "nothing: the printer prints one page a side"},
    {"printer-resolution", "-r 600 or -r 1200x600"},
    {"Resolution", "-r 600 or -r 1200x600"},
    {"media-source", "--source"},
    {"InputSlot", "--source"},
    {"media-type", "--media-type"},
    {"MediaType", "--media-type"},
    {"PageSize", "--paper (or -o media=NAME)"},
    {"Duplex", "-o sides=two-sided-long-edge or two-sided-short-edge (manual duplex)"},
    {"print-content-optimize", "--content text, graphics or photo"},
    {"print-color-mode", "nothing: the printer prints black only, colours as gray"},
    {"collate", "nothing: the copies of each page follow one another (-n)"},
    {"job-sheets", "nothing: no banner pages"},
    {"outputorder", "nothing: pages print in order (manual duplex orders its own)"},
    {"page-set", "--pages, or manual duplex for both sides"},
    {"mirror", "nothing"},
    {"natural-scaling", "--fit"},
};

}  // namespace

// True means the key is dealt with, either applied or answered with a warning. False means that
// neither table has it and that settings and warnings are unchanged, so the caller can try the key
// elsewhere or refuse it.
bool ApplyHostOption(std::string_view key, std::string_view value, PrintSettings &settings,
                     std::vector<std::string> &warnings) {
  for (const LpOption &option : Mapped) {
    if (option.name == key) {
      option.apply(key, value, settings, warnings);
      return true;
    }
  }
  for (const auto &[name, instead] : Elsewhere) {
    if (name == key) {
      // The value is not looked at: number-up=2 and number-up=1 get the same warning, and the
      // settings stay as they were.
      warnings.push_back("-o " + std::string(key) + " is lp's; here it is " +
                         std::string(instead) + ", and it is left out");
      return true;
    }
  }
  return false;
}

}  // namespace qelprint
