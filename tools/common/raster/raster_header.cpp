#include "raster_header.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "host_error.h"
#include "paper_catalogue.h"
#include "qelrender/qelrender.h"

using qelbase::FailureKind;
using qelbase::FeedTolerance;
using qelbase::HostError;
using qelbase::MaxCopies;
using qelbase::MaxDpiX;
using qelbase::MaxPaperLength;
using qelbase::MaxPaperWidth;
using qelbase::MaxRasterDots;
using qelbase::PageMedia;

namespace qelraster {
namespace {

// The longest edge a sheet may claim, in thousandths of an inch: the printer's longest sheet,
// either way round. A header that claims more is refused before any row is allocated or read.
constexpr int32_t MaxEdge = std::max(MaxPaperWidth, MaxPaperLength);

// The media source codes of the module's source table that a header names.
constexpr int16_t SourceAuto = QelMediaSourceCode("AUTO");
constexpr int16_t SourceManualFeed = QelMediaSourceCode("MANUALFEED");
constexpr int16_t SourceTray1 = QelMediaSourceCode("TRAY1");  // trays 1 to 5 follow it
constexpr uint32_t TrayCount = 5;
static_assert(QelMediaSourceCode("TRAY5") == SourceTray1 + TrayCount - 1);

[[noreturn]] void Refuse(const std::string &why) { throw HostError(FailureKind::Input, why); }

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

// Points within [0, limit] to dots; a value the header holds beyond them (or none at all, NaN)
// is held to them.
int32_t PointsToDots(double points, double limit, int32_t dpi) {
  const double held = std::isnan(points) ? 0 : std::clamp(points, 0.0, limit);
  return static_cast<int32_t>(std::lround(held * dpi / 72.0));
}

RasterColour ColourOf(const cups_page_header2_t &h) {
  if (h.cupsBitsPerColor != 8) {
    Refuse("raster with " + std::to_string(h.cupsBitsPerColor) + " bits a colour; the printer takes 8");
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
      Refuse("raster colour space " + std::to_string(space) + "; the printer takes RGB, gray or black");
  }
}

}  // namespace

int32_t PointsToThousandths(double points) {
  return static_cast<int32_t>(std::lround(points * 1000.0 / 72.0));
}

std::string DriverMediaName(const std::string &mediaType) {
  // The driver media names are those of the module's media type table; the first is plain.
  if (mediaType.empty()) return std::string(MediaTypeMap[0].driverName);
  const auto same = [&](std::string_view name) {
    return std::equal(name.begin(), name.end(), mediaType.begin(), mediaType.end(),
                      [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) ==
                               std::tolower(static_cast<unsigned char>(b));
                      });
  };
  for (const QelMediaType &type : MediaTypeMap) {
    if (same(type.driverName)) return std::string(type.driverName);
  }
  Refuse("media type \"" + mediaType + "\" is unknown to the printer");
}

int16_t MediaSourceCode(bool manualFeed, uint32_t mediaPosition) {
  if (manualFeed) return SourceManualFeed;
  if (mediaPosition == 0) return SourceAuto;
  if (mediaPosition <= TrayCount) return static_cast<int16_t>(SourceTray1 + mediaPosition - 1);
  Refuse("media position " + std::to_string(mediaPosition) + " is no tray of the printer");
}

