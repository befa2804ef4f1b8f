/*
 * Describes what the printer offers and turns a job's request into print settings. The media
 * sizes, the vendor options and their choices come from tables held elsewhere, joined or reshaped
 * here into the names that clients see. MapJob runs the other way: it checks each requested value,
 * takes the client's name back to the module's value, and throws a usage error at the first one
 * the printer cannot honour. The option checks, the page bound and the unit conversions are
 * functions of their own and report a problem by return value instead of throwing. Vendor options
 * are built once and shared, while the settings folder is read afresh each time its choices are
 * needed.
 */
#include "printer_model.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "host_error.h"
#include "paper_catalogue.h"

namespace qelprinter {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;

// The module's paper table (PaperTable), each row by the self-describing name of its size.
struct PaperName {
  std::string_view pwgName;
  std::string_view pjlName;
};
// Joined to PaperTable by pjlName, compared character for character, so the space in "JIS B6" and
// the underscore in "16K_197x273" count. A row whose pjlName matches nothing there is silently
// left out of MediaSizes.
constexpr std::array<PaperName, 11> ModulePaperNames = {{
    {"na_letter_8.5x11in", "LETTER"},
    {"iso_a4_210x297mm", "A4"},
    {"iso_a5_148x210mm", "A5"},
    {"iso_a6_105x148mm", "A6"},
    {"jis_b5_182x257mm", "JISB5"},
    {"jis_b6_128x182mm", "JIS B6"},
    {"na_invoice_5.5x8.5in", "INVOICE"},
    {"om_16k_195x270mm", "16K"},
    {"roc_16k_7.75x10.75in", "16K_197x273"},
    {"om_16k_184x260mm", "16K_184x260"},
    {"na_executive_7.25x10.5in", "EXECUTIVE"},
}};
// Compares only the number of rows; a misspelt name still compiles.
static_assert(ModulePaperNames.size() == std::size(PaperTable), "a name for every module paper");

// Inches with up to three decimals, without trailing zeros: 8500 -> "8.5".
std::string Inches(int32_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  int32_t fraction = thousandths % 1000;
  if (fraction != 0) {
    // Adding 1000 keeps the leading zeros that to_string would drop: 8050 has fraction 50, "1050"
    // becomes "050", then "05", giving "8.05".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// Lower-case letters, digits, '-', '_' and '.', starting with a letter or digit. Empty text,
// capitals, spaces, slashes and a leading dot all fail.
bool IsKeyword(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= '0' && text[0] <= '9'))) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
  });
}

// The whole text must be one number in range: from_chars takes no leading blank or '+', and the
// end check turns away "12x".
std::optional<int32_t> ParseInteger(std::string_view text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Builds messages such as "copies=1000: the printer makes 1 to 999 copies". Since it never
// returns, callers may use an iterator right after refusing the end one.
[[noreturn]] void Refuse(std::string_view attribute, std::string_view value, std::string why) {
  throw HostError(FailureKind::Usage,
                  std::string(attribute) + "=" + std::string(value) + ": " + why);
}

}  // namespace

// The module's papers come first, in the order of ModulePaperNames, then the extra ones.
std::vector<MediaSize> MediaSizes() {
  std::vector<MediaSize> sizes;
  for (const PaperName &name : ModulePaperNames) {
    for (const QelPaper &paper : PaperTable) {
      if (name.pjlName == paper.pjlName) {
        sizes.push_back({name.pwgName, paper.shortEdge, paper.longEdge});
      }
    }
  }
  for (const qelbase::CataloguePaper &paper : qelbase::ExtraPapers) {
    sizes.push_back({paper.pwgName, paper.width, paper.length});
  }
  return sizes;
}

std::string CustomMinName() {
  return "custom_min_" + Inches(qelbase::MinPaperWidth) + "x" + Inches(qelbase::MinPaperLength) +
         "in";
}

std::string CustomMaxName() {
  return "custom_max_" + Inches(qelbase::MaxPaperWidth) + "x" + Inches(qelbase::MaxPaperLength) +
         "in";
}

