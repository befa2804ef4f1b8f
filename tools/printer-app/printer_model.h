// What qelprinter offers to IPP clients, in one place: the paper sizes, media sources and
// types, resolutions and the printer's own options (vendor attributes), and how a job's IPP
// values become the settings of the shared page loop. Nothing here knows PAPPL, so that the
// mapping and the value checks can be tested on their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job_printer.h"
#include "setting_table.h"
#include "system_paper.h"
#include "qelrender/qelrender.h"

namespace qelprinter {

struct MediaSize {
  std::string_view pwgName;  // the IPP/PWG self-describing media name
  int32_t width;             // portrait, thousandths of an inch
  int32_t length;
};
// The module's paper table (PaperTable, printed by name) then the catalogue's extra sizes
// (printed as CUSTOM).
std::vector<MediaSize> MediaSizes();
// Custom sizes: what the printer can feed.
std::string CustomMinName();  // custom_min_3x5in
std::string CustomMaxName();  // custom_max_8.5x14in

// A new printer's default media (and the paper of its trays): the system's paper where it is one
// of MediaSizes() (its size's PWG name, by pwgMediaForSize), else Letter; `reason` says why, for
// the server's log ("the system paper a4 (PAPERSIZE)", "since the system names no paper"). A
// printer of the state file keeps the default it was saved with.
struct DefaultMedia {
  std::string pwgName;
  std::string reason;
};
DefaultMedia ChooseDefaultMedia(const std::optional<qelbase::SystemPaper> &system);

struct MediaSource {
  std::string_view keyword;  // media-source
  int16_t code;              // the module's source code, from the interface's MediaSourceMap
};
constexpr std::array<MediaSource, 7> MediaSources = {{
    {"auto", QelMediaSourceCode("AUTO")},
    {"tray-1", QelMediaSourceCode("TRAY1")},
    {"tray-2", QelMediaSourceCode("TRAY2")},
    {"tray-3", QelMediaSourceCode("TRAY3")},
    {"tray-4", QelMediaSourceCode("TRAY4")},
    {"tray-5", QelMediaSourceCode("TRAY5")},
    {"manual", QelMediaSourceCode("MANUALFEED")},
}};

struct MediaType {
  std::string_view keyword;     // media-type
  std::string_view driverName;  // a row of MediaTypeMap
};
constexpr std::array<MediaType, 9> MediaTypes = {{
    {"stationery", "Plain"},
    {"transparency", "Transparency"},
    {"cardstock", "Thick"},
    {"envelope", "Envelope"},
    {"stationery-heavyweight", "Thick1"},
    {"stationery-extra-heavyweight", "Thick2"},
    {"stationery-lightweight", "Thin"},
    {"stationery-plain-or-recycled", "PlainAndRecycle"},
    {"stationery-recycled", "Recycle"},
}};

struct Resolution {
  int32_t x;
  int32_t y;
};
constexpr std::array<Resolution, 2> Resolutions = {{{600, 600}, {1200, 600}}};

// The printer's own options, each an IPP job attribute NAME with NAME-default and NAME-supported:
// a view of the IPP column of the host's settings table (setting_table.h), then the settings
// file.
enum class OptionKind { Boolean, Keyword, Integer };
struct VendorOption {
  std::string_view name;  // the IPP attribute
  OptionKind kind;
  std::string_view settingKey;  // the module's key; empty for the settings file
  std::string_view defaultValue;
  std::string_view label;  // what the web page calls it
  std::span<const qelhost::OfferedChoice> keywords = {};  // Keyword: keyword, label, value
  std::span<const int32_t> steps = {};                    // Integer: the values it takes
};
constexpr std::string_view SettingsFileOption = "settings-file";
// Toner save and the manual duplex are standard attributes that every client sends:
// print-quality=draft and sides (MapJob).
std::span<const VendorOption> VendorOptions();

const VendorOption *FindVendorOption(std::string_view name);

// The settings files a printer offers: "none" and the stem of every NAME.ini in the folder whose
// stem is an IPP keyword (lower-case letters, digits, '-', '_', '.'), sorted. Clients choose a
// file by that keyword and never name a path.
std::vector<std::string> SettingsFileChoices(const std::string &folder);

// The keywords an option takes (empty for booleans and integers); settings files from `folder`.
std::vector<std::string> KeywordChoices(const VendorOption &option, const std::string &folder);

// Whether `value` (true/false, a decimal integer, a keyword, as IPP writes them as text) is one
// of the option's values; the reason when it is not.
std::optional<std::string> CheckVendorValue(const VendorOption &option, std::string_view value,
                                            const std::string &settingsFolder);

// The job as the printer application received it, in IPP terms.
struct JobRequest {
  std::string title;
  int32_t copies = 1;
  int32_t mediaWidth = 0;  // hundredths of a millimetre, portrait
  int32_t mediaLength = 0;
  std::string mediaSource;  // media-source keyword
  std::string mediaType;    // media-type keyword
  Resolution resolution{600, 600};
  std::string contentOptimize;                              // print-content-optimize keyword
  // orientation-requested as the job gives it (portrait, landscape, reverse-landscape,
  // reverse-portrait, none), empty when it gives none; print-scaling's keyword (auto, auto-fit,
  // fill, fit, none).
  std::string orientation;
  std::string printScaling;
  // sides other than one-sided: the manual duplex, its backs turned for the short edge
  enum class Sides { OneSided, LongEdge, ShortEdge } sides = Sides::OneSided;
  bool draft = false;     // print-quality=draft: toner save
  // NAME=value: the job's own, and the printer's defaults other than the plain values
  std::vector<std::pair<std::string, std::string>> vendor;
};

// A page bound of the server's options: a decimal count from 0 (no bound) to 1,000,000,000;
// nullopt for anything else.
std::optional<int> ParsePageBound(std::string_view text);

// Why a document of `pages` pages is refused where jobs may have at most `bound` (0: none), or
// nullopt.
std::optional<std::string> PageBoundProblem(int pages, int bound);

// The page loop's settings for the job. Throws HostError (Usage) naming the attribute and the
// value for anything the printer does not offer.
qelhost::PrintSettings MapJob(const JobRequest &job, const std::string &settingsFolder);

// Hundredths of a millimetre to thousandths of an inch, rounded to nearest.
int32_t ThousandthsOfInch(int32_t hundredthsOfMm);

}  // namespace qelprinter
