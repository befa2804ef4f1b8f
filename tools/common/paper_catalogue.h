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

// The module's own paper table as its page headers name the sizes (portrait, thousandths of an
// inch); a page within PaperTolerance of both edges of a row carries that row's name.
struct ModulePaper {
  std::string_view name;
  int32_t width;
  int32_t length;
};
constexpr std::array<ModulePaper, 11> ModulePapers = {{
    {"LETTER", 8500, 11000},
    {"A4", 8268, 11693},
    {"A5", 5846, 8268},
    {"A6", 4134, 5827},
    {"JISB5", 7165, 10118},
    {"JIS B6", 5039, 7165},
    {"INVOICE", 5500, 8500},
    {"16K", 7677, 10630},
    {"16K_197x273", 7757, 10748},
    {"16K_184x260", 7243, 10237},
    {"EXECUTIVE", 7248, 10500},
}};
constexpr int32_t PaperTolerance = 100;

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

}  // namespace qelhost