// Falls back to letter in three cases: no system paper, a name without a size, or a size the
// printer does not offer. The reason is worded to follow a statement of the choice.
DefaultMedia ChooseDefaultMedia(const std::optional<qelbase::SystemPaper> &system) {
  const std::string letter = "na_letter_8.5x11in";
  if (!system) return {letter, "since the system names no paper"};
  // PAPPL's log escapes quotes and apostrophes: the reason has none.
  const std::string named = "the system paper " + system->name + " (" + system->from + ")";
  if (!system->size) return {letter, "since " + named + " is no paper libpaper knows"};
  // PWG sizes are in hundredths of a millimetre.
  const auto hundredthsOfMm = [](int32_t thousandths) {
    // A thousandth of an inch is 2.54 hundredths of a millimetre; adding 500 rounds to nearest.
    // Letter's 8500 gives 21590, which is 215.9 mm. The 64-bit product cannot overflow.
    return static_cast<int>((int64_t{thousandths} * 2540 + 500) / 1000);
  };
  const pwg_media_t *media = pwgMediaForSize(hundredthsOfMm(system->size->width),
                                              hundredthsOfMm(system->size->length));
  if (media != nullptr && media->pwg != nullptr) {
    // CUPS knows many more sizes than this printer, so the name it finds counts only if MediaSizes
    // has it too.
    for (const MediaSize &size : MediaSizes()) {
      if (size.pwgName == media->pwg) return {media->pwg, named};
    }
  }
  return {letter, "since " + named + " is none of the printer sizes"};
}

// Built on the first call and never changed afterwards, so the span, and the pointers
// FindVendorOption gives out, stay valid until the program ends.
std::span<const VendorOption> VendorOptions() {
  static const std::vector<VendorOption> options = [] {
    std::vector<VendorOption> rows;
    for (const qelhost::SettingKey *key : qelhost::IppOfferedKeys()) {
      // Starts as an integer with steps. The Boolean kind is tested before keywords, so a Boolean
      // key stays Boolean even if it lists keywords.
      VendorOption option{key->ipp.attribute, OptionKind::Integer, key->key, key->defaultValue,
                          key->ipp.label, key->ipp.keywords, key->ipp.steps};
      if (key->kind == qelhost::SettingKind::Boolean) {
        option.kind = OptionKind::Boolean;
        option.defaultValue = qelhost::SettingIsOn(key->defaultValue) ? "true" : "false";
      } else if (!key->ipp.keywords.empty()) {
        option.kind = OptionKind::Keyword;
        for (const qelhost::OfferedChoice &keyword : key->ipp.keywords) {
          // The key's default is a module value; clients must see the keyword that stands for it.
          if (keyword.value == key->defaultValue) option.defaultValue = keyword.name;
        }
      }
      rows.push_back(option);
    }
    // Has no setting key and no keywords of its own: KeywordChoices lists the folder for it, and
    // MapJob turns its value into a file path.
    rows.push_back({SettingsFileOption, OptionKind::Keyword, "", "none", "Settings file"});
    return rows;
  }();
  return options;
}

