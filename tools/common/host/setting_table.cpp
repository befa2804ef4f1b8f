#include "setting_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>

#include "qelrender/qelrender.h"
#include "text_match.h"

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

// Each row: key, kind, default, what it does, then the kind's limits.
constexpr SettingKey Keys[] = {
    {"resourceDir", K::Text, E::Other, "", "the folder the halftone screen files are read from", 0, 0, {}, {}, TextLength},
    {"dpi.x", K::Choice, E::Print, "600", "resolution across the page in dots per inch, as -r sets it", 0, 0, {}, DpiX},
    {"dpi.y", K::Choice, E::Print, "600", "resolution down the page, in dots per inch", 0, 0, {}, DpiY},
    {"cmm", K::Boolean, E::Other, "TRUE", "colour management, of colour page images only (every host here makes gray ones)"},
    {"format", K::Flags, E::None, "PXR_FORMAT_GRAY1", "the page image format", 0, 0, "PXR_FORMAT_"},
    {"caps", K::Flags, E::Other, "QEL_CAPS_REPEAT_SHEET", "the capabilities reported to the host", 0, 0,
     "QEL_CAPS_"},
    {"trim", K::Number, E::Other, "0", "the trimming capabilities reported to the host: 0 none, 1 page, 2 area, 3 band", 0, 3},
    {"feededge", K::Flags, E::None, "QEL_FEEDEDGE_SHORT", "the paper's feed edge", 0, 0, "QEL_FEEDEDGE_"},
    {"duplexMode", K::Flags, E::None, "QEL_DUPLEX_MODE_NORMAL", "duplex binding", 0, 0,
     "QEL_DUPLEX_MODE_"},
    {"mediaFlags", K::Flags, E::Other, "0", "the media flags reported to the host", 0, 0, "QEL_MEDIA_"},
    {"options", K::Flags, E::Other, "QEL_OPTION_BRUSH_SCALE|QEL_OPTION_PEN_SCALE", "the option bits reported to the host", 0, 0,
     "QEL_OPTION_"},
    {"tagPlane", K::Choice, E::Other, "0", "the tag plane bits reported to the host, in bits (0 leaves them)", 0, 0, {}, TagDepths},
    {"manDuplexFlags", K::Flags, E::None, "0", "manual duplex order bits", 0, 0, "QEL_MANUAL_DUPLEX_"},
    {"manDuplexBin", K::Number, E::None, "0", "manual duplex output bin", -32768, 32767},
    {"contrast", K::Number, E::Print, "0", "contrast of the gray tones", -ToneLimit, ToneLimit},
    {"brightness", K::Number, E::Print, "0", "brightness of the gray tones", -ToneLimit, ToneLimit},
    {"errDiff", K::Boolean, E::None, "FALSE", "error diffusion"},
    {"transMode", K::Flags, E::None, "QEL_TRANSPARENCY_MODE_MASK", "transparency mode", 0, 0,
     "QEL_TRANSPARENCY_MODE_"},
    {"brushScaleDpi", K::Number, E::Other, "150", "the brush scaling resolution reported to the host", 0, UInt32Max},
    {"penScaleDpi", K::Number, E::Other, "300", "the pen scaling resolution reported to the host", 0, UInt32Max},
    {"compression", K::Number, E::None, "0", "compression code", 0, UInt32Max},
    {"encoding", K::Number, E::None, "0", "encoding code", 0, UInt32Max},
    {"intentImage", K::Flags, E::None, "PXR_INTENT_PERCEPTUAL", "rendering intent of images", 0, 0,
     "PXR_INTENT_"},
    {"intentText", K::Flags, E::None, "PXR_INTENT_SATURATION", "rendering intent of text", 0, 0,
     "PXR_INTENT_"},
    {"intentGraphics", K::Flags, E::None, "PXR_INTENT_SATURATION", "rendering intent of graphics", 0, 0,
     "PXR_INTENT_"},
    {"intentImageGray", K::Flags, E::None, "PXR_INTENT_PERCEPTUAL", "rendering intent of gray images", 0,
     0, "PXR_INTENT_"},
    {"preserveKImage", K::Boolean, E::None, "FALSE", "keep pure black in images"},
    {"preserveKText", K::Boolean, E::None, "TRUE", "keep pure black in text"},
    {"preserveKGraphics", K::Boolean, E::None, "FALSE", "keep pure black in graphics"},
    {"preserveKImageGray", K::Boolean, E::None, "TRUE", "keep pure black in gray images"},
    {"halftone", K::Text, E::Print, "", "a halftone screen file to load in place of the built-in screens", 0, 0, {}, {}, TextLength},
    {"profile", K::Text, E::None, "", "colour profile", 0, 0, {}, {}, TextLength},
    {"ignoreWCS", K::Boolean, E::None, "FALSE", "ignore the system colour settings"},
    {"ignoreOem", K::Boolean, E::Other, "FALSE", "whether the OEM data applies (qelprint's -o settings come in it)"},
    {"saveTiffs", K::Boolean, E::None, "FALSE", "save page images as files"},
    {"embedProfile", K::Boolean, E::None, "FALSE", "embed the colour profile"},
    {"quality", K::Number, E::None, "0", "print quality", Int32Min, Int32Max},
    {"media", K::Text, E::None, "", "media name", 0, 0, {}, {}, 31},
    {"cmmModule", K::Text, E::None, "", "colour management module", 0, 0, {}, {}, TextLength},
    {"useColorworlds", K::Boolean, E::None, "FALSE", "use colour worlds"},
    {"data1", K::Number, E::None, "0", "free data word 1", Int32Min, Int32Max},
    {"data2", K::Number, E::None, "0", "free data word 2", Int32Min, Int32Max},
    {"data3", K::Number, E::None, "0", "free data word 3", Int32Min, Int32Max},
    {"data4", K::Number, E::None, "0", "free data word 4", Int32Min, Int32Max},
    {"ignoreblankpage", K::Boolean, E::Print, "FALSE", "blank pages left out of the job, sheet and all"},
    {"tonersave", K::Boolean, E::Print, "FALSE", "toner save: every band thinned by a pattern, for less toner"},
    {"WMtransparenttext", K::Boolean, E::Other, "FALSE", "what the module answers the host's watermark query"},
    {"printjobdocname", K::Text, E::Other, "", "the document name in the job header", 0, 0, {}, {},
     TextLength},
    {"manualduplex", K::Boolean, E::Print, "FALSE", "manual duplex: the fronts, a pause to turn the stack, then the backs"},
    {"ditheringtext", K::Number, E::Print, "0", "halftone screen for text: 0 standard, 1 text, 2 photo", 0, 2},
    {"ditheringgraphic", K::Number, E::Print, "0", "halftone screen for graphics: 0 standard, 1 text, 2 photo", 0,
     2},
    {"ditheringphoto", K::Number, E::Print, "0", "halftone screen for photos: 0 standard, 1 text, 2 photo", 0, 2},
    {"iscustompaper", K::Boolean, E::Other, "FALSE", "every page's PAPER line: CUSTOM, even for named paper"},
    {"inupindex", K::Number, E::None, "0", "pages per sheet index", Int32Min, Int32Max},
    {"itargetpaperindex", K::Number, E::None, "0", "target paper index", Int32Min, Int32Max},
    {"ifittopaperindex", K::Number, E::None, "0", "fit to paper index", Int32Min, Int32Max},
};

