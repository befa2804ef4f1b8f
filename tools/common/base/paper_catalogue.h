// Paper sizes that hosts offer beyond the module's own paper table. The module prints each of them
// as CUSTOM with its size in dots; qelprint's --paper, the PPD and the printer application all take
// their names and sizes from here, so the three agree.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qelbase {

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

// The printer's highest resolution; with the longest paper it feeds, its largest raster.
inline constexpr int32_t MaxDpiX = 1200, MaxDpiY = 600;

// A sheet's edges may be off by this much, in thousandths of an inch, and still be what the printer
// feeds: a dot of rounding at 600 dpi on either side.
constexpr int32_t FeedTolerance = 2;

// Whether the printer can feed a page of width x length, in thousandths of an inch as the page
// lies in the job stream: the width goes across the paper path, the length along it. The printer
// feeds every sheet short edge first, so a landscape page (wider than long) is wider than any
// sheet it feeds unless it is turned; the reason then says that turned it would fit.
enum class Feed : uint8_t { Fits, NoSize, TooWide, TooLong, TooSmall };

constexpr Feed CheckFeed(int32_t width, int32_t length) {
  if (width <= 0 || length <= 0) return Feed::NoSize;
  if (width > MaxPaperWidth + FeedTolerance) return Feed::TooWide;
  if (length > MaxPaperLength + FeedTolerance) return Feed::TooLong;
  if (width < MinPaperWidth - FeedTolerance || length < MinPaperLength - FeedTolerance) {
    return Feed::TooSmall;
  }
  return Feed::Fits;
}

// Why the printer cannot feed a page of width x length, or "" when it can: every host refuses such
// a page before it is written, and `inspect` refuses a stream that holds one.
inline std::string FeedProblem(int32_t width, int32_t length) {
  const auto inches = [](int32_t thousandths, const char *format = "%.2f") {
    char text[32];
    std::snprintf(text, sizeof text, format, thousandths / 1000.0);
    return std::string(text);
  };
  const auto limit = [&](int32_t thousandths) { return inches(thousandths, "%g"); };
  const std::string size = inches(width) + " x " + inches(length) + " in";
  const std::string turned = CheckFeed(length, width) == Feed::Fits ? "; turned, it would fit" : "";
  switch (CheckFeed(width, length)) {
    case Feed::Fits:
      return "";
    case Feed::NoSize:
      return "a page of " + size + " has no size";
    case Feed::TooWide:
      return size + " is wider than the printer feeds (at most " + limit(MaxPaperWidth) +
             " in across)" + turned;
    case Feed::TooLong:
      return size + " is longer than the printer feeds (at most " + limit(MaxPaperLength) + " in)" + turned;
    case Feed::TooSmall:
      return size + " is smaller than the printer's smallest sheet (" + limit(MinPaperWidth) + " x " +
             limit(MinPaperLength) + " in)" + turned;
  }
  return "";
}

// A raster's dots along an edge at dpi, at most: the longest sheet either way round, plus one dot
// for a renderer's rounding. Readers of rasters refuse a header that claims more before they
// allocate a row, so a page never costs more than that sheet at that resolution.
constexpr uint32_t MaxRasterDots(int32_t dpi) {
  const int64_t edge = MaxPaperLength > MaxPaperWidth ? MaxPaperLength : MaxPaperWidth;
  return static_cast<uint32_t>((edge * dpi + 999) / 1000 + 1);
}

}  // namespace qelbase
