#include "raster_page.h"

#include "host_error.h"
#include "paper_catalogue.h"
#include "qelrender/qelrender.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qelcups {
namespace {

// A page header the driver cannot print.
[[noreturn]] void Refuse(const std::string &why) {
  throw qelhost::HostError(qelhost::FailureKind::Input, why);
}

// The longest edge taken, in thousandths of an inch: the printer's longest sheet, either way
// round. A header that claims more is refused before any row is allocated or read, so that a
// page never costs more than the printer's largest sheet at its highest resolution.
constexpr int32_t kMaxEdge = std::max(qelhost::MaxPaperWidth, qelhost::MaxPaperLength);

// The header's enumerated words (colour space, order, booleans) hold whatever the stream
// carried; read through their enum types, a value outside the enumeration would be undefined.
// They are read as the 32-bit integers they are.
template <typename Enum>
uint32_t Word(const Enum &field) {
  static_assert(sizeof(Enum) == sizeof(uint32_t));
  uint32_t value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

int32_t PointsToDots(double points, int32_t dpi) {
  return static_cast<int32_t>(std::lround(points * dpi / 72.0));
}

RasterColour ColourOf(const cups_page_header2_t &h) {
  if (h.cupsBitsPerColor != 8) {
    Refuse("raster with " + std::to_string(h.cupsBitsPerColor) +
                    " bits a colour; the driver takes 8");
  }
  const uint32_t space = Word(h.cupsColorSpace);
  switch (space) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      if (h.cupsBitsPerPixel != 24 || Word(h.cupsColorOrder) != CUPS_ORDER_CHUNKED) {
        Refuse("RGB raster that is not 24-bit chunky");
      }
      return RasterColour::Rgb;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      if (h.cupsBitsPerPixel != 8) Refuse("gray raster that is not 8-bit");
      return RasterColour::White;
    case CUPS_CSPACE_K:
      if (h.cupsBitsPerPixel != 8) Refuse("black raster that is not 8-bit");
      return RasterColour::Black;
    default:
      Refuse("raster colour space " + std::to_string(space) +
                      "; the driver takes RGB or gray");
  }
}

}  // namespace

int32_t PointsToThousandths(double points) {
  return static_cast<int32_t>(std::lround(points * 1000.0 / 72.0));
}

std::string_view DriverMediaName(std::string_view mediaType) {
  // The driver media names are those of the module's media type table; the first is plain.
  if (mediaType.empty()) return MediaTypeMap[0].driverName;
  for (const QelMediaType &type : MediaTypeMap) {
    if (SameText(type.driverName, mediaType)) return type.driverName;
  }
  Refuse("media type \"" + std::string(mediaType) + "\" is unknown to the printer");
}

int16_t MediaSourceCode(bool manualFeed, uint32_t mediaPosition) {
  if (manualFeed) return kSourceManualFeed;
  if (mediaPosition == 0) return kSourceAuto;
  if (mediaPosition <= kTrayCount) {
    return static_cast<int16_t>(kSourceTray1 + static_cast<int16_t>(mediaPosition) - 1);
  }
  Refuse("media position " + std::to_string(mediaPosition) + " is no tray of the printer");
}

PageSetup MapPageHeader(const cups_page_header2_t &h, int32_t jobCopies) {
  PageSetup page;
  bool supported = (h.HWResolution[0] == 600 || h.HWResolution[0] == 1200) &&
                   h.HWResolution[1] == 600;
  if (!supported) {
    Refuse("resolution " + std::to_string(h.HWResolution[0]) + "x" +
                    std::to_string(h.HWResolution[1]) +
                    " dpi; the printer takes 600x600 and 1200x600");
  }
  page.dpi[0] = static_cast<int32_t>(h.HWResolution[0]);
  page.dpi[1] = static_cast<int32_t>(h.HWResolution[1]);

  // The precise size when the renderer gives it, else the whole points.
  double widthPoints = h.cupsPageSize[0] > 0 ? static_cast<double>(h.cupsPageSize[0]) : static_cast<double>(h.PageSize[0]);
  double lengthPoints = h.cupsPageSize[1] > 0 ? static_cast<double>(h.cupsPageSize[1]) : static_cast<double>(h.PageSize[1]);
  page.paper[0] = PointsToThousandths(widthPoints);
  page.paper[1] = PointsToThousandths(lengthPoints);
  if (page.paper[0] <= 0 || page.paper[1] <= 0 || page.paper[0] > kMaxEdge ||
      page.paper[1] > kMaxEdge) {
    Refuse("page size " + std::to_string(widthPoints) + " x " +
                    std::to_string(lengthPoints) + " points is out of range (the printer's " +
                    "longest sheet is " + std::to_string(kMaxEdge / 1000) + " inches)");
  }

  page.mediaType = DriverMediaName(h.MediaType);
  page.source = MediaSourceCode(Word(h.ManualFeed) != CUPS_FALSE, h.MediaPosition);
  page.copies = h.NumCopies >= 1 ? static_cast<int32_t>(h.NumCopies) : std::max(jobCopies, 1);

  page.colour = ColourOf(h);
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > qelhost::MaxRasterDots(page.dpi[0]) ||
      h.cupsHeight > qelhost::MaxRasterDots(page.dpi[1])) {
    Refuse("raster of " + std::to_string(h.cupsWidth) + " x " +
                    std::to_string(h.cupsHeight) + " pixels is out of range at " +
                    std::to_string(page.dpi[0]) + "x" + std::to_string(page.dpi[1]) +
                    " dpi (at most " + std::to_string(qelhost::MaxRasterDots(page.dpi[0])) + " x " +
                    std::to_string(qelhost::MaxRasterDots(page.dpi[1])) + ")");
  }
  // A row holds its pixels and nothing more: the renderer pads none, and a longer row claimed
  // by the header is refused before it is allocated.
  const uint64_t rowBytes = (uint64_t{h.cupsWidth} * h.cupsBitsPerPixel + 7) / 8;
  if (h.cupsBytesPerLine != rowBytes) {
    Refuse("raster rows of " + std::to_string(h.cupsBytesPerLine) + " bytes for " +
                    std::to_string(h.cupsWidth) + " pixels of " +
                    std::to_string(h.cupsBitsPerPixel) + " bits; they take " +
                    std::to_string(rowBytes));
  }
  page.rasterWidth = static_cast<int32_t>(h.cupsWidth);
  page.rasterHeight = static_cast<int32_t>(h.cupsHeight);
  page.bytesPerLine = h.cupsBytesPerLine;

  // The imageable area's bottom-left and top-right corners in points, from the sheet's
  // bottom-left; the raster's first row is the area's top.
  bool precise = h.cupsImagingBBox[2] > 0 && h.cupsImagingBBox[3] > 0;
  double left = precise ? static_cast<double>(h.cupsImagingBBox[0]) : static_cast<double>(h.ImagingBoundingBox[0]);
  double top = precise ? static_cast<double>(h.cupsImagingBBox[3]) : static_cast<double>(h.ImagingBoundingBox[3]);
  if (top <= 0) top = lengthPoints;
  page.rasterLeft = std::max(0, PointsToDots(left, page.dpi[0]));
  page.rasterTop = std::max(0, PointsToDots(lengthPoints - top, page.dpi[1]));
  return page;
}

}  // namespace qelcups
