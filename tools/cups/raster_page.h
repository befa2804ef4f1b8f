// One page of the print server's raster, as the module's StartPage and SetImageArea take it.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qelrender/qelrender.h"

namespace qelcups {

// How the pixels of one raster row are laid out.
enum class RasterColour {
  Rgb,   // 3 bytes a pixel: red, green, blue
  White, // 1 byte a pixel, luminance: 0 black, 255 white
  Black, // 1 byte a pixel, ink: 0 white, 255 black
};

struct PageSetup {
  int32_t dpi[2] = {};    // x, y
  int32_t paper[2] = {};  // width, length in thousandths of an inch
  int16_t source = 0;     // media source code
  std::string mediaType;  // driver media type name
  int32_t copies = 1;

  // The page image covers the whole sheet; the raster, which the print server renders for the
  // imageable area only, lies at rasterLeft, rasterTop in it.
  int32_t rasterLeft = 0;
  int32_t rasterTop = 0;
  int32_t rasterWidth = 0;   // pixels a raster row
  int32_t rasterHeight = 0;  // raster rows
  uint32_t bytesPerLine = 0;
  RasterColour colour = RasterColour::Rgb;
};

// The media source codes of the module's source table that the driver uses.
inline constexpr int16_t kSourceAuto = QelMediaSourceCode("AUTO");
inline constexpr int16_t kSourceManualFeed = QelMediaSourceCode("MANUALFEED");
inline constexpr int16_t kSourceTray1 = QelMediaSourceCode("TRAY1");  // trays 1 to 5 follow it
inline constexpr int kTrayCount = 5;
static_assert(QelMediaSourceCode("TRAY5") == kSourceTray1 + kTrayCount - 1);

// Points (1/72 inch) to thousandths of an inch, rounded to the nearest.
int32_t PointsToThousandths(double points);

// The driver media name for a header's MediaType (compared without regard to case; empty is
// plain paper), or HostError (Input).
std::string_view DriverMediaName(std::string_view mediaType);

// The media source code: manual feed when the header asks for it, else MediaPosition 0 for
// automatic selection and 1 to 5 for the trays; any other position is a HostError
// (Input).
int16_t MediaSourceCode(bool manualFeed, uint32_t mediaPosition);

// Maps a page header; throws HostError (Input) for one the driver cannot print
// (a resolution or colour space that the PPD never asks for, a media name the module does not
// know, sizes out of range). jobCopies (the
// filter's copies argument) stands in when the header carries no copy count.
PageSetup MapPageHeader(const cups_page_header2_t &header, int32_t jobCopies);

}  // namespace qelcups
