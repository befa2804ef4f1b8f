#include "raster_page.h"

#include "qelrender/qelrender.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qelcups {
namespace {

// The longest edge taken, in thousandths of an inch: far beyond any sheet of the printer, and
// small enough that dots at 2400 dpi stay well inside 32 bits.
constexpr int32_t kMaxEdge = 100000;
constexpr uint32_t kMaxRasterDots = 240000;

int32_t PointsToDots(double points, int32_t dpi) {
  return static_cast<int32_t>(std::lround(points * dpi / 72.0));
}

RasterColour ColourOf(const cups_page_header2_t &h) {
  if (h.cupsBitsPerColor != 8) {
    throw PageError("raster with " + std::to_string(h.cupsBitsPerColor) +
                    " bits a colour; the driver takes 8");
  }
  switch (h.cupsColorSpace) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      if (h.cupsBitsPerPixel != 24 || h.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        throw PageError("RGB raster that is not 24-bit chunky");
      }
      return RasterColour::Rgb;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      if (h.cupsBitsPerPixel != 8) throw PageError("gray raster that is not 8-bit");
      return RasterColour::White;
    case CUPS_CSPACE_K:
      if (h.cupsBitsPerPixel != 8) throw PageError("black raster that is not 8-bit");
      return RasterColour::Black;
    default:
      throw PageError("raster colour space " + std::to_string(h.cupsColorSpace) +
                      "; the driver takes RGB or gray");
  }
}

}  // namespace

int32_t PointsToThousandths(double points) {
  return static_cast<int32_t>(std::lround(points * 1000.0 / 72.0));
}

std::string_view DriverMediaName(std::string_view mediaType) {
  // The driver media names are those of the module's media type table; the first is plain.
  if (mediaType.empty()) return QelMediaTypes[0].driverName;
  for (const QelMediaType &type : QelMediaTypes) {
    if (SameText(type.driverName, mediaType)) return type.driverName;
  }
  throw PageError("media type \"" + std::string(mediaType) + "\" is unknown to the printer");
}

int16_t MediaSourceCode(bool manualFeed, uint32_t mediaPosition) {
  if (manualFeed) return kSourceManualFeed;
  if (mediaPosition == 0) return kSourceAuto;
  if (mediaPosition <= kTrayCount) {
    return static_cast<int16_t>(kSourceTray1 + static_cast<int16_t>(mediaPosition) - 1);
  }
  throw PageError("media position " + std::to_string(mediaPosition) + " is no tray of the printer");
}

PageSetup MapPageHeader(const cups_page_header2_t &h, int32_t jobCopies) {
  PageSetup page;
  bool supported = (h.HWResolution[0] == 600 || h.HWResolution[0] == 1200) &&
                   h.HWResolution[1] == 600;
  if (!supported) {
    throw PageError("resolution " + std::to_string(h.HWResolution[0]) + "x" +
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
    throw PageError("page size " + std::to_string(widthPoints) + " x " +
                    std::to_string(lengthPoints) + " points is out of range");
  }

  page.mediaType = DriverMediaName(h.MediaType);
  page.source = MediaSourceCode(h.ManualFeed != CUPS_FALSE, h.MediaPosition);
  page.copies = h.NumCopies >= 1 ? static_cast<int32_t>(h.NumCopies) : std::max(jobCopies, 1);

  page.colour = ColourOf(h);
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxRasterDots ||
      h.cupsHeight > kMaxRasterDots) {
    throw PageError("raster of " + std::to_string(h.cupsWidth) + " x " +
                    std::to_string(h.cupsHeight) + " pixels is out of range");
  }
  if (uint64_t{h.cupsBytesPerLine} * 8 < uint64_t{h.cupsWidth} * h.cupsBitsPerPixel) {
    throw PageError("raster rows of " + std::to_string(h.cupsBytesPerLine) +
                    " bytes are too short for their pixels");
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
