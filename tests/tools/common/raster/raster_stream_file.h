// Raster streams for the tests, written with libcups into temporary files.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace qelraster {

struct RasterFilePage {
  cups_page_header2_t header;
  std::vector<std::vector<uint8_t>> rows;
};

// A small page: 4 x 3 pixels of raster in the given colour space, with one dot of margin at
// the left and the top of a sheet of 6 x 5 dots at 600 dpi.
inline cups_page_header2_t SmallHeader(cups_cspace_t space, unsigned bytesPerPixel) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  h.HWResolution[0] = h.HWResolution[1] = 600;
  h.cupsPageSize[0] = 6 * 72.0f / 600;  // 6 dots wide
  h.cupsPageSize[1] = 5 * 72.0f / 600;  // 5 dots long
  h.cupsImagingBBox[0] = 1 * 72.0f / 600;  // one dot of margin on the left
  h.cupsImagingBBox[3] = 4 * 72.0f / 600;  // one dot of margin at the top
  h.cupsImagingBBox[2] = h.cupsPageSize[0];
  h.cupsColorSpace = space;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 8 * bytesPerPixel;
  h.cupsWidth = 4;
  h.cupsHeight = 3;
  h.cupsBytesPerLine = 4 * bytesPerPixel;
  h.NumCopies = 1;
  return h;
}

// The header with its sheet made the printer's smallest (3 x 5 in), the raster where it was: a
// page the page loop prints (it refuses a sheet the printer cannot feed).
inline cups_page_header2_t OnSmallestSheet(cups_page_header2_t h) {
  h.cupsPageSize[0] = h.cupsImagingBBox[2] = 3 * 72;
  h.cupsPageSize[1] = 5 * 72;
  h.cupsImagingBBox[3] = 5 * 72 - 1 * 72.0f / 600;  // one dot of margin at the top
  return h;
}

// A raster stream in a temporary file, open for reading at its start, written in the mode (rows
// as they are, or compressed); with truncate, the last page lacks its last row.
class RasterFile {
 public:
  explicit RasterFile(const std::vector<RasterFilePage> &pages, bool truncate = false,
                      cups_mode_t mode = CUPS_RASTER_WRITE) {
    std::FILE *file = std::tmpfile();
    fd_ = dup(fileno(file));
    std::fclose(file);
    cups_raster_t *out = cupsRasterOpen(fd_, mode);
    for (const RasterFilePage &page : pages) {
      cups_page_header2_t h = page.header;
      cupsRasterWriteHeader2(out, &h);
      const bool last = &page == &pages.back();
      std::size_t rows = truncate && last ? page.rows.size() - 1 : page.rows.size();
      for (std::size_t r = 0; r < rows; ++r) {
        std::vector<uint8_t> row = page.rows[r];
        cupsRasterWritePixels(out, row.data(), static_cast<unsigned>(row.size()));
      }
    }
    cupsRasterClose(out);
    lseek(fd_, 0, SEEK_SET);
  }
  ~RasterFile() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace qelraster
