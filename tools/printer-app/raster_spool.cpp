/*
 * Lays the rasters of all pages end to end in one temporary file and turns bands of rows back into
 * four-byte pixels at the resolution a layout asks for. StartPage checks a page and sets aside its
 * byte range, WriteLine fills lines of the newest page, and RenderRows finds them again by the
 * same offset arithmetic. The page records in memory hold the offsets and which lines have
 * arrived; the file holds pixels alone. Reads and writes name their own position, so the calls
 * share no file cursor.
 */
#include "raster_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "documents.h"
#include "host_error.h"
#include "paper_catalogue.h"

namespace qelprinter {
namespace {

using qelhost::FailureKind;
using qelhost::HostError;

// The largest raster worth spooling along an edge: the longest sheet at the raster's own
// resolution, or at the printer's finest where the raster claims a finer one (it is scaled).
uint32_t MaxDots(int32_t dpi) { return qelhost::MaxRasterDots(std::min(dpi, qelhost::MaxDpiX)); }

}  // namespace

RasterSpool::RasterSpool(const std::string &directory, std::string name) : name_(std::move(name)) {
  std::string path = directory + "/qelprinter-spool-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  fd_ = mkstemp(path.data());
  if (fd_ < 0) {
    throw HostError(FailureKind::Output,
                    path + ": cannot make a raster spool: " + std::strerror(errno));
  }
  // The open descriptor keeps the data alive without a name, so the space is freed when it closes,
  // even after a crash.
  unlink(path.c_str());
}

RasterSpool::~RasterSpool() {
  if (fd_ >= 0) close(fd_);
}

void RasterSpool::StartPage(const RasterPageFormat &format) {
  const std::string page = "page " + std::to_string(pages_.size() + 1);
  if (format.bitsPerPixel != 8 && format.bitsPerPixel != 24) {
    throw HostError(FailureKind::Input,
                    page + ": " + std::to_string(format.bitsPerPixel) +
                        "-bit raster; the printer takes 8-bit gray or 24-bit colour");
  }
  // The order matters: both resolutions are known to be positive before MaxDots sees them.
  if (format.dpiX <= 0 || format.dpiY <= 0 || format.width == 0 || format.height == 0 ||
      format.width > MaxDots(format.dpiX) || format.height > MaxDots(format.dpiY) ||
      format.paper.width <= 0 || format.paper.length <= 0) {
    throw HostError(FailureKind::Input, page + ": a raster of " + std::to_string(format.width) +
                                            " x " + std::to_string(format.height) +
                                            " pixels is no page this printer can print");
  }
  const uint32_t bytesPerLine = format.width * (format.bitsPerPixel / 8);
  pages_.push_back({format, end_, bytesPerLine, std::vector<bool>(format.height, false)});
  // The product is widened to 64 bits first. A colour page of 100 x 200 pixels has 300 bytes a
  // line and takes 60000 bytes, so the next page starts 60000 further on.
  end_ += uint64_t{bytesPerLine} * format.height;
}

void RasterSpool::WriteLine(uint32_t y, const uint8_t *line) {
  if (pages_.empty()) return;
  Page &page = pages_.back();
  // A line past the page's height would land in the next page's range, so it is dropped.
  if (y >= page.format.height) return;
  const uint64_t at = page.offset + uint64_t{y} * page.bytesPerLine;
  size_t done = 0;
  // pwrite may take only part of the line, so the loop goes on from where it stopped. A write of
  // nothing is reported as a full disk.
  while (done < page.bytesPerLine) {
    const ssize_t n =
        pwrite(fd_, line + done, page.bytesPerLine - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw HostError(FailureKind::Output, "the raster spool cannot be written: " +
                                               std::string(std::strerror(n < 0 ? errno : ENOSPC)));
    }
    done += static_cast<size_t>(n);
  }
  // Set only once the whole line is in the file, so a failed write leaves the line white.
  page.written[y] = true;
}

const RasterPageFormat &RasterSpool::Format(int page) const {
  return pages_.at(static_cast<size_t>(page)).format;
}

qelhost::PaperSize RasterSpool::PageSize(int page) const { return Format(page).paper; }

void RasterSpool::RenderRows(int pageIndex, const qelhost::RasterLayout &layout, int32_t firstRow,
                             int32_t rows, uint8_t *pixels, size_t stride) {
  const Page &page = pages_.at(static_cast<size_t>(pageIndex));
  const RasterPageFormat &f = page.format;
  const uint32_t channels = f.bitsPerPixel / 8;
  std::vector<uint8_t> line(page.bytesPerLine);
  // The page's raster is placed on the layout dot for dot at the same resolution, and scaled to
  // the nearest pixel at another; what it does not cover is white.
  std::vector<int64_t> column(static_cast<size_t>(std::max(layout.width, 0)));
  // Worked out once for all rows of the band: on a 1200 dpi layout, column 5 of a 600 dpi raster
  // comes from pixel 5 * 600 / 1200 = 2.
  for (int32_t x = 0; x < layout.width; ++x) {
    column[static_cast<size_t>(x)] = int64_t{x} * f.dpiX / layout.dpiX;
  }
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t *out = pixels + static_cast<size_t>(r) * stride;
    std::memset(out, 0xFF, static_cast<size_t>(layout.width) * 4);
    const int64_t y = int64_t{firstRow + r} * f.dpiY / layout.dpiY;
    // A line never written would read back as zeros or hit the end of the file, so it is skipped
    // and keeps the white fill.
    if (y < 0 || y >= f.height || !page.written[static_cast<size_t>(y)]) continue;
    const uint64_t at = page.offset + static_cast<uint64_t>(y) * page.bytesPerLine;
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n =
          pread(fd_, line.data() + done, line.size() - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw HostError(FailureKind::Input, "the raster spool cannot be read back");
      done += static_cast<size_t>(n);
    }
    for (int32_t x = 0; x < layout.width; ++x) {
      const int64_t sx = column[static_cast<size_t>(x)];
      // Source columns never decrease, so the first one past the raster ends the row.
      if (sx >= f.width) break;
      const uint8_t *p = line.data() + sx * channels;
      uint8_t *q = out + size_t(x) * 4;
      if (channels == 3) {
        // The spool holds red first and the output takes blue first; the fourth byte keeps its
        // 0xFF.
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
      } else {
        const uint8_t level = f.blackIsHigh ? static_cast<uint8_t>(255 - p[0]) : p[0];
        q[0] = q[1] = q[2] = level;
      }
    }
  }
}

}  // namespace qelprinter