constexpr std::string_view Symbols[] = {
  "QEL_FEEDEDGE_EITHER", "QEL_FEEDEDGE_SHORT", "QEL_FEEDEDGE_LONG",
  "QEL_CAPS_TRIM_BAND_TO_CONTENT", "QEL_CAPS_TRIM_BAND", "QEL_CAPS_TRIM_AREA",
  "QEL_CAPS_TRIM_PAGE", "QEL_CAPS_REPEAT_SHEET", "QEL_CAPS_REPEAT_DOC", "QEL_CAPS_OPT_GRAY",
  "QEL_CAPS_HETERO_BANDING", "QEL_CAPS_BAND_SKIP", "QEL_CAPS_OPT_BW",
  "QEL_CAPS_TRIM_SIDE_TO_CONTENT", "QEL_CAPS_TRIM_SIDE_TO_PRINTABLE", "QEL_CAPS_MANUAL_DUPLEX",
  "QEL_CAPS_TRIM_LEFT", "QEL_CAPS_TRIM_RIGHT", "QEL_CAPS_TRIM_TOP", "QEL_CAPS_TRIM_BOTTOM",
  "QEL_CAPS_TRIM_ALIGN", "QEL_CAPS_BAND_HEIGHT", "QEL_CAPS_TRIM_OVERRIDE",
  "QEL_CAPS_ORIENTED_MEDIA", "QEL_CAPS_SMART_COLLATE", "QEL_MEDIA_MIRRORED",
  "QEL_MEDIA_ROTATE180", "QEL_TRANSPARENCY_MODE_MASK", "QEL_TRANSPARENCY_MODE_BLEND",
  "QEL_TRANSPARENCY_MODE_ROP", "QEL_OVERSTRIKE_PCT_DEFAULT", "QEL_OVERSTRIKE_PCT_MIN",
  "QEL_OVERSTRIKE_PCT_MAX", "QEL_DUPLEX_MODE_NORMAL", "QEL_DUPLEX_MODE_ROTATED",
  "QEL_MANUAL_DUPLEX_REVERSE", "QEL_MANUAL_DUPLEX_REV_FRONTS", "QEL_MANUAL_DUPLEX_REV_BACKS",
  "QEL_MANUAL_DUPLEX_BIN", "QEL_OPTION_BRUSH_SCALE", "QEL_OPTION_IMAGE_HINTS",
  "QEL_OPTION_PEN_SCALE", "QEL_OPTION_THINLINE_HINTS", "QEL_OPTION_SIDE_ORDER",
  "QEL_OPTION_SIDE_MEDIA_OVERRIDE", "QEL_OPTION_APPDATA_HINTS", "QEL_OPTION_PRINT_TICKETS",
  "QEL_OPTION_TAG2", "QEL_OPTION_TAG4", "QEL_OPTION_COLLECT_INSETS", "QEL_OPTION_TAG24",
  "QEL_OPTION_INTERFACE_LOGGING", "PXR_FORMAT_COLOR_NONE", "PXR_FORMAT_COLOR_BGR24",
  "PXR_FORMAT_COLOR_RGB24", "PXR_FORMAT_COLOR_RGB24P", "PXR_FORMAT_COLOR_RGB24_B",
  "PXR_FORMAT_COLOR_RGB24P_B", "PXR_FORMAT_COLOR_RGB24_24", "PXR_FORMAT_COLOR_RGB24_24_B",
  "PXR_FORMAT_COLOR_RGB24P_24", "PXR_FORMAT_COLOR_RGB24P_24_B", "PXR_FORMAT_COLOR_RGB32",
  "PXR_FORMAT_COLOR_BGR32", "PXR_FORMAT_COLOR_RGB24K1", "PXR_FORMAT_COLOR_K1RGB24",
  "PXR_FORMAT_COLOR_RGB48", "PXR_FORMAT_COLOR_CMY24", "PXR_FORMAT_COLOR_CMY24P_HI",
  "PXR_FORMAT_COLOR_CMY6", "PXR_FORMAT_COLOR_CMY3", "PXR_FORMAT_COLOR_CMY9",
  "PXR_FORMAT_COLOR_CMY12", "PXR_FORMAT_COLOR_CMYK32", "PXR_FORMAT_COLOR_CMYK32P_HI",
  "PXR_FORMAT_COLOR_CMYK16", "PXR_FORMAT_COLOR_CMYK12", "PXR_FORMAT_COLOR_CMYK8",
  "PXR_FORMAT_COLOR_C4M4Y2K2", "PXR_FORMAT_COLOR_C2M2Y2K1", "PXR_FORMAT_COLOR_C2M2Y1K1",
  "PXR_FORMAT_COLOR_CcMmYK6", "PXR_FORMAT_COLOR_KCMYcm6", "PXR_FORMAT_COLOR_KCMY4",
  "PXR_FORMAT_COLOR_KB2", "PXR_FORMAT_COLOR_KG2", "PXR_FORMAT_COLOR_KR2",
  "PXR_FORMAT_COLOR_CMYK4", "PXR_FORMAT_COLOR_KCMY32P_HI", "PXR_FORMAT_COLOR_KCMYCM48P_HI",
  "PXR_FORMAT_COLOR_CMYK64", "PXR_FORMAT_COLOR_CIELAB24", "PXR_FORMAT_GRAY_NONE",
  "PXR_FORMAT_GRAY8_HI", "PXR_FORMAT_GRAY8_LO", "PXR_FORMAT_GRAY8_8_HI", "PXR_FORMAT_GRAY8_HI_B",
  "PXR_FORMAT_GRAY8_8_HI_B", "PXR_FORMAT_GRAY4", "PXR_FORMAT_GRAY3", "PXR_FORMAT_GRAY2",
  "PXR_FORMAT_GRAY1", "PXR_FORMAT_GRAY16_HI", "PXR_FORMAT_GRAY16_LO", "PXR_FORMAT_TAG_NONE",
  "PXR_FORMAT_TAG24", "PXR_FORMAT_TAG4", "PXR_FORMAT_TAG2", "PXR_FORMAT_FLAG_DIFF",
  "PXR_INTENT_PERCEPTUAL", "PXR_INTENT_SATURATION", "PXR_INTENT_FORCE_OFF",
  "PXR_INTENT_COLORIMETRIC", "TRUE", "FALSE",
};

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

