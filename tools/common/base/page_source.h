// What the host prints: documents of pages, each page rendered on request one slice of rows at
// a time, so that no page is ever held whole at printer resolution.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace qelbase {

// Paper in thousandths of an inch, in the page's orientation.
struct PaperSize {
  int32_t width = 0;
  int32_t length = 0;
  bool operator==(const PaperSize &) const = default;
};

// How a page with a size or shape of its own is laid on its sheet (page_placement.h): qelprint's
// --orientation and --fit, the printer application's orientation-requested and print-scaling.
enum class Orientation : uint8_t {
  Auto,       // turned when its long edge lies across the sheet's
  Portrait,   // never turned
  Landscape,  // always turned
};
enum class Fit : uint8_t {
  Auto,  // its own size when it fits the sheet, else scaled down to the printable area
  None,  // its own size, whatever it loses at the edges
  Fill,  // scaled, up or down, to cover the whole sheet; what lies beyond the edges is lost
};
struct PlacementPolicy {
  Orientation orientation = Orientation::Auto;
  Fit fit = Fit::Auto;
  bool operator==(const PlacementPolicy &) const = default;
};

// The raster a page is rendered on: its paper, resolution and size in dots, and how a page is
// laid on it.
struct RasterLayout {
  PaperSize paper;
  int32_t dpiX = 600;
  int32_t dpiY = 600;
  int32_t width = 0;   // dots: dpiX * paper.width / 1000, the page image encoder's width
  int32_t height = 0;  // dots: (dpiY * paper.length + 500) / 1000, as PAPERLENGTH
  PlacementPolicy placement;

  static RasterLayout For(PaperSize paper, int32_t dpiX, int32_t dpiY) {
    RasterLayout layout;
    layout.paper = paper;
    layout.dpiX = dpiX;
    layout.dpiY = dpiY;
    // The width is the page image encoder's, which the module makes dpiX * width / 1000 dots
    // wide, truncated: a dot more (PAPERWIDTH rounds) would be counted but never encoded. The
    // height has no such bound and rounds like PAPERLENGTH.
    layout.width = static_cast<int32_t>(int64_t{dpiX} * paper.width / 1000);
    layout.height = static_cast<int32_t>((int64_t{dpiY} * paper.length + 500) / 1000);
    return layout;
  }
  bool operator==(const RasterLayout &) const = default;
};

// The copies of a page the printer makes at most: its copy count is three digits. Every host
// refuses more (qelprint's --copies, the printer application's copies, the CUPS filter's job
// and page copies), and `qelprint inspect` notes a stream that asks for more.
inline constexpr int32_t MaxCopies = 999;

// The media a page asks for itself, as a print server's raster page header does.
struct PageMedia {
  int16_t source = 1;     // media source code
  std::string mediaType;  // driver media type name
  int32_t copies = 1;
};

// What a page's size means for the sheet it prints on and where it lies there.
enum class PageSizing : uint8_t {
  // Laid out on its sheet already (a print server's raster, the test page): printed on the job's
  // paper when one is asked for, else on its own size, and drawn by its source as it is.
  Sheet,
  // A page of a document with a size of its own (PDF): its sheet and place come from
  // ChooseSheet and PlacePage.
  Own,
  // An image: only its proportions count. It prints on DefaultImagePaper unless paper is asked
  // for, scaled to the printable area.
  Shape,
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // For messages and the document name in the job header.
  virtual std::string Name() const = 0;
  // The pages there are; for a source whose pages still arrive (Streams), those arrived whole.
  virtual int PageCount() const = 0;
  // True for a source whose pages arrive while the job prints (a raster stream read as it
  // comes): the host may print each page once it has arrived, without the page count.
  virtual bool Streams() const { return false; }
  // Waits until the page has arrived whole and returns true, or returns false once the source
  // has ended before it. Throws HostError for what ended the source early (a page it refuses, a
  // stream cut short, a cancel): the pages before it stay printable.
  virtual bool Arrived(int page) { return page < PageCount(); }
  // The page's own paper (for a Shape page its proportions); the host may print it on other
  // paper.
  virtual PaperSize PageSize(int page) const = 0;
  virtual PageSizing Sizing(int /*page*/) const { return PageSizing::Sheet; }
  // The page's own media; none (the default) leaves the job's source, media type and copies.
  virtual std::optional<PageMedia> Media(int /*page*/) const { return std::nullopt; }
  // Renders rows [firstRow, firstRow + rows) of `page` laid out on `layout` into `pixels`, rows
  // `stride` bytes apart, 4 bytes a pixel: byte 0 blue, 1 green, 2 red, 3 unused. Where the
  // page has nothing the pixels are white. Throws HostError (Input) on a fault of the document.
  // The host's workers call it from several threads at once, for different pages and bands of
  // the same document: every source must allow that.
  virtual void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                          uint8_t *pixels, size_t stride) = 0;
  // Whether the source can draw only the page's marks, onto rows made white by its caller
  // (RenderMarks), so that a caller that keeps its rows white between bands need not clear them
  // again: 0 when it cannot, else the bytes of a pixel of those rows, 3 (blue, green, red) or 4
  // (blue, green, red and a fourth byte that the source may set); for a page without colour
  // also 1 (gray, equal to each of RenderRows' blue, green and red) or 2 (gray and a second
  // byte that the source may set).
  virtual uint32_t MarkPixelBytes(int /*page*/) const { return 0; }
  // The bytes a pixel of rows [firstRow, firstRow + rows) of a page whose MarkPixelBytes is not
  // 0: MarkPixelBytes(page), or for rows of a page with colour that have none, the gray form
  // (1 for 3, 2 for 4), whose gray is each of the blue, green and red those rows would have.
  virtual uint32_t BandMarkPixelBytes(int page, const RasterLayout & /*layout*/,
                                      int32_t /*firstRow*/, int32_t /*rows*/) {
    return MarkPixelBytes(page);
  }
  // Draws the marks of rows [firstRow, firstRow + rows) of `page` onto `pixels`, rows `stride`
  // bytes apart, pixelBytes bytes a pixel (BandMarkPixelBytes of these rows), every byte 0xFF on
  // entry: the blue, green and red of RenderRows (or their gray). Pixels without marks are left
  // untouched. Only for a page whose MarkPixelBytes is not 0; others throw std::logic_error.
  virtual void RenderMarks(int /*page*/, const RasterLayout & /*layout*/, int32_t /*firstRow*/,
                           int32_t /*rows*/, uint32_t /*pixelBytes*/, uint8_t * /*pixels*/,
                           size_t /*stride*/) {
    throw std::logic_error("RenderMarks of a source that does not draw marks only");
  }
  // True for a source read front to back (a stream), whose rows are cheap only in the order
  // of its pages and rows: the host then asks for one band at a time, in the order it prints.
  virtual bool RowsInOrder() const { return false; }
  // Gives up, as soon as it can, whatever the source is rendering for a job that was cancelled;
  // called on another thread than the ones rendering. Rendering after it throws HostError
  // (Canceled), or gives the rows as they stand. By default nothing: a band of most sources
  // takes a moment, and the page loop looks at the cancel between bands.
  virtual void Cancel() {}
};

}  // namespace qelbase
