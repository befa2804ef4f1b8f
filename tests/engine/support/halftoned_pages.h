// Representative printed pages, made deterministically and halftoned by the engine with one of
// the module's screen files: the page classes the T.85 encoder is measured and tested on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varneltest {

enum class PageClass {
  Text,       // lines of black glyph strokes over the printable area
  Mixed,      // text, with two photographs filling about a third of the page
  Photo,      // one photograph over the printable area, a few lines of caption
  NearBlank,  // a header line and a page number
};
const char *PageClassName(PageClass pageClass);

// Rows of (width + 7) / 8 bytes, most significant bit leftmost, set bit black.
struct PageImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bits;
  size_t RowBytes() const { return (width + 7) / 8; }
};

// A Letter page (8.5 x 11 in) at dpiX x 600 dpi, gray content halftoned band by band with the
// screen file at screenPath (HostScreenLoad, HostScreenApply). Throws std::runtime_error when the
// screen does not load. The same arguments give the same page.
PageImage MakeHalftonedPage(PageClass pageClass, int32_t dpiX, const std::string &screenPath,
                            uint32_t seed = 1);

// Any width and height: gray level(x, y) = the ramp (x + y) scaled to 0..255, halftoned with the
// screen at screenPath.
PageImage MakeHalftonedRamp(uint32_t width, uint32_t height, const std::string &screenPath);

}  // namespace varneltest
