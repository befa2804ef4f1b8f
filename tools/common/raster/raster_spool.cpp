#include "raster_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "paper_catalogue.h"
#include "qelrender/qelrender.h"

namespace qelhost {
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

// One raster row onto a row of the sheet, 4 bytes a pixel (blue, green, red, a byte left white):
// the raster's columns from `first` on, `count` of them, each at its column of `column` (sheet
// pixel x takes raster pixel column[x]) or, without one, one after the other from sheet pixel
// `at`.
template <typename Convert>
void PlaceRow(const uint8_t *in, uint8_t *out, size_t inBytes, int64_t at, int64_t count,
              const std::vector<int64_t> *column, int64_t rasterWidth, Convert convert) {
  if (column == nullptr) {
    for (int64_t x = 0; x < count; ++x) convert(in + x * int64_t(inBytes), out + (at + x) * 4);
    return;
  }
  for (size_t x = 0; x < column->size(); ++x) {
    const int64_t sx = (*column)[x];
    if (sx >= rasterWidth) break;
    if (sx >= 0) convert(in + sx * int64_t(inBytes), out + x * 4);
  }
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

// A white raster row: 0 is white in black raster, 255 in the others.
uint8_t WhiteByte(RasterColour colour) { return colour == RasterColour::Black ? 0x00 : 0xFF; }

std::string SystemMessage(const std::string &what) { return what + ": " + std::strerror(errno); }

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
    media.copies = h.NumCopies >= 1 ? static_cast<int32_t>(std::min<uint32_t>(h.NumCopies, INT32_MAX))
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

RasterSpool::RasterSpool(const std::string &directory, std::string name, RasterPolicy policy)
    : name_(std::move(name)), policy_(policy) {
  std::string path = directory + "/raster-spool-XXXXXX";
  fd_ = mkstemp(path.data());
  if (fd_ < 0) {
    throw HostError(FailureKind::Output, SystemMessage("cannot make a raster spool in " + directory));
  }
  unlink(path.c_str());
}

RasterSpool::~RasterSpool() {
  if (writer_ != nullptr) cupsRasterClose(writer_);
  if (reader_ != nullptr) cupsRasterClose(reader_);
  close(fd_);
}

void RasterSpool::ReadStream(int fd, const CancelCheck &canceled) {
  const auto stop = [&] { return canceled && canceled(); };
  std::unique_ptr<cups_raster_t, decltype(&cupsRasterClose)> in(cupsRasterOpen(fd, CUPS_RASTER_READ),
                                                                &cupsRasterClose);
  if (!in) Refuse("the input is no raster stream");
  cups_page_header2_t header;
  std::vector<uint8_t> line;
  while (cupsRasterReadHeader2(in.get(), &header) != 0) {
    StartPage(header);
    const RasterPage &page = pages_.back().page;
    line.resize(page.bytesPerLine);
    for (uint32_t y = 0; y < page.height; ++y) {
      if (cupsRasterReadPixels(in.get(), line.data(), page.bytesPerLine) != page.bytesPerLine) {
        if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
        Refuse("page " + std::to_string(PageCount()) + ": the raster stream ends after row " +
               std::to_string(y) + " of a page of " + std::to_string(page.height));
      }
      WriteLine(y, line.data());
    }
    EndPage();
    if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
  }
  if (stop()) throw HostError(FailureKind::Canceled, "the job was cancelled");
}

void RasterSpool::StartPage(const cups_page_header2_t &header) {
  EndPage();
  RasterPage page;
  try {
    page = CheckRasterHeader(header, policy_);
  } catch (const HostError &e) {
    Refuse("page " + std::to_string(PageCount() + 1) + ": " + e.what());
  }
  const off_t at = lseek(fd_, 0, SEEK_END);
  if (at < 0) throw HostError(FailureKind::Output, SystemMessage("the raster spool"));
  writer_ = cupsRasterOpen(fd_, CUPS_RASTER_WRITE_COMPRESSED);
  cups_page_header2_t written = header;
  if (writer_ == nullptr || cupsRasterWriteHeader2(writer_, &written) == 0) {
    throw HostError(FailureKind::Output, SystemMessage("the raster spool cannot be written"));
  }
  white_.assign(page.bytesPerLine, WhiteByte(page.colour));
  pages_.push_back({page, static_cast<uint64_t>(at)});
  linesWritten_ = 0;
}

void RasterSpool::WriteWhiteTo(uint32_t rows) {
  while (linesWritten_ < rows) WriteLine(linesWritten_, white_.data());
}

void RasterSpool::WriteLine(uint32_t y, const uint8_t *line) {
  if (writer_ == nullptr) return;
  const RasterPage &page = pages_.back().page;
  // Lines come in order; one that comes again or past the page's end is dropped.
  if (y < linesWritten_ || y >= page.height) return;
  WriteWhiteTo(y);
  if (cupsRasterWritePixels(writer_, const_cast<uint8_t *>(line), page.bytesPerLine) !=
      page.bytesPerLine) {
    throw HostError(FailureKind::Output, SystemMessage("the raster spool cannot be written"));
  }
  ++linesWritten_;
}

void RasterSpool::EndPage() {
  if (writer_ == nullptr) return;
  WriteWhiteTo(pages_.back().page.height);
  cupsRasterClose(writer_);
  writer_ = nullptr;
}

const RasterPage &RasterSpool::Page(int page) const {
  return pages_.at(static_cast<size_t>(page)).page;
}

void RasterSpool::OpenPage(int page) {
  if (reader_ != nullptr) cupsRasterClose(reader_);
  reader_ = nullptr;
  readPage_ = -1;
  const Spooled &spooled = pages_.at(static_cast<size_t>(page));
  if (lseek(fd_, static_cast<off_t>(spooled.offset), SEEK_SET) < 0) {
    throw HostError(FailureKind::Input, SystemMessage("the raster spool"));
  }
  reader_ = cupsRasterOpen(fd_, CUPS_RASTER_READ);
  cups_page_header2_t header;
  if (reader_ == nullptr || cupsRasterReadHeader2(reader_, &header) == 0 ||
      header.cupsBytesPerLine != spooled.page.bytesPerLine) {
    throw HostError(FailureKind::Input, "the raster spool cannot be read back");
  }
  readPage_ = page;
  rowsRead_ = 0;
  row_.resize(spooled.page.bytesPerLine);
}

void RasterSpool::ReadRow() {
  const uint32_t bytes = static_cast<uint32_t>(row_.size());
  if (cupsRasterReadPixels(reader_, row_.data(), bytes) != bytes) {
    readPage_ = -1;
    throw HostError(FailureKind::Input, "the raster spool cannot be read back");
  }
  ++rowsRead_;
}

void RasterSpool::RenderRows(int pageIndex, const RasterLayout &layout, int32_t firstRow,
                             int32_t rows, uint8_t *pixels, size_t stride) {
  const RasterPage &page = Page(pageIndex);
  if (!policy_.scaled && (layout.dpiX != page.dpiX || layout.dpiY != page.dpiY)) {
    throw HostError(FailureKind::Input,
                    "page " + std::to_string(pageIndex + 1) + " is rendered at " +
                        std::to_string(page.dpiX) + "x" + std::to_string(page.dpiY) +
                        " dpi, but the module prints it at " + std::to_string(layout.dpiX) +
                        "x" + std::to_string(layout.dpiY));
  }
  const std::lock_guard lock(readMutex_);
  const int32_t width = std::max(layout.width, 0);
  // The sheet's columns and rows at the layout's resolution onto the raster's: the same dot at
  // the same resolution, else the nearest pixel.
  const bool sameDots = layout.dpiX == page.dpiX;
  std::vector<int64_t> column;
  if (!sameDots) {
    column.resize(static_cast<size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
      column[static_cast<size_t>(x)] = int64_t{x} * page.dpiX / layout.dpiX - page.left;
    }
  }
  // The raster's columns that land on the sheet, at the same resolution.
  const int64_t visible = std::clamp<int64_t>(int64_t{width} - page.left, 0, page.width);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t *out = pixels + static_cast<size_t>(r) * stride;
    if (width == 0) continue;
    std::memset(out, 0xFF, static_cast<size_t>(width) * 4);
    const int64_t y = int64_t{firstRow + r} * page.dpiY / layout.dpiY - page.top;
    if (y < 0 || y >= page.height) continue;
    // Rows come in order; a row above the one held reads the page again from its start.
    if (readPage_ != pageIndex || y + 1 < int64_t{rowsRead_}) OpenPage(pageIndex);
    while (int64_t{rowsRead_} <= y) ReadRow();
    const std::vector<int64_t> *columns = sameDots ? nullptr : &column;
    const uint8_t *in = row_.data();
    switch (page.colour) {
      case RasterColour::Rgb:
        PlaceRow(in, out, 3, page.left, visible, columns, page.width,
                 [](const uint8_t *p, uint8_t *q) {
                   q[0] = p[2];
                   q[1] = p[1];
                   q[2] = p[0];
                 });
        break;
      case RasterColour::White:
        PlaceRow(in, out, 1, page.left, visible, columns, page.width,
                 [](const uint8_t *p, uint8_t *q) { q[0] = q[1] = q[2] = p[0]; });
        break;
      case RasterColour::Black:
        PlaceRow(in, out, 1, page.left, visible, columns, page.width,
                 [](const uint8_t *p, uint8_t *q) {
                   q[0] = q[1] = q[2] = static_cast<uint8_t>(255 - p[0]);
                 });
        break;
    }
  }
}

}  // namespace qelhost
