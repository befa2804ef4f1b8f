// A CUPS, PWG or Apple raster page header checked, once, before anything of its page is read:
// what the page is (RasterPage) under the host's policy (RasterPolicy), and the media it names.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <optional>
#include <string>

#include "page_source.h"

namespace qelraster {

// How a host lays a raster's pages on their sheets: what differs between a print server's raster,
// rendered for a driver, and a client's raster, in the same format.
struct RasterPolicy {
  // The raster covers the header's imageable area only and lies at its corner, as a print
  // server renders for a driver with margins; else it lies at the sheet's top-left corner (a
  // PWG raster is the whole sheet).
  bool atImageableArea = false;
  // Rendered at another resolution than its own, the raster is scaled to the nearest pixel, so
  // any resolution is taken (held to the printer's finest for its size bound); else only the
  // printer's resolutions are, printed dot for dot.
  bool scaled = false;
  // Each page brings its media from its header (media type, manual feed or tray, copies, the
  // job's copies where the header gives none); else the job's media apply.
  bool headerMedia = false;
  int32_t jobCopies = 1;
};

// How the pixels of one raster row are laid out.
enum class RasterColour : uint8_t {
  Rgb,    // 3 bytes a pixel: red, green, blue
  White,  // 1 byte a pixel, luminance: 0 black, 255 white
  Black,  // 1 byte a pixel, ink: 0 white, 255 black
};

// One page as its header describes it, checked.
struct RasterPage {
  qelbase::PaperSize paper;  // thousandths of an inch
  int32_t dpiX = 0;
  int32_t dpiY = 0;
  // Where the raster's first pixel lies on the sheet, in dots at the raster's resolution.
  int32_t left = 0;
  int32_t top = 0;
  uint32_t width = 0;   // pixels a row
  uint32_t height = 0;  // rows
  uint32_t bytesPerLine = 0;
  RasterColour colour = RasterColour::White;
  std::optional<qelbase::PageMedia> media;  // with RasterPolicy::headerMedia
};

// The one set of checks of a raster page header, before anything of the page is allocated:
// 8 bits a colour; gray, black or chunky RGB; rows exactly as long as their pixels; a resolution
// the policy takes; a sheet of at most the printer's longest edge (14 in) either way; a raster of
// at most that edge plus a dot at its resolution (held to 1200 dpi); the media the policy reads.
// Throws HostError (Input) naming what is wrong.
RasterPage CheckRasterHeader(const cups_page_header2_t &header, const RasterPolicy &policy);

// Points (1/72 inch) to thousandths of an inch, rounded to the nearest.
int32_t PointsToThousandths(double points);

// The driver media name of a header's MediaType (compared without regard to case; empty is
// plain paper), or HostError (Input).
std::string DriverMediaName(const std::string &mediaType);
// The media source code: manual feed when the header asks for it, else MediaPosition 0 for
// automatic selection and 1 to 5 for the trays; any other position is a HostError (Input).
int16_t MediaSourceCode(bool manualFeed, uint32_t mediaPosition);

}  // namespace qelraster