// Null means the name is not one of this printer's own options.
const VendorOption *FindVendorOption(std::string_view name) {
  for (const VendorOption &option : VendorOptions()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

std::vector<std::string> SettingsFileChoices(const std::string &folder) {
  std::vector<std::string> choices;
  std::error_code error;
  // With the error code, a folder that is missing or cannot be opened yields no entries, leaving
  // "none" as the only choice.
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path &path = entry.path();
    if (path.extension() != ".ini" || !entry.is_regular_file(error)) continue;
    const std::string stem = path.stem().string();
    // A file called none.ini is passed over, because "none" already means no settings file.
    if (IsKeyword(stem) && stem != "none") choices.push_back(stem);
  }
  // Directory order is unspecified, so the names are sorted; "none" goes in afterwards to stay
  // first.
  std::sort(choices.begin(), choices.end());
  choices.insert(choices.begin(), "none");
  return choices;
}

std::vector<std::string> KeywordChoices(const VendorOption &option, const std::string &folder) {
  if (option.kind != OptionKind::Keyword) return {};
  if (option.name == SettingsFileOption) return SettingsFileChoices(folder);
  std::vector<std::string> keywords;
  for (const qelhost::OfferedChoice &keyword : option.keywords) keywords.emplace_back(keyword.name);
  return keywords;
}

// Returns nothing when the value is accepted, otherwise the reason, phrased to follow "name=value:
// ".
std::optional<std::string> CheckVendorValue(const VendorOption &option, std::string_view value,
                                            const std::string &settingsFolder) {
  switch (option.kind) {
    case OptionKind::Boolean:
      if (value == "true" || value == "false") return std::nullopt;
      return "not true or false";
    case OptionKind::Integer: {
      const std::optional<int32_t> number = ParseInteger(value);
      // Steps are the exact values allowed, not the ends of a range: with steps 1, 2 and 4, a 3 is
      // refused as "not one of 1, 2, 4".
      if (number && std::find(option.steps.begin(), option.steps.end(), *number) !=
                        option.steps.end()) {
        return std::nullopt;
      }
      std::string steps;
      for (const int32_t step : option.steps) {
        steps += (steps.empty() ? "" : ", ") + std::to_string(step);
      }
      return "not one of " + steps;
    }
    case OptionKind::Keyword: {
      const std::vector<std::string> choices = KeywordChoices(option, settingsFolder);
      if (std::find(choices.begin(), choices.end(), value) != choices.end()) return std::nullopt;
      std::string list;
      for (const std::string &choice : choices) list += (list.empty() ? "" : ", ") + choice;
      return "not one of " + list;
    }
  }
  return "unknown option";
}

std::optional<int> ParsePageBound(std::string_view text) {
  // Ten digits at most keep the sum far inside 64 bits, so the limit can be tested after the loop.
  // Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // This limit also makes the cast to int lossless. Zero passes, and PageBoundProblem takes it as
  // no bound.
  if (value > 1000000000) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<std::string> PageBoundProblem(int pages, int bound) {
  // A document with exactly as many pages as the bound is accepted.
  if (bound <= 0 || pages <= bound) return std::nullopt;
  return "the document has " + std::to_string(pages) + " pages, more than the " +
         std::to_string(bound) + " a job may have on this printer";
}

int32_t ThousandthsOfInch(int32_t hundredthsOfMm) {
  // Rounds to nearest by adding half the divisor, which holds for sizes of zero or more: 21000,
  // A4's width, gives 8268.
  return static_cast<int32_t>((int64_t{hundredthsOfMm} * 1000 + 1270) / 2540);
}

// Fields left empty or at zero size mostly leave the PrintSettings default alone, while a value
// that is present but unknown throws through Refuse; contentOptimize is the exception.
qelhost::PrintSettings MapJob(const JobRequest &job, const std::string &settingsFolder) {
  qelhost::PrintSettings settings;
  settings.modelName = "qelprinter";

  // Both numbers must match the same row, so a supported x paired with another row's y is refused.
  const auto resolution = std::find_if(Resolutions.begin(), Resolutions.end(), [&](Resolution r) {
    return r.x == job.resolution.x && r.y == job.resolution.y;
  });
  if (resolution == Resolutions.end()) {
    Refuse("printer-resolution",
           std::to_string(job.resolution.x) + "x" + std::to_string(job.resolution.y) + "dpi",
           "the printer prints at 600x600 or 1200x600 dpi");
  }
  settings.settings.push_back({"dpi.x", std::to_string(job.resolution.x)});
  settings.settings.push_back({"dpi.y", std::to_string(job.resolution.y)});

  if (job.copies < 1 || job.copies > 999) {
    Refuse("copies", std::to_string(job.copies), "the printer makes 1 to 999 copies");
  }
  settings.copies = job.copies;

  // Unless both dimensions are positive, the paper stays unset.
  if (job.mediaWidth > 0 && job.mediaLength > 0) {
    // Width and length are each held to their own limits and never swapped: 27940 by 21590, letter
    // on its side, becomes 11000 by 8500 and is refused as too wide.
    const qelbase::PaperSize paper{ThousandthsOfInch(job.mediaWidth),
                                   ThousandthsOfInch(job.mediaLength)};
    // A hundredth of a millimetre of rounding either way is still the same sheet.
    if (paper.width < qelbase::MinPaperWidth - 1 || paper.length < qelbase::MinPaperLength - 1 ||
        paper.width > qelbase::MaxPaperWidth + 1 || paper.length > qelbase::MaxPaperLength + 1) {
      Refuse("media-size", std::to_string(job.mediaWidth) + "x" + std::to_string(job.mediaLength),
             "the printer feeds 3x5 in up to 8.5x14 in");
    }
    settings.paper = paper;
  }

  if (!job.mediaSource.empty()) {
    const auto source =
        std::find_if(MediaSources.begin(), MediaSources.end(),
                     [&](const MediaSource &s) { return s.keyword == job.mediaSource; });
    if (source == MediaSources.end()) Refuse("media-source", job.mediaSource, "no such tray");
    settings.source = source->code;
  }
  if (!job.mediaType.empty()) {
    const auto type = std::find_if(MediaTypes.begin(), MediaTypes.end(),
                                   [&](const MediaType &t) { return t.keyword == job.mediaType; });
    if (type == MediaTypes.end())
      Refuse("media-type", job.mediaType, "not a media type of the printer");
    settings.mediaType = std::string(type->driverName);
  }

  if (job.contentOptimize == "text") {
    settings.content = qelhost::Content::Text;
  } else if (job.contentOptimize == "photo") {
    settings.content = qelhost::Content::Photo;
  } else {
    // Anything other than "text" or "photo", empty or unknown, counts as graphics and is never
    // refused.
    settings.content = qelhost::Content::Graphics;
  }

  // Pages are laid on the media as qelprint lays them (page_placement.h): no orientation, or
  // none, lets each page turn to the sheet; print-scaling's fit and auto-fit scale a page down
  // only, as auto does.
  using qelbase::Fit;
  using qelbase::Orientation;
  // The reverse orientations map to the same setting as the plain ones.
  if (job.orientation == "portrait" || job.orientation == "reverse-portrait") {
    settings.placement.orientation = Orientation::Portrait;
  } else if (job.orientation == "landscape" || job.orientation == "reverse-landscape") {
    settings.placement.orientation = Orientation::Landscape;
  } else if (!job.orientation.empty() && job.orientation != "none") {
    Refuse("orientation-requested", job.orientation, "not an orientation");
  }
  if (job.printScaling == "none") {
    settings.placement.fit = Fit::None;
  } else if (job.printScaling == "fill") {
    settings.placement.fit = Fit::Fill;
  } else if (!job.printScaling.empty() && job.printScaling != "auto" &&
             job.printScaling != "auto-fit" && job.printScaling != "fit") {
    Refuse("print-scaling", job.printScaling, "not a print-scaling");
  }


  // Draft is toner save; other qualities leave it to the settings file.
  if (job.draft) settings.settings.push_back({"tonersave", "TRUE"});
  for (const auto &[name, value] : job.vendor) {
    const VendorOption *option = FindVendorOption(name);
    if (option == nullptr) continue;  // an option of another printer: not ours to judge
    // The value is checked here whatever the caller did before, and for the settings file this
    // reads the folder again.
    if (const std::optional<std::string> why = CheckVendorValue(*option, value, settingsFolder)) {
      Refuse(name, value, *why);
    }
    // Must come before the keyword branch: this option is of keyword kind too, but has no keywords
    // there to match, so its value would be dropped.
    if (option->name == SettingsFileOption) {
      // The accepted value is a stem from the folder's own listing and so holds no slash; adding
      // ".ini" gives back the listed file.
      if (value != "none") settings.configFile = settingsFolder + "/" + value + ".ini";
    } else if (option->kind == OptionKind::Boolean) {
      settings.settings.push_back(
          {std::string(option->settingKey), value == "true" ? "TRUE" : "FALSE"});
    } else if (option->kind == OptionKind::Keyword) {
      // CheckVendorValue took the value, so one keyword names it.
      for (const qelhost::OfferedChoice &keyword : option->keywords) {
        if (keyword.name == value) {
          settings.settings.push_back({std::string(option->settingKey), std::string(keyword.value)});
        }
      }
    } else {
      settings.settings.push_back({std::string(option->settingKey), value});
    }
  }
  // Written for one-sided jobs as well, as FALSE, whereas duplexMode is added only for two-sided
  // ones.
  settings.settings.push_back(
      {"manualduplex", job.sides != JobRequest::Sides::OneSided ? "TRUE" : "FALSE"});
  // The binding, as the CUPS filter gives it for Duplex; the page loop turns the short edge's
  // backs.
  if (job.sides != JobRequest::Sides::OneSided) {
    settings.settings.push_back({"duplexMode", job.sides == JobRequest::Sides::ShortEdge
                                                   ? "QEL_DUPLEX_MODE_ROTATED"
                                                   : "QEL_DUPLEX_MODE_NORMAL"});
  }
  // The title names the document in the job header; the module makes it safe for PJL.
  if (!job.title.empty()) settings.settings.push_back({"printjobdocname", job.title});
  return settings;
}

}  // namespace qelprinter
