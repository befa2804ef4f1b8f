// The print server's raster stream, read page by page and placed row by row on the whole sheet.
#pragma once

#include "raster_page.h"

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qelcups {

// 4 bytes a pixel: blue, green, red and a byte that nobody reads, the layout that the module's
// colour conversion takes.
inline constexpr std::size_t kSheetBytesPerPixel = 4;

class RasterReader {
 public:
  // Reads the raster stream from fd, which stays the caller's.
  explicit RasterReader(int fd);
  ~RasterReader();
  RasterReader(const RasterReader &) = delete;
  RasterReader &operator=(const RasterReader &) = delete;

  // The next page's header; false at the end of the stream.
  bool NextPage(cups_page_header2_t &header);

  // Fills `rows` rows of the sheet, sheetWidth pixels each, from sheet row firstRow on, each
  // stride bytes apart in band: raster pixels where the raster lies, white elsewhere. Rows come in order, top to bottom;
  // raster rows above firstRow that were never asked for are read and dropped. Throws HostError
  // when the stream ends inside the page.
  void FillRows(const PageSetup &page, int32_t sheetWidth, int32_t firstRow, int32_t rows,
                std::span<uint8_t> band, std::size_t stride);

  // The page's next raster row, valid until the next call. Throws HostError when the stream
  // ends inside the page.
  std::span<const uint8_t> ReadRow(const PageSetup &page);

  // Reads and drops what is left of the page's raster, so that the next header can be read.
  void FinishPage(const PageSetup &page);

 private:
  cups_raster_t *raster_ = nullptr;
  int32_t rasterRowsRead_ = 0;
  std::vector<uint8_t> row_;
};

}  // namespace qelcups
