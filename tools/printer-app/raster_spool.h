// A raster document as PAPPL hands it over, line by line, kept in an unlinked spool file until
// the last page is in: the page loop then reads it back in bands, in any order (manual duplex
// prints the backs last) and from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "page_source.h"

namespace qelprinter {

// One page as a raster page header describes it.
struct RasterPageFormat {
  uint32_t width = 0;         // pixels
  uint32_t height = 0;        // lines
  uint32_t bitsPerPixel = 8;  // 8 (gray or black) or 24 (RGB)
  bool blackIsHigh = false;   // black (K) raster: 255 is full ink
  int32_t dpiX = 600;
  int32_t dpiY = 600;
  qelhost::PaperSize paper;  // thousandths of an inch
};

class RasterSpool : public qelhost::PageSource {
 public:
  // The spool file is made in `directory` and unlinked at once. Throws HostError (Output) when
  // it cannot be made.
  RasterSpool(const std::string &directory, std::string name);
  ~RasterSpool() override;
  RasterSpool(const RasterSpool &) = delete;
  RasterSpool &operator=(const RasterSpool &) = delete;

  // Starts a page; throws HostError (Input) for a raster the printer cannot take (not 8-bit gray,
  // 8-bit black or 24-bit colour, no size, larger than the biggest sheet at 1200 dpi).
  void StartPage(const RasterPageFormat &format);
  // Line y of the current page, width * bitsPerPixel / 8 bytes. Lines never written are white.
  void WriteLine(uint32_t y, const uint8_t *line);

  std::string Name() const override { return name_; }
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  qelhost::PaperSize PageSize(int page) const override;
  void RenderRows(int page, const qelhost::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override;

  const RasterPageFormat &Format(int page) const;

 private:
  struct Page {
    RasterPageFormat format;
    uint64_t offset;  // of the first line in the spool file
    uint32_t bytesPerLine;
    std::vector<bool> written;
  };
  int fd_ = -1;
  std::string name_;
  std::vector<Page> pages_;
  uint64_t end_ = 0;
};

}  // namespace qelprinter
