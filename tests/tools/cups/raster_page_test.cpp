/*
 * Checks how MapPageHeader turns the header of a raster page into a PageSetup: the paper in
 * thousandths of an inch, the raster's place on the sheet in dots, and the resolution, media,
 * source, copies and colour layout. The tests start from the valid page that Header builds and
 * change just the fields they are about. Fields that depend on each other, such as the width and
 * the bytes of a row, are not linked, so a test that changes one has to bring the other along. The
 * last test damages a good header in one way per case and expects a HostError.
 */
#include "host_error.h"
#include "raster_page.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qelcups {
namespace {

// A header as the print server's renderer writes it for our PPD: RGB, 8 bits, 12-point margins.
cups_page_header2_t Header(double widthPoints, double lengthPoints, unsigned xdpi = 600) {
  cups_page_header2_t h;
  // Fields not set below stay zero: no manual feed, no media position and no copy count, which the
  // mapping reads as the default source and the job's own copies.
  std::memset(&h, 0, sizeof h);
  h.HWResolution[0] = xdpi;
  h.HWResolution[1] = 600;
  // The integer size is rounded to whole points while the float size below keeps the fraction:
  // A4's 595.28 x 841.89 becomes 595 x 842 here.
  h.PageSize[0] = static_cast<unsigned>(widthPoints + 0.5);
  h.PageSize[1] = static_cast<unsigned>(lengthPoints + 0.5);
  h.cupsPageSize[0] = static_cast<float>(widthPoints);
  h.cupsPageSize[1] = static_cast<float>(lengthPoints);
  h.cupsImagingBBox[0] = 12;
  h.cupsImagingBBox[1] = 12;
  h.cupsImagingBBox[2] = static_cast<float>(widthPoints - 12);
  h.cupsImagingBBox[3] = static_cast<float>(lengthPoints - 12);
  h.cupsColorSpace = CUPS_CSPACE_RGB;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerColor = 8;
  h.cupsBitsPerPixel = 24;
  // The raster covers the sheet less 12 points on each side, cut to whole dots. Letter at 600 dpi
  // gives (612 - 24) * 600 / 72 = 4900 dots by 6400 rows, with 14700 bytes a row.
  h.cupsWidth = static_cast<unsigned>((widthPoints - 24) * xdpi / 72);
  h.cupsHeight = static_cast<unsigned>((lengthPoints - 24) * 600 / 72);
  h.cupsBytesPerLine = h.cupsWidth * 3;
  std::strcpy(h.MediaType, "Plain");
  return h;
}

TEST(MapPageHeader, PaperResolutionAndPlacement) {
  struct Case {
    const char *name;
    cups_page_header2_t header;
    int32_t paper[2];
    int32_t rasterOrigin[2];
  };
  // Paper is points * 1000 / 72, rounded: 595.28 gives 8268 but 595 gives 8264, so the two A4
  // cases show that the fractional size is used where the header has one. The origin is the
  // 12-point margin in dots, 100 at 600 dpi and 200 at 1200 dpi, worked out separately for each
  // axis.
  const Case cases[] = {
      {"Letter at 600", Header(612, 792), {8500, 11000}, {100, 100}},
      {"A4 at 1200x600", Header(595.28, 841.89, 1200), {8268, 11693}, {200, 100}},
      {"A4 in whole points", Header(595, 842), {8264, 11694}, {100, 100}},
      {"Executive", Header(522, 756), {7250, 10500}, {100, 100}},
  };
  for (const Case &c : cases) {
    PageSetup page = MapPageHeader(c.header, 1);
    EXPECT_EQ(page.paper[0], c.paper[0]) << c.name;
    EXPECT_EQ(page.paper[1], c.paper[1]) << c.name;
    EXPECT_EQ(page.rasterLeft, c.rasterOrigin[0]) << c.name;
    EXPECT_EQ(page.rasterTop, c.rasterOrigin[1]) << c.name;
    EXPECT_EQ(page.dpi[0], static_cast<int32_t>(c.header.HWResolution[0])) << c.name;
    EXPECT_EQ(page.dpi[1], 600) << c.name;
    EXPECT_EQ(page.rasterWidth, static_cast<int32_t>(c.header.cupsWidth)) << c.name;
  }
}

TEST(MapPageHeader, LargestSheetAtHighestResolutionAndAnyManualFeedWord) {
  // Legal at 1200x600 dpi without margins: the most a page may claim.
  cups_page_header2_t h = Header(612, 1008, 1200);
  // 10200 dots by 8400 rows. The bounding box keeps its 12-point margins, so the raster reaches
  // past the sheet's edges, and the page must be taken all the same.
  h.cupsWidth = 612 * 1200 / 72;
  h.cupsHeight = 1008 * 600 / 72;
  h.cupsBytesPerLine = h.cupsWidth * 3;
  // Nonzero but not CUPS_TRUE: any nonzero word has to count as manual feed. It is copied in as
  // bytes because the field is an enumeration that has no such value.
  const uint32_t anyTrue = 0x80000000u;
  std::memcpy(&h.ManualFeed, &anyTrue, sizeof anyTrue);
  PageSetup page = MapPageHeader(h, 1);
  EXPECT_EQ(page.paper[1], 14000);
  EXPECT_EQ(page.rasterWidth, 10200);
  EXPECT_EQ(page.source, kSourceManualFeed);
}

TEST(MapPageHeader, WholeSheetRasterStartsAtTheCorner) {
  cups_page_header2_t h = Header(612, 792);
  // An all-zero box gives no margins, so the raster starts at dot 0 instead of 100. The integer
  // box is cleared as well, leaving no other box to take a margin from.
  std::memset(h.cupsImagingBBox, 0, sizeof h.cupsImagingBBox);
  std::memset(h.ImagingBoundingBox, 0, sizeof h.ImagingBoundingBox);
  PageSetup page = MapPageHeader(h, 1);
  EXPECT_EQ(page.rasterLeft, 0);
  EXPECT_EQ(page.rasterTop, 0);
}

TEST(MapPageHeader, MediaSourceAndCopies) {
  struct Case {
    const char *name;
    const char *mediaType;
    bool manualFeed;
    unsigned position;
    unsigned numCopies;
    int32_t jobCopies;
    const char *driverName;
    int16_t source;
    int32_t copies;
  };
  // Media names match whatever their case and come back in the driver's spelling, and an empty
  // name means Plain. Position n gives source 256 + n, position 0 gives 263, and manual feed gives
  // 4 whatever the position. The header's copy count wins over the job's (3 against 5) unless it
  // is 0.
  const Case cases[] = {
      {"defaults", "", false, 0, 0, 1, "Plain", 263, 1},
      {"thick from tray 3", "Thick", false, 3, 1, 1, "Thick", 259, 1},
      {"tray 1 and tray 5", "thick1", false, 1, 1, 1, "Thick1", 257, 1},
      {"tray 5", "PLAINANDRECYCLE", false, 5, 1, 1, "PlainAndRecycle", 261, 1},
      {"manual feed wins over a position", "Envelope", true, 2, 1, 1, "Envelope", 4, 1},
      {"copies from the header", "Plain", false, 0, 3, 5, "Plain", 263, 3},
      {"copies from the job without a header count", "Plain", false, 0, 0, 4, "Plain", 263, 4},
  };
  for (const Case &c : cases) {
    cups_page_header2_t h = Header(612, 792);
    // Replaces the "Plain" that Header wrote, also with the empty name of the first case.
    std::strcpy(h.MediaType, c.mediaType);
    h.ManualFeed = c.manualFeed ? CUPS_TRUE : CUPS_FALSE;
    h.MediaPosition = c.position;
    h.NumCopies = c.numCopies;
    PageSetup page = MapPageHeader(h, c.jobCopies);
    EXPECT_EQ(page.mediaType, c.driverName) << c.name;
    EXPECT_EQ(page.source, c.source) << c.name;
    EXPECT_EQ(page.copies, c.copies) << c.name;
  }
}

TEST(MapPageHeader, RasterLayouts) {
  struct Case {
    cups_cspace_t space;
    unsigned bitsPerPixel;
    RasterColour colour;
  };
  // The plain and the s-variants of RGB and white share a layout. Black is kept apart from white
  // because its levels run the other way, with 0 for no ink.
  const Case cases[] = {
      {CUPS_CSPACE_RGB, 24, RasterColour::Rgb},
      {CUPS_CSPACE_SRGB, 24, RasterColour::Rgb},
      {CUPS_CSPACE_W, 8, RasterColour::White},
      {CUPS_CSPACE_SW, 8, RasterColour::White},
      {CUPS_CSPACE_K, 8, RasterColour::Black},
  };
  for (const Case &c : cases) {
    cups_page_header2_t h = Header(612, 792);
    h.cupsColorSpace = c.space;
    h.cupsBitsPerPixel = c.bitsPerPixel;
    // The row length has to follow the pixel size, 4900 bytes for one-byte pixels instead of
    // 14700, or the header would be refused for rows longer than their pixels.
    h.cupsBytesPerLine = h.cupsWidth * c.bitsPerPixel / 8;
    EXPECT_EQ(MapPageHeader(h, 1).colour, c.colour) << c.space;
  }
}

TEST(MapPageHeader, HeadersThePrinterCannotTake) {
  struct Case {
    const char *name;
    // A plain function pointer is enough, since the lambdas capture nothing.
    void (*spoil)(cups_page_header2_t &);
  };
  // The row length must fit the pixels exactly: for the 14700 bytes of Letter at 600 dpi, both
  // 14699 and 14703 are refused. The sheet of 1009 points is one point longer than the Legal
  // length accepted above.
  const Case cases[] = {
      {"300 dpi", [](cups_page_header2_t &h) { h.HWResolution[0] = h.HWResolution[1] = 300; }},
      {"600x1200 dpi", [](cups_page_header2_t &h) { h.HWResolution[1] = 1200; }},
      {"unknown media", [](cups_page_header2_t &h) { std::strcpy(h.MediaType, "Cardboard"); }},
      {"tray 6", [](cups_page_header2_t &h) { h.MediaPosition = 6; }},
      {"CMYK", [](cups_page_header2_t &h) {
         h.cupsColorSpace = CUPS_CSPACE_CMYK;
         h.cupsBitsPerPixel = 32;
       }},
      {"1-bit", [](cups_page_header2_t &h) { h.cupsBitsPerColor = h.cupsBitsPerPixel = 1; }},
      {"banded RGB", [](cups_page_header2_t &h) { h.cupsColorOrder = CUPS_ORDER_BANDED; }},
      {"rows too short", [](cups_page_header2_t &h) { h.cupsBytesPerLine -= 1; }},
      {"no rows", [](cups_page_header2_t &h) { h.cupsHeight = 0; }},
      {"no paper", [](cups_page_header2_t &h) {
         // Both the whole-point and the fractional width are cleared, so that neither can supply a
         // width.
         h.PageSize[0] = 0;
         h.cupsPageSize[0] = 0;
       }},
      {"a sheet of 200 inches", [](cups_page_header2_t &h) { h.cupsPageSize[1] = 14400; }},
      {"a sheet longer than Legal", [](cups_page_header2_t &h) { h.cupsPageSize[1] = 1009; }},
      // Rows are allocated at the header's word: a claim beyond the pixels is refused first.
      {"rows of 2^31 - 2 bytes", [](cups_page_header2_t &h) { h.cupsBytesPerLine = 0x7ffffffe; }},
      {"rows longer than their pixels", [](cups_page_header2_t &h) { h.cupsBytesPerLine += 3; }},
      {"raster wider than the longest sheet", [](cups_page_header2_t &h) {
         // Two dots more than 14 inches hold at 600 dpi, 8402 against 8400. The row length is kept
         // in step so that it is the width that gets refused.
         h.cupsWidth = 14 * 600 + 2;
         h.cupsBytesPerLine = h.cupsWidth * 3;
       }},
      {"raster taller than the longest sheet", [](cups_page_header2_t &h) { h.cupsHeight = 1u << 30; }},
      // Enumerated words carry any 32-bit value the stream holds; reading one outside its
      // enumeration must not be undefined (the sanitizer build checks).
      {"colour space outside the enumeration", [](cups_page_header2_t &h) {
         // Copied as bytes, since converting such a number to the enumeration would itself be
         // undefined.
         const uint32_t word = 0x12345;
         std::memcpy(&h.cupsColorSpace, &word, sizeof word);
       }},
      {"colour order outside the enumeration", [](cups_page_header2_t &h) {
         const uint32_t word = 0x7fffffff;
         std::memcpy(&h.cupsColorOrder, &word, sizeof word);
       }},
  };
  for (const Case &c : cases) {
    // A fresh header for each case, so that one case's damage cannot be the reason another is
    // refused.
    cups_page_header2_t h = Header(612, 792);
    c.spoil(h);
    EXPECT_THROW(MapPageHeader(h, 1), qelhost::HostError) << c.name;
  }
}

}  // namespace
}  // namespace qelcups