RasterPage CheckRasterHeader(const cups_page_header2_t &h, const RasterPolicy &policy) {
  RasterPage page;
  const bool printerResolution =
      (h.HWResolution[0] == 600 || h.HWResolution[0] == 1200) && h.HWResolution[1] == 600;
  const bool taken = policy.scaled ? h.HWResolution[0] > 0 && h.HWResolution[1] > 0 &&
                                         h.HWResolution[0] <= INT32_MAX &&
                                         h.HWResolution[1] <= INT32_MAX
                                   : printerResolution;
  if (!taken) {
    Refuse("resolution " + std::to_string(h.HWResolution[0]) + "x" +
           std::to_string(h.HWResolution[1]) + " dpi; the printer takes " +
           (policy.scaled ? std::string("any") : std::string("600x600 and 1200x600")));
  }
  page.dpiX = static_cast<int32_t>(h.HWResolution[0]);
  page.dpiY = static_cast<int32_t>(h.HWResolution[1]);

  // The precise size when the renderer gives it, else the whole points.
  const double widthPoints = h.cupsPageSize[0] > 0 ? double{h.cupsPageSize[0]} : double(h.PageSize[0]);
  const double lengthPoints = h.cupsPageSize[1] > 0 ? double{h.cupsPageSize[1]} : double(h.PageSize[1]);
  const auto points = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
  };
  const std::string claimed = points(widthPoints) + " x " + points(lengthPoints) + " points";
  if (!(widthPoints > 0) || !(lengthPoints > 0)) Refuse("a page of " + claimed + " has no size");
  if (!(widthPoints * 1000 / 72 <= MaxEdge + FeedTolerance) ||
      !(lengthPoints * 1000 / 72 <= MaxEdge + FeedTolerance)) {
    Refuse("a page of " + claimed + " is larger than any sheet the printer feeds (at most " +
           std::to_string(MaxEdge / 1000) + " in on either edge)");
  }
  page.paper = {PointsToThousandths(widthPoints), PointsToThousandths(lengthPoints)};

  if (policy.headerMedia) {
    PageMedia media;
    media.mediaType = DriverMediaName(h.MediaType);
    media.source = MediaSourceCode(Word(h.ManualFeed) != CUPS_FALSE, h.MediaPosition);
    if (h.NumCopies > uint32_t{MaxCopies}) {
      Refuse(std::to_string(h.NumCopies) + " copies; the printer makes 1 to " +
             std::to_string(MaxCopies));
    }
    media.copies = h.NumCopies >= 1 ? static_cast<int32_t>(h.NumCopies)
                                    : std::max(policy.jobCopies, 1);
    page.media = media;
  }

  page.colour = ColourOf(h);
  const uint32_t maxAcross = MaxRasterDots(std::min(page.dpiX, MaxDpiX));
  const uint32_t maxDown = MaxRasterDots(std::min(page.dpiY, MaxDpiX));
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > maxAcross || h.cupsHeight > maxDown) {
    Refuse("raster of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
           " pixels is out of range at " + std::to_string(page.dpiX) + "x" +
           std::to_string(page.dpiY) + " dpi (at most " + std::to_string(maxAcross) + " x " +
           std::to_string(maxDown) + ")");
  }
  // A row holds its pixels and nothing more: renderers pad none, and a longer row claimed by
  // the header is refused before it is allocated.
  const uint64_t rowBytes = (uint64_t{h.cupsWidth} * h.cupsBitsPerPixel + 7) / 8;
  if (h.cupsBytesPerLine != rowBytes) {
    Refuse("raster rows of " + std::to_string(h.cupsBytesPerLine) + " bytes for " +
           std::to_string(h.cupsWidth) + " pixels of " + std::to_string(h.cupsBitsPerPixel) +
           " bits; they take " + std::to_string(rowBytes));
  }
  page.width = h.cupsWidth;
  page.height = h.cupsHeight;
  page.bytesPerLine = h.cupsBytesPerLine;

  if (policy.atImageableArea) {
    // The imageable area's bottom-left and top-right corners in points, from the sheet's
    // bottom-left; the raster's first row is the area's top.
    const bool precise = h.cupsImagingBBox[2] > 0 && h.cupsImagingBBox[3] > 0;
    const double left = precise ? double{h.cupsImagingBBox[0]} : double(h.ImagingBoundingBox[0]);
    double top = precise ? double{h.cupsImagingBBox[3]} : double(h.ImagingBoundingBox[3]);
    if (!(top > 0)) top = lengthPoints;
    page.left = PointsToDots(left, widthPoints, page.dpiX);
    page.top = PointsToDots(lengthPoints - top, lengthPoints, page.dpiY);
  }
  return page;
}

}  // namespace qelraster
