#include "setting_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

#include "qelrender/qelrender.h"
#include "text_match.h"
#include "tone_steps.h"

namespace qelhost {
namespace {

using K = SettingKind;
using E = SettingEffect;

constexpr int32_t DpiX[] = {600, 1200};
constexpr int32_t DpiY[] = {600};
constexpr int32_t TagDepths[] = {0, 2, 4, 24};
// Brightness and contrast: the range the tone curves are made for.
constexpr int64_t ToneLimit = 50;
constexpr int64_t Int32Min = -2147483648LL, Int32Max = 2147483647LL;
constexpr int64_t UInt32Max = 4294967295LL;
// The module's text fields hold 260 bytes with their terminator, the media name 32.
constexpr size_t TextLength = 259;

// What the hosts add to a row of the interface: the kind of value a person gives (finer than the
// interface's), what it does, the kind's limits, and how the PPD and the printer application
// offer it.
struct HostRow {
  std::string_view key;
  SettingKind kind;
  SettingEffect effect;
  std::string_view help;
  int64_t low = 0;
  int64_t high = 0;
  std::string_view symbols = {};
  std::span<const int32_t> choices = {};
  size_t maxLength = 0;
  PpdOffer ppd = {};
  IppOffer ipp = {};
};

constexpr std::string_view FeaturesGroup = "Features/Printer Features";
constexpr std::string_view QualityGroup = "Quality/Print Quality";

constexpr OfferedChoice OnOff[] = {{"False", "Off", "FALSE"}, {"True", "On", "TRUE"}};

// The module's tone curves take -50 to +50, but beyond 20 either way a photograph loses its
// shadows or its highlights (at the ends it prints black, white or flat gray): the PPD and the
// printer application offer the steps that a person would choose (tone_steps.h, from the prints
// of scripts/tone_steps.py), which the assertion below holds these choices to.
constexpr OfferedChoice BrightnessSteps[] = {
    {"-20", "-20 (darkest)", "-20"}, {"-15", "-15", "-15"}, {"-10", "-10", "-10"},
    {"-5", "-5", "-5"},              {"0", "0 (normal)", "0"}, {"5", "+5", "5"},
    {"10", "+10", "10"},             {"15", "+15", "15"},    {"20", "+20 (lightest)", "20"},
};
constexpr OfferedChoice ContrastSteps[] = {
    {"-20", "-20 (flattest)", "-20"}, {"-15", "-15", "-15"}, {"-10", "-10", "-10"},
    {"-5", "-5", "-5"},               {"0", "0 (normal)", "0"}, {"5", "+5", "5"},
    {"10", "+10", "10"},              {"15", "+15", "15"},    {"20", "+20 (steepest)", "20"},
};

constexpr int32_t DecimalValue(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  int32_t value = 0;
  for (size_t i = negative ? 1 : 0; i < text.size(); ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}
template <size_t N>
constexpr bool AreTheToneSteps(const OfferedChoice (&choices)[N]) {
  if (N != ToneSteps.size()) return false;
  for (size_t i = 0; i < N; ++i) {
    if (DecimalValue(choices[i].name) != ToneSteps[i] ||
        DecimalValue(choices[i].value) != ToneSteps[i]) {
      return false;
    }
  }
  return true;
}
static_assert(AreTheToneSteps(BrightnessSteps) && AreTheToneSteps(ContrastSteps));

// The value picks the module's screen: 0 the standard (off) screen, 1 the text screen, 2 the
// photo screen.
constexpr OfferedChoice PpdScreens[] = {
    {"Standard", "Standard", "0"}, {"Fine", "Fine Lines", "1"}, {"Photo", "Smooth Photo", "2"}};
// The web page's words are the PPD's (the IPP labels here), so that the PPD's translations
// (tools/cups/po) are the printer application's too.
constexpr OfferedChoice IppScreens[] = {
    {"standard", "Standard", "0"}, {"fine", "Fine Lines", "1"}, {"photo", "Smooth Photo", "2"}};

// One row for each key that a host describes, in the interface's order. Toner save and the
// manual duplex are not attributes of the printer application: standard attributes that every
// client sends mean the same (print-quality=draft, sides).
constexpr HostRow Keys[] = {
    {"resourceDir", K::Text, E::Other, "the folder the halftone screen files are read from", 0, 0, {}, {}, TextLength},
    {"dpi.x", K::Choice, E::Print, "resolution across the page in dots per inch, as -r sets it", 0, 0, {}, DpiX},
    {"dpi.y", K::Choice, E::Print, "resolution down the page, in dots per inch", 0, 0, {}, DpiY},
    {"cmm", K::Boolean, E::Other, "colour management, of colour page images only (every host here makes gray ones)"},
    {"format", K::Flags, E::None, "the page image format", 0, 0, "PXR_FORMAT_"},
    {"caps", K::Flags, E::Other, "the capabilities reported to the host", 0, 0,
     "QEL_CAPS_"},
    {"trim", K::Number, E::Other, "the trimming capabilities reported to the host: 0 none, 1 page, 2 area, 3 band", 0, 3},
    {"feededge", K::Flags, E::None, "the paper's feed edge", 0, 0, "QEL_FEEDEDGE_"},
    {"duplexMode", K::Flags, E::Print,
     "the binding of manual duplex: QEL_DUPLEX_MODE_ROTATED (short edge) turns every back by 180 degrees", 0, 0,
     "QEL_DUPLEX_MODE_"},
    {"mediaFlags", K::Flags, E::Other, "the media flags reported to the host", 0, 0, "QEL_MEDIA_"},
    {"options", K::Flags, E::Other, "the option bits reported to the host", 0, 0,
     "QEL_OPTION_"},
    {"tagPlane", K::Choice, E::Other, "the tag plane bits reported to the host, in bits (0 leaves them)", 0, 0, {}, TagDepths},
    {"manDuplexFlags", K::Flags, E::None, "manual duplex order bits", 0, 0, "QEL_MANUAL_DUPLEX_"},
    {"manDuplexBin", K::Number, E::None, "manual duplex output bin", -32768, 32767},
    {.key = "contrast", .kind = K::Number, .effect = E::Print, .help = "contrast of the gray tones",
     .low = -ToneLimit, .high = ToneLimit,
     .ppd = {"Contrast", "Contrast", QualityGroup, ContrastSteps},
     .ipp = {"contrast", "Contrast", {}, ToneSteps}},
    {.key = "brightness", .kind = K::Number, .effect = E::Print,
     .help = "brightness of the gray tones", .low = -ToneLimit, .high = ToneLimit,
     .ppd = {"Brightness", "Brightness", QualityGroup, BrightnessSteps},
     .ipp = {"brightness", "Brightness", {}, ToneSteps}},
    {"errDiff", K::Boolean, E::None, "error diffusion"},
    {"transMode", K::Flags, E::None, "transparency mode", 0, 0,
     "QEL_TRANSPARENCY_MODE_"},
    {"brushScaleDpi", K::Number, E::Other, "the brush scaling resolution reported to the host", 0, UInt32Max},
    {"penScaleDpi", K::Number, E::Other, "the pen scaling resolution reported to the host", 0, UInt32Max},
    {"compression", K::Number, E::None, "compression code", 0, UInt32Max},
    {"encoding", K::Number, E::None, "encoding code", 0, UInt32Max},
    {"intentImage", K::Flags, E::None, "rendering intent of images", 0, 0,
     "PXR_INTENT_"},
    {"intentText", K::Flags, E::None, "rendering intent of text", 0, 0,
     "PXR_INTENT_"},
    {"intentGraphics", K::Flags, E::None, "rendering intent of graphics", 0, 0,
     "PXR_INTENT_"},
    {"intentImageGray", K::Flags, E::None, "rendering intent of gray images", 0,
     0, "PXR_INTENT_"},
    {"preserveKImage", K::Boolean, E::None, "keep pure black in images"},
    {"preserveKText", K::Boolean, E::None, "keep pure black in text"},
    {"preserveKGraphics", K::Boolean, E::None, "keep pure black in graphics"},
    {"preserveKImageGray", K::Boolean, E::None, "keep pure black in gray images"},
    {"halftone", K::Text, E::Print, "a halftone screen file to load in place of the built-in screens", 0, 0, {}, {}, TextLength},
    {"profile", K::Text, E::None, "colour profile", 0, 0, {}, {}, TextLength},
    {"ignoreWCS", K::Boolean, E::None, "ignore the system colour settings"},
    {"ignoreOem", K::Boolean, E::Other, "whether the OEM data applies (qelprint's -o settings come in it)"},
    {"saveTiffs", K::Boolean, E::None, "save page images as files"},
    {"embedProfile", K::Boolean, E::None, "embed the colour profile"},
    {"quality", K::Number, E::None, "print quality", Int32Min, Int32Max},
    {"media", K::Text, E::None, "media name", 0, 0, {}, {}, 31},
    {"cmmModule", K::Text, E::None, "colour management module", 0, 0, {}, {}, TextLength},
    {"useColorworlds", K::Boolean, E::None, "use colour worlds"},
    {"data1", K::Number, E::None, "free data word 1", Int32Min, Int32Max},
    {"data2", K::Number, E::None, "free data word 2", Int32Min, Int32Max},
    {"data3", K::Number, E::None, "free data word 3", Int32Min, Int32Max},
    {"data4", K::Number, E::None, "free data word 4", Int32Min, Int32Max},
    {.key = "ignoreblankpage", .kind = K::Boolean, .effect = E::Print,
     .help = "blank pages left out of the job, sheet and all",
     .ppd = {"SkipBlankPages", "Skip Blank Pages", FeaturesGroup, OnOff},
     .ipp = {"skip-blank-pages", "Skip Blank Pages"}},
    {.key = "tonersave", .kind = K::Boolean, .effect = E::Print,
     .help = "toner save: every band thinned by a pattern, for less toner",
     .ppd = {"TonerSave", "Toner Save", FeaturesGroup, OnOff}},
    {"WMtransparenttext", K::Boolean, E::Other, "what the module answers the host's watermark query"},
    {"printjobdocname", K::Text, E::Other, "the document name in the job header", 0, 0, {}, {},
     TextLength},
    {.key = "manualduplex", .kind = K::Boolean, .effect = E::Print,
     .help = "manual duplex: the fronts, a pause to turn the stack, then the backs",
     .ppd = {"ManualDuplex", "Manual Duplex", FeaturesGroup, OnOff}},
    {.key = "ditheringtext", .kind = K::Number, .effect = E::Print,
     .help = "halftone screen for text: 0 standard, 1 text, 2 photo", .low = 0, .high = 2,
     .ppd = {"HalftoneText", "Halftone for Text", QualityGroup, PpdScreens},
     .ipp = {"halftone-text", "Halftone for Text", IppScreens}},
    {.key = "ditheringgraphic", .kind = K::Number, .effect = E::Print,
     .help = "halftone screen for graphics: 0 standard, 1 text, 2 photo", .low = 0, .high = 2,
     .ppd = {"HalftoneGraphics", "Halftone for Graphics", QualityGroup, PpdScreens},
     .ipp = {"halftone-graphics", "Halftone for Graphics", IppScreens}},
    {.key = "ditheringphoto", .kind = K::Number, .effect = E::Print,
     .help = "halftone screen for photos: 0 standard, 1 text, 2 photo", .low = 0, .high = 2,
     .ppd = {"HalftonePhoto", "Halftone for Photos", QualityGroup, PpdScreens},
     .ipp = {"halftone-photo", "Halftone for Photos", IppScreens}},
    {"iscustompaper", K::Boolean, E::Other, "every page's PAPER line: CUSTOM, even for named paper"},
    {"inupindex", K::Number, E::None, "pages per sheet index", Int32Min, Int32Max},
    {"itargetpaperindex", K::Number, E::None, "target paper index", Int32Min, Int32Max},
    {"ifittopaperindex", K::Number, E::None, "fit to paper index", Int32Min, Int32Max},
};

// The interface's symbol names, as the host compares them.
constexpr auto Symbols = [] {
  std::array<std::string_view, QelSettingSymbolCount> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = QelSettingSymbols[i].name;
  return names;
}();

// A whole number: optional sign, decimal digits or 0x and hexadecimal digits. A leading 0 is
// decimal, as people write it (the module itself would read it as octal).
std::optional<int64_t> ParseWholeNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

// Calls take(word, number, symbol) for each '|'-separated word of a Flags value, blanks around it
// trimmed: number set for a number that fits 32 bits, else symbol for one of the module's
// names. False, at the first word that is neither (or empty).
template <typename Take>
bool ForEachFlagWord(std::string_view value, Take take) {
  for (size_t start = 0; start <= value.size();) {
    size_t bar = value.find('|', start);
    if (bar == std::string_view::npos) bar = value.size();
    std::string_view word = value.substr(start, bar - start);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    if (word.empty()) return false;
    if (const std::optional<int64_t> number = ParseWholeNumber(word)) {
      if (*number < 0 || *number > UInt32Max) return false;
      take(word, &*number, nullptr);
    } else {
      const auto symbol = std::find_if(std::begin(QelSettingSymbols), std::end(QelSettingSymbols),
                                       [&](const QelSettingSymbol &s) { return word == s.name; });
      if (symbol == std::end(QelSettingSymbols)) return false;
      take(word, nullptr, &*symbol);
    }
    start = bar + 1;
  }
  return true;
}

std::string Join(std::span<const int32_t> numbers, std::string_view last) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += i + 1 == numbers.size() ? std::string(last) : ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

}  // namespace

namespace {

// Every row of the host table is a key of the interface, so that no description outlives its
// setting.
constexpr bool EveryRowIsAKey() {
  for (const HostRow &row : Keys) {
    if (std::none_of(std::begin(QelSettingKeys), std::end(QelSettingKeys),
                     [&](const QelSettingKey &key) { return row.key == key.name; })) {
      return false;
    }
  }
  return true;
}
static_assert(EveryRowIsAKey(), "a row of the host table names no key of setting_rows.h");

// A key of the interface as the host offers it: its host row, else what its kind allows.
SettingKey Describe(const QelSettingKey &key) {
  SettingKey out{key.name, K::Text, E::Other, key.defaultText, ""};
  const auto row = std::find_if(std::begin(Keys), std::end(Keys),
                                [&](const HostRow &r) { return r.key == key.name; });
  if (row == std::end(Keys)) {
    switch (key.kind) {
      case QelSettingKind::Flags: out.kind = K::Flags; break;
      case QelSettingKind::Number:
        out.kind = K::Number;
        out.low = Int32Min;
        out.high = Int32Max;
        break;
      case QelSettingKind::Text:
        out.kind = K::Text;
        out.maxLength = TextLength;
        break;
    }
    return out;
  }
  out.kind = row->kind;
  out.effect = row->effect;
  out.help = row->help;
  out.low = row->low;
  out.high = row->high;
  out.symbols = row->symbols;
  out.choices = row->choices;
  out.maxLength = row->maxLength;
  out.ppd = row->ppd;
  out.ipp = row->ipp;
  return out;
}

struct Views {
  std::vector<SettingKey> keys;
  std::vector<const SettingKey *> ppd;
  std::vector<const SettingKey *> ipp;
};

const Views &TheViews() {
  static const Views views = [] {
    Views v;
    for (const QelSettingKey &key : QelSettingKeys) v.keys.push_back(Describe(key));
    for (const SettingKey &key : v.keys) {
      if (!key.ppd.option.empty()) v.ppd.push_back(&key);
      if (!key.ipp.attribute.empty()) v.ipp.push_back(&key);
    }
    return v;
  }();
  return views;
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return TheViews().keys; }
std::span<const SettingKey *const> PpdOfferedKeys() { return TheViews().ppd; }
std::span<const SettingKey *const> IppOfferedKeys() { return TheViews().ipp; }

const SettingKey *FindSettingKey(std::string_view key) {
  for (const SettingKey &row : SettingKeys()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

std::span<const std::string_view> SymbolNames() { return Symbols; }

std::string AllowedValues(const SettingKey &key) {
  switch (key.kind) {
    case K::Boolean: return "true or false (also yes/no, on/off, 1/0)";
    case K::Number:
      return "a whole number from " + std::to_string(key.low) + " to " + std::to_string(key.high);
    case K::Flags:
      return "numbers and " + std::string(key.symbols) + "* names joined by '|'";
    case K::Text: return "text of up to " + std::to_string(key.maxLength) + " bytes";
    case K::Choice:
      return Join(key.choices, " or ");
  }
  return {};
}

std::optional<std::string> NormalizeSettingValue(const SettingKey &key, std::string_view value) {
  switch (key.kind) {
    case K::Boolean: {
      const std::string folded = LowerCase(value);
      for (const char *on : {"true", "yes", "on", "1"}) {
        if (folded == on) return "TRUE";
      }
      for (const char *off : {"false", "no", "off", "0"}) {
        if (folded == off) return "FALSE";
      }
      return std::nullopt;
    }
    case K::Number: {
      const std::optional<int64_t> number = ParseWholeNumber(value);
      if (!number || *number < key.low || *number > key.high) return std::nullopt;
      return std::to_string(*number);
    }
    case K::Choice: {
      const std::optional<int64_t> number = ParseWholeNumber(value);
      if (!number || std::find(key.choices.begin(), key.choices.end(), *number) ==
                         key.choices.end()) {
        return std::nullopt;
      }
      return std::to_string(*number);
    }
    case K::Flags: {
      // Each '|'-separated word a number that fits 32 bits or one of the module's names.
      std::string out;
      const bool taken = ForEachFlagWord(value, [&](std::string_view word, const int64_t *number,
                                                    const QelSettingSymbol *) {
        if (!out.empty()) out += '|';
        out += number != nullptr ? std::to_string(*number) : std::string(word);
      });
      if (!taken) return std::nullopt;
      return out;
    }
    case K::Text:
      if (value.size() > key.maxLength) return std::nullopt;
      return std::string(value);
  }
  return std::nullopt;
}

std::optional<uint32_t> FlagsValue(std::string_view value) {
  uint32_t bits = 0;
  const bool taken = ForEachFlagWord(
      value, [&](std::string_view, const int64_t *number, const QelSettingSymbol *symbol) {
        bits |= number != nullptr ? static_cast<uint32_t>(*number)
                                  : static_cast<uint32_t>(symbol->value);
      });
  if (!taken) return std::nullopt;
  return bits;
}

bool SettingIsOn(std::string_view value) {
  if (value == "TRUE") return true;
  const std::optional<int64_t> number = ParseWholeNumber(value);
  return number && *number != 0;
}

}  // namespace qelhost
