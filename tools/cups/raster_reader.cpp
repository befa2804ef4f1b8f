/*
 * Decodes a CUPS raster stream forwards only and lays its rows onto white bands of the whole
 * sheet. NextPage must come before a page's rows, and rasterRowsRead_ counts those taken since,
 * while row_ keeps the latest one. FillRows and FinishPage both advance through ReadRow.
 */
#include "raster_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host_error.h"

namespace qelcups {

RasterReader::RasterReader(int fd) : raster_(cupsRasterOpen(fd, CUPS_RASTER_READ)) {
  if (raster_ == nullptr) throw qelhost::HostError(qelhost::FailureKind::Input, "the input is no CUPS raster stream");
}

// Closing the raster leaves the file descriptor open; it stays with whoever passed it in.
RasterReader::~RasterReader() { cupsRasterClose(raster_); }

bool RasterReader::NextPage(cups_page_header2_t &header) {
  rasterRowsRead_ = 0;
  return cupsRasterReadHeader2(raster_, &header) != 0;
}

std::span<const uint8_t> RasterReader::ReadRow(const PageSetup &page) {
  // The buffer is reused, so the returned span holds good only until the next ReadRow.
  row_.resize(page.bytesPerLine);
  if (cupsRasterReadPixels(raster_, row_.data(), page.bytesPerLine) != page.bytesPerLine) {
    throw qelhost::HostError(qelhost::FailureKind::Input,
                             "the raster stream ends after row " + std::to_string(rasterRowsRead_) +
                                 " of a page of " + std::to_string(page.rasterHeight));
  }
  ++rasterRowsRead_;
  return row_;
}

void RasterReader::FillRows(const PageSetup &page, int32_t sheetWidth, int32_t firstRow,
                            int32_t rows, std::span<uint8_t> band, std::size_t stride) {
  // A sheet narrower than a dot has no pixels to fill (and its band may be no memory at all);
  // the raster rows are still read in order when later rows are asked for.
  if (sheetWidth <= 0) return;
  const std::size_t sheetBytes = static_cast<std::size_t>(sheetWidth) * kSheetBytesPerPixel;
  // The raster's columns that land on the sheet.
  const int32_t visible = std::clamp(sheetWidth - page.rasterLeft, 0, page.rasterWidth);
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t *out = band.data() + static_cast<std::size_t>(r) * stride;
    std::memset(out, 0xff, sheetBytes);
    // With rasterTop 100, sheet rows 0 to 99 give negative values and stay white, and sheet row
    // 100 takes raster row 0.
    const int32_t rasterRow = firstRow + r - page.rasterTop;
    if (rasterRow < 0 || rasterRow >= page.rasterHeight) continue;
    while (rasterRowsRead_ <= rasterRow) ReadRow(page);

    // With rasterLeft 100 and a raster 4900 dots wide, a 4950-dot sheet takes 4850 of them and the
    // right end is dropped.
    uint8_t *pixel = out + static_cast<std::size_t>(page.rasterLeft) * kSheetBytesPerPixel;
    const uint8_t *in = row_.data();
    switch (page.colour) {
      case RasterColour::Rgb:
        for (int32_t x = 0; x < visible; ++x, in += 3, pixel += kSheetBytesPerPixel) {
          // The sheet wants blue first, so red and blue change places.
          pixel[0] = in[2];
          pixel[1] = in[1];
          pixel[2] = in[0];
        }
        break;
      case RasterColour::White:
        for (int32_t x = 0; x < visible; ++x, ++in, pixel += kSheetBytesPerPixel) {
          pixel[0] = pixel[1] = pixel[2] = *in;
        }
        break;
      case RasterColour::Black:
        for (int32_t x = 0; x < visible; ++x, ++in, pixel += kSheetBytesPerPixel) {
          pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(255 - *in);
        }
        break;
    }
  }
}

// Rows left unread would otherwise be taken for the next page's header.
void RasterReader::FinishPage(const PageSetup &page) {
  while (rasterRowsRead_ < page.rasterHeight) ReadRow(page);
}

}  // namespace qelcups