std::string Join(std::span<const int32_t> numbers, std::string_view last) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) out += i + 1 == numbers.size() ? std::string(last) : ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return Keys; }

const SettingKey *FindSettingKey(std::string_view key) {
  for (const SettingKey &row : Keys) {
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
      size_t start = 0;
      while (start <= value.size()) {
        size_t bar = value.find('|', start);
        if (bar == std::string_view::npos) bar = value.size();
        std::string_view word = value.substr(start, bar - start);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        if (word.empty()) return std::nullopt;
        if (const std::optional<int64_t> number = ParseWholeNumber(word)) {
          if (*number < 0 || *number > UInt32Max) return std::nullopt;
          if (!out.empty()) out += '|';
          out += std::to_string(*number);
        } else if (std::find(std::begin(Symbols), std::end(Symbols), word) != std::end(Symbols)) {
          if (!out.empty()) out += '|';
          out += word;
        } else {
          return std::nullopt;
        }
        start = bar + 1;
      }
      return out;
    }
    case K::Text:
      if (value.size() > key.maxLength) return std::nullopt;
      return std::string(value);
  }
  return std::nullopt;
}

bool SettingIsOn(std::string_view value) {
  if (value == "TRUE") return true;
  const std::optional<int64_t> number = ParseWholeNumber(value);
  return number && *number != 0;
}

}  // namespace qelhost
