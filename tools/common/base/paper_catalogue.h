// Paper sizes that hosts offer beyond the module's own paper table. The module prints each of them
// as CUSTOM with its size in dots; qelprint's --paper, the PPD and the printer application all take
// their names and sizes from here, so the three agree.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qelhost {

struct CataloguePaper {
  std::string_view name;      // qelprint's name; matched ignoring letter case and blanks
  std::string_view ppdName;   // the PPD's PageSize choice
  std::string_view pwgName;   // the IPP/PWG self-describing media name
  int32_t width;              // portrait, thousandths of an inch
  int32_t length;
};

// Sizes in millimetres are converted to thousandths of an inch, rounded to nearest.
constexpr std::array<CataloguePaper, 5> ExtraPapers = {{
    {"LEGAL", "Legal", "na_legal_8.5x14in", 8500, 14000},
    {"ENV10", "Env10", "na_number-10_4.125x9.5in", 4125, 9500},
    {"ENVDL", "EnvDL", "iso_dl_110x220mm", 4331, 8661},
    {"ENVC5", "EnvC5", "iso_c5_162x229mm", 6378, 9016},
    {"ENVMONARCH", "EnvMonarch", "na_monarch_3.875x7.5in", 3875, 7500},
}};

// What the printer can feed, portrait, thousandths of an inch: 3 x 5 in up to 8.5 x 14 in.
constexpr int32_t MinPaperWidth = 3000;
constexpr int32_t MinPaperLength = 5000;
constexpr int32_t MaxPaperWidth = 8500;
constexpr int32_t MaxPaperLength = 14000;

// A raster's dots along an edge at dpi, at most: the longest sheet either way round, plus one dot
// for a renderer's rounding. Readers of rasters refuse a header that claims more before they
// allocate a row, so a page never costs more than that sheet at that resolution.
constexpr uint32_t MaxRasterDots(int32_t dpi) {
  const int64_t edge = MaxPaperLength > MaxPaperWidth ? MaxPaperLength : MaxPaperWidth;
  return static_cast<uint32_t>((edge * dpi + 999) / 1000 + 1);
}

}  // namespace qelhost
