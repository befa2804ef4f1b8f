// The one raster reader of the CUPS filter and the printer application: the header checks under
// both hosts' policies, the pages placed on their sheets, the spool read in any order and in time
// linear in its pages, a cancel while spooling, and each page's media in the job stream.
#include "raster_spool.h"

#include <varnel/varnel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>

#include "host_error.h"
#include "job_printer.h"
#include "raster_stream_file.h"
#include "render_module.h"
#include "stream_inspector.h"

using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PageMedia;
using qelbase::PageSource;
using qelbase::PaperSize;
using qelbase::RasterLayout;
using qelhost::JobPrinter;
using qelhost::PrintSettings;
using qelhost::RenderModule;
using qelstream::InspectStream;
using qelstream::PageReport;
using qelstream::StreamReport;

namespace qelraster {
namespace {

// The CUPS filter's policy: a print server's raster for the driver.
RasterPolicy ServerPolicy(int32_t jobCopies = 1) {
  RasterPolicy policy;
  policy.atImageableArea = true;
  policy.headerMedia = true;
  policy.jobCopies = jobCopies;
  return policy;
}

// The printer application's: a client's raster, the whole sheet, scaled to the job's resolution.
RasterPolicy ClientPolicy() {
  RasterPolicy policy;
  policy.scaled = true;
  return policy;
}

// A header as the print server's renderer writes it for our PPD: RGB, 8 bits, 12-point margins.
cups_page_header2_t Header(double widthPoints, double lengthPoints, unsigned xdpi = 600) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  h.HWResolution[0] = xdpi;
  h.HWResolution[1] = 600;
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
  h.cupsWidth = static_cast<unsigned>((widthPoints - 24) * xdpi / 72);
  h.cupsHeight = static_cast<unsigned>((lengthPoints - 24) * 600 / 72);
  h.cupsBytesPerLine = h.cupsWidth * 3;
  std::strcpy(h.MediaType, "Plain");
  return h;
}

class SpoolFolder {
 public:
  SpoolFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("qel-raster-spool-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~SpoolFolder() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(RasterHeader, PaperResolutionAndPlacement) {
  struct Case {
    const char *name;
    cups_page_header2_t header;
    PaperSize paper;
    int32_t origin[2];
  };
  const Case cases[] = {
      {"Letter at 600", Header(612, 792), {8500, 11000}, {100, 100}},
      {"A4 at 1200x600", Header(595.28, 841.89, 1200), {8268, 11693}, {200, 100}},
      {"A4 in whole points", Header(595, 842), {8264, 11694}, {100, 100}},
      {"Executive", Header(522, 756), {7250, 10500}, {100, 100}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RasterPage page = CheckRasterHeader(c.header, ServerPolicy());
    EXPECT_EQ(page.paper, c.paper);
    EXPECT_EQ(page.left, c.origin[0]);
    EXPECT_EQ(page.top, c.origin[1]);
    EXPECT_EQ(page.dpiX, static_cast<int32_t>(c.header.HWResolution[0]));
    EXPECT_EQ(page.dpiY, 600);
    EXPECT_EQ(page.width, c.header.cupsWidth);
    // A client's raster is the whole sheet: its imageable area is not read.
    const RasterPage client = CheckRasterHeader(c.header, ClientPolicy());
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_FALSE(client.media);
  }
}

TEST(RasterHeader, LargestSheetAtHighestResolutionAndAnyManualFeedWord) {
  // Legal at 1200x600 dpi without margins: the most a page may claim.
  cups_page_header2_t h = Header(612, 1008, 1200);
  h.cupsWidth = 612 * 1200 / 72;
  h.cupsHeight = 1008 * 600 / 72;
  h.cupsBytesPerLine = h.cupsWidth * 3;
  const uint32_t anyTrue = 0x80000000u;
  std::memcpy(&h.ManualFeed, &anyTrue, sizeof anyTrue);
  const RasterPage page = CheckRasterHeader(h, ServerPolicy());
  EXPECT_EQ(page.paper.length, 14000);
  EXPECT_EQ(page.width, 10200u);
  EXPECT_EQ(page.media->source, QelMediaSourceCode("MANUALFEED"));
  // The whole sheet: no imageable area, the raster at the corner.
  std::memset(h.cupsImagingBBox, 0, sizeof h.cupsImagingBBox);
  EXPECT_EQ(CheckRasterHeader(h, ServerPolicy()).top, 0);
}

TEST(RasterHeader, MediaSourceAndCopies) {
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
    SCOPED_TRACE(c.name);
    cups_page_header2_t h = Header(612, 792);
    std::strcpy(h.MediaType, c.mediaType);
    h.ManualFeed = c.manualFeed ? CUPS_TRUE : CUPS_FALSE;
    h.MediaPosition = c.position;
    h.NumCopies = c.numCopies;
    const RasterPage page = CheckRasterHeader(h, ServerPolicy(c.jobCopies));
    ASSERT_TRUE(page.media);
    EXPECT_EQ(page.media->mediaType, c.driverName);
    EXPECT_EQ(page.media->source, c.source);
    EXPECT_EQ(page.media->copies, c.copies);
  }
}

TEST(RasterHeader, RasterLayouts) {
  struct Case {
    cups_cspace_t space;
    unsigned bitsPerPixel;
    RasterColour colour;
  };
  const Case cases[] = {
      {CUPS_CSPACE_RGB, 24, RasterColour::Rgb},    {CUPS_CSPACE_SRGB, 24, RasterColour::Rgb},
      {CUPS_CSPACE_ADOBERGB, 24, RasterColour::Rgb}, {CUPS_CSPACE_W, 8, RasterColour::White},
      {CUPS_CSPACE_SW, 8, RasterColour::White},    {CUPS_CSPACE_K, 8, RasterColour::Black},
  };
  for (const Case &c : cases) {
    cups_page_header2_t h = Header(612, 792);
    h.cupsColorSpace = c.space;
    h.cupsBitsPerPixel = c.bitsPerPixel;
    h.cupsBytesPerLine = h.cupsWidth * c.bitsPerPixel / 8;
    for (const RasterPolicy &policy : {ServerPolicy(), ClientPolicy()}) {
      EXPECT_EQ(CheckRasterHeader(h, policy).colour, c.colour) << c.space;
    }
  }
}

// One set of checks for both hosts; they differ in the resolutions they take.
TEST(RasterHeader, HeadersThePrinterCannotTake) {
  struct Case {
    const char *name;
    void (*spoil)(cups_page_header2_t &);
    bool server, client;  // refused under the filter's policy, the printer application's
    const char *reason = "";
  };
  const Case cases[] = {
      {"300 dpi", [](cups_page_header2_t &h) {
         h.HWResolution[0] = h.HWResolution[1] = 300;
         h.cupsWidth /= 2;
         h.cupsHeight /= 2;
         h.cupsBytesPerLine = h.cupsWidth * 3;
       }, true, false, "resolution 300x300 dpi; the printer takes 600x600 and 1200x600"},
      {"600x1200 dpi", [](cups_page_header2_t &h) { h.HWResolution[1] = 1200; }, true, false},
      {"no resolution", [](cups_page_header2_t &h) { h.HWResolution[0] = 0; }, true, true},
      {"unknown media", [](cups_page_header2_t &h) { std::strcpy(h.MediaType, "Cardboard"); },
       true, false, "media type \"Cardboard\" is unknown to the printer"},
      {"tray 6", [](cups_page_header2_t &h) { h.MediaPosition = 6; }, true, false},
      {"CMYK", [](cups_page_header2_t &h) {
         h.cupsColorSpace = CUPS_CSPACE_CMYK;
         h.cupsBitsPerPixel = 32;
       }, true, true, "raster colour space 6"},
      {"1-bit", [](cups_page_header2_t &h) { h.cupsBitsPerColor = h.cupsBitsPerPixel = 1; },
       true, true, "raster with 1 bits a colour; the printer takes 8"},
      {"16 bits a colour", [](cups_page_header2_t &h) {
         h.cupsBitsPerColor = 16;
         h.cupsBitsPerPixel = 48;
       }, true, true},
      {"banded RGB", [](cups_page_header2_t &h) { h.cupsColorOrder = CUPS_ORDER_BANDED; },
       true, true, "RGB raster that is not 24-bit chunky"},
      {"rows too short", [](cups_page_header2_t &h) { h.cupsBytesPerLine -= 1; }, true, true},
      {"no rows", [](cups_page_header2_t &h) { h.cupsHeight = 0; }, true, true},
      {"no paper", [](cups_page_header2_t &h) {
         h.PageSize[0] = h.PageSize[1] = 0;
         h.cupsPageSize[0] = h.cupsPageSize[1] = 0;
       }, true, true, "a page of 0 x 0 points has no size"},
      // The PWG page of 5100 x 6600 pixels that claims a sheet of 100000 points square.
      {"a sheet of 1389 inches", [](cups_page_header2_t &h) {
         h.PageSize[0] = h.PageSize[1] = 100000;
         h.cupsPageSize[0] = h.cupsPageSize[1] = 0;
       }, true, true,
       "a page of 100000 x 100000 points is larger than any sheet the printer feeds (at most 14 "
       "in on either edge)"},
      {"a sheet longer than Legal", [](cups_page_header2_t &h) { h.cupsPageSize[1] = 1009; },
       true, true},
      // Floating-point words that hold no number: the whole points stand in for the size, and
      // the imageable area's corner is held to the sheet.
      {"sizes of no number", [](cups_page_header2_t &h) {
         h.cupsPageSize[0] = NAN;
         h.cupsImagingBBox[0] = h.cupsImagingBBox[3] = NAN;
       }, false, false},
      // Rows are allocated at the header's word: a claim beyond the pixels is refused first.
      {"rows of 2^31 - 2 bytes", [](cups_page_header2_t &h) { h.cupsBytesPerLine = 0x7ffffffe; },
       true, true},
      {"rows longer than their pixels", [](cups_page_header2_t &h) { h.cupsBytesPerLine += 3; },
       true, true, "raster rows of"},
      {"raster wider than the longest sheet", [](cups_page_header2_t &h) {
         h.cupsWidth = 14 * 600 + 2;
         h.cupsBytesPerLine = h.cupsWidth * 3;
       }, true, true},
      {"raster taller than the longest sheet", [](cups_page_header2_t &h) { h.cupsHeight = 1u << 30; },
       true, true},
      // A finer raster than the printer's is scaled, and held to its finest resolution.
      {"2400 dpi across, 14 in wide", [](cups_page_header2_t &h) {
         h.HWResolution[0] = 2400;
         h.cupsWidth = 14 * 2400;
         h.cupsBytesPerLine = h.cupsWidth * 3;
       }, true, true},
      // Enumerated words carry any 32-bit value the stream holds; reading one outside its
      // enumeration must not be undefined (the sanitizer build checks).
      {"colour space outside the enumeration", [](cups_page_header2_t &h) {
         const uint32_t word = 0x12345;
         std::memcpy(&h.cupsColorSpace, &word, sizeof word);
       }, true, true},
      {"colour order outside the enumeration", [](cups_page_header2_t &h) {
         const uint32_t word = 0x7fffffff;
         std::memcpy(&h.cupsColorOrder, &word, sizeof word);
       }, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cups_page_header2_t h = Header(612, 792);
    c.spoil(h);
    for (const auto &[policy, refused] : {std::pair{ServerPolicy(), c.server},
                                          std::pair{ClientPolicy(), c.client}}) {
      try {
        CheckRasterHeader(h, policy);
        EXPECT_FALSE(refused) << "taken";
      } catch (const HostError &e) {
        EXPECT_TRUE(refused) << e.what();
        EXPECT_EQ(e.kind(), FailureKind::Input);
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      }
    }
  }
}

// The sheet of one page as text, a pixel as its blue, green and red bytes in hex, read in bands.
std::vector<std::string> Sheet(RasterSpool &spool, int page, int32_t dpiX = 600,
                               int32_t bandRows = 2, int32_t firstRow = 0) {
  const RasterLayout layout = RasterLayout::For(spool.PageSize(page), dpiX, 600);
  const size_t stride = size_t(layout.width) * 4 + 8;
  std::vector<uint8_t> band(stride * size_t(bandRows));
  std::vector<std::string> sheet;
  for (int32_t y = firstRow; y < layout.height; y += bandRows) {
    const int32_t rows = std::min(bandRows, layout.height - y);
    spool.RenderRows(page, layout, y, rows, band.data(), stride);
    for (int32_t r = 0; r < rows; ++r) {
      std::string line;
      for (int32_t x = 0; x < layout.width; ++x) {
        const uint8_t *p = &band[size_t(r) * stride + 4 * size_t(x)];
        char pixel[8];
        std::snprintf(pixel, sizeof pixel, "%02x%02x%02x ", p[0], p[1], p[2]);
        line += pixel;
      }
      sheet.push_back(line);
    }
  }
  return sheet;
}

// An RGB page of 4 x 3 pixels one dot in from the left and the top of a sheet of 6 x 5 dots.
RasterFilePage RgbPage() {
  RasterFilePage page{SmallHeader(CUPS_CSPACE_RGB, 3), {}};
  for (uint8_t r = 0; r < 3; ++r) {
    std::vector<uint8_t> row(12);
    for (size_t x = 0; x < 4; ++x) {
      row[3 * x] = static_cast<uint8_t>(0x10 * r + x);
      row[3 * x + 1] = 0x80;
      row[3 * x + 2] = 0x01;
    }
    page.rows.push_back(row);
  }
  return page;
}

TEST(RasterSpool, PlacesTheRasterByThePolicyAndSwapsToBlueFirst) {
  SpoolFolder folder;
  RasterFile file({RgbPage()});
  RasterSpool server(folder.path(), "title", ServerPolicy());
  server.ReadStream(file.fd(), {});
  ASSERT_EQ(server.PageCount(), 1);
  EXPECT_EQ(server.Name(), "title");
  const std::vector<std::string> atTheImageableArea = {
      "ffffff ffffff ffffff ffffff ffffff ffffff ",
      "ffffff 018000 018001 018002 018003 ffffff ",
      "ffffff 018010 018011 018012 018013 ffffff ",
      "ffffff 018020 018021 018022 018023 ffffff ",
      "ffffff ffffff ffffff ffffff ffffff ffffff ",
  };
  for (int32_t bandRows : {1, 2, 5}) {
    EXPECT_EQ(Sheet(server, 0, 600, bandRows), atTheImageableArea) << bandRows << " rows a band";
  }

  RasterFile again({RgbPage()});
  RasterSpool client(folder.path(), "title", ClientPolicy());
  client.ReadStream(again.fd(), {});
  const std::vector<std::string> atTheCorner = Sheet(client, 0);
  EXPECT_EQ(atTheCorner[0], "018000 018001 018002 018003 ffffff ffffff ");
  EXPECT_EQ(atTheCorner[3], "ffffff ffffff ffffff ffffff ffffff ffffff ");
  // At twice the resolution across, every pixel twice; the server's raster is printed dot for
  // dot only.
  const std::vector<std::string> wide = Sheet(client, 0, 1200);
  EXPECT_EQ(wide[1].substr(0, 28), "018010 018010 018011 018011 ");
  EXPECT_THROW(Sheet(server, 0, 1200), HostError);
}

TEST(RasterSpool, GrayAndBlackRasterCutAtTheSheetEdges) {
  struct Case {
    cups_cspace_t space;
    const char *first;  // the first raster pixel on the sheet
  };
  for (const Case &c : {Case{CUPS_CSPACE_W, "202020"}, Case{CUPS_CSPACE_K, "dfdfdf"}}) {
    RasterFilePage page{SmallHeader(c.space, 1), {}};
    // Two dots of margin on the left and five rows: the raster overhangs right and bottom.
    page.header.cupsImagingBBox[0] = 2 * 72.0f / 600;
    page.header.cupsHeight = 5;
    for (int r = 0; r < 5; ++r) page.rows.push_back({0x20, 0x40, 0x60, 0x80});
    SpoolFolder folder;
    RasterFile file({page, page});
    RasterSpool spool(folder.path(), "gray", ServerPolicy());
    spool.ReadStream(file.fd(), {});
    for (int p : {1, 0}) {
      const std::vector<std::string> sheet = Sheet(spool, p);
      ASSERT_EQ(sheet.size(), 5u);
      EXPECT_EQ(sheet[0], "ffffff ffffff ffffff ffffff ffffff ffffff ");
      EXPECT_EQ(sheet[1].substr(14, 6), c.first);
      EXPECT_EQ(sheet[4].size(), 6u * 7);
    }
  }
}

// The sheet as RenderMarks draws it onto white rows, in Sheet's text: a gray pixel as its gray
// three times.
std::vector<std::string> MarksSheet(RasterSpool &spool, int page, int32_t dpiX, int32_t bandRows) {
  const RasterLayout layout = RasterLayout::For(spool.PageSize(page), dpiX, 600);
  const uint32_t bytes = spool.MarkPixelBytes(page);
  const size_t stride = size_t(layout.width) * bytes + 8;
  std::vector<std::string> sheet;
  for (int32_t y = 0; y < layout.height; y += bandRows) {
    const int32_t rows = std::min(bandRows, layout.height - y);
    std::vector<uint8_t> band(stride * size_t(rows), 0xFF);
    spool.RenderMarks(page, layout, y, rows, bytes, band.data(), stride);
    for (int32_t r = 0; r < rows; ++r) {
      std::string line;
      for (int32_t x = 0; x < layout.width; ++x) {
        const uint8_t *p = &band[size_t(r) * stride + bytes * size_t(x)];
        char pixel[8];
        std::snprintf(pixel, sizeof pixel, "%02x%02x%02x ", p[0], p[bytes == 1 ? 0 : 1],
                      p[bytes == 1 ? 0 : 2]);
        line += pixel;
      }
      sheet.push_back(line);
    }
  }
  return sheet;
}

// A page of 4 x 3 pixels in the colour space (white raster, ink, or red, green and blue) from
// each pixel's gray, or its red, green and blue where `rgb` gives them; 0xFF white.
RasterFilePage PageOf(cups_cspace_t space, const std::vector<std::vector<uint32_t>> &pixels) {
  const unsigned bytes = space == CUPS_CSPACE_RGB ? 3 : 1;
  RasterFilePage page{SmallHeader(space, bytes), {}};
  for (const std::vector<uint32_t> &row : pixels) {
    std::vector<uint8_t> line;
    for (uint32_t pixel : row) {
      if (bytes == 3) {
        for (int shift : {16, 8, 0}) line.push_back(uint8_t(pixel >> shift));
      } else {
        line.push_back(space == CUPS_CSPACE_K ? uint8_t(0xFF - (pixel & 0xFF)) : uint8_t(pixel));
      }
    }
    page.rows.push_back(line);
  }
  return page;
}

// Only rows with marks are spooled, each as the span of its marks, gray where the row has no
// colour: drawn as marks (gray for a page without colour) they are what RenderRows draws,
// band by band and again from the top, at the raster's resolution and scaled.
TEST(RasterSpool, MarksAreTheRowsDrawnWholeInGrayOrColour) {
  constexpr uint32_t W = 0xFFFFFF;
  struct Case {
    const char *name;
    cups_cspace_t space;
    std::vector<std::vector<uint32_t>> pixels;  // 0xRRGGBB, or the gray in the low byte
    uint32_t markBytes;
    const char *firstRasterRow;  // Sheet's text of the sheet's row 1
  };
  const Case cases[] = {
      {"white raster, marks in the middle", CUPS_CSPACE_W,
       {{0xFF, 0x20, 0x40, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0x00, 0xFF}}, 1,
       "ffffff ffffff 202020 404040 ffffff ffffff "},
      {"black raster, white but for the last row", CUPS_CSPACE_K,
       {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x10, 0xFF, 0xFF, 0x30}}, 1,
       "ffffff ffffff ffffff ffffff ffffff ffffff "},
      {"RGB without colour", CUPS_CSPACE_RGB,
       {{W, 0x808080, W, W}, {W, W, W, W}, {0x000000, W, W, 0x202020}}, 1,
       "ffffff ffffff 808080 ffffff ffffff ffffff "},
      {"RGB, colour in the last pixel only", CUPS_CSPACE_RGB,
       {{W, 0x808080, W, W}, {W, W, W, W}, {W, W, W, 0x102030}}, 3,
       "ffffff ffffff 808080 ffffff ffffff ffffff "},
      {"RGB, every row white", CUPS_CSPACE_RGB, {{W, W, W, W}, {W, W, W, W}, {W, W, W, W}}, 1,
       "ffffff ffffff ffffff ffffff ffffff ffffff "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RasterFilePage page = PageOf(c.space, c.pixels);
    for (const RasterPolicy &policy : {ServerPolicy(), ClientPolicy()}) {
      SpoolFolder folder;
      RasterFile file({page, page});
      RasterSpool spool(folder.path(), "marks", policy);
      spool.ReadStream(file.fd(), {});
      ASSERT_EQ(spool.PageCount(), 2);
      EXPECT_EQ(spool.MarkPixelBytes(1), c.markBytes);
      if (policy.atImageableArea) {
        EXPECT_EQ(Sheet(spool, 1)[1], c.firstRasterRow);
      }
      for (int32_t dpiX : policy.scaled ? std::vector<int32_t>{600, 1200} : std::vector{600}) {
        const std::vector<std::string> whole = Sheet(spool, 1, dpiX);
        for (int32_t bandRows : {1, 2, 5}) {
          EXPECT_EQ(MarksSheet(spool, 1, dpiX, bandRows), whole) << bandRows << " rows a band";
        }
        // The page read again from its top, after the other page and after its own last rows.
        EXPECT_EQ(MarksSheet(spool, 0, dpiX, 5), whole);
        EXPECT_EQ(Sheet(spool, 0, dpiX, 1, 4).back(), whole.back());
        EXPECT_EQ(MarksSheet(spool, 0, dpiX, 1), whole);
      }
    }
  }
}

// A run of rows alike is spooled once and drawn for each of its rows, also where the spool is
// written out in the middle of the run; the rows after a white one and a different one start
// runs of their own.
// Bands top to bottom, and bottom to top as a back turned for the short edge asks for them
// (each read from the spool's index of rows, past runs alike and white rows).
TEST(RasterSpool, RowsAlikeAreDrawnEachFromOneSpooledRowInEitherOrder) {
  constexpr uint32_t Width = 1000, Height = 800;
  const auto level = [](uint32_t r, uint32_t x) -> uint8_t {
    if (r % 97 == 96) return 0xFF;           // a white row now and then
    return uint8_t((r / 5) * 13 + x / 3);    // rows alike five at a time
  };
  RasterFilePage page{OnSmallestSheet(SmallHeader(CUPS_CSPACE_RGB, 3)), {}};
  page.header.cupsWidth = Width;
  page.header.cupsHeight = Height;
  page.header.cupsBytesPerLine = 3 * Width;
  for (uint32_t r = 0; r < Height; ++r) {
    std::vector<uint8_t> row(3 * Width);
    for (uint32_t x = 0; x < Width; ++x) {
      row[3 * x] = level(r, x);  // red; green and blue apart from it: a colour row
      row[3 * x + 1] = r % 97 == 96 ? 0xFF : 0x40;
      row[3 * x + 2] = r % 97 == 96 ? 0xFF : 0x80;
    }
    page.rows.push_back(row);
  }
  SpoolFolder folder;
  RasterFile file({page});
  RasterSpool spool(folder.path(), "alike", ServerPolicy());
  spool.ReadStream(file.fd(), {});
  const RasterLayout layout = RasterLayout::For(spool.PageSize(0), 600, 600);
  const size_t stride = size_t(layout.width) * 4;
  constexpr int32_t BandRows = 7;
  std::vector<uint8_t> band(stride * BandRows);
  static_assert(Height > 3 * RasterSpool::IndexRows);
  int wrong = 0;
  std::vector<int32_t> tops;
  for (int32_t top = 0; top + BandRows <= layout.height; top += BandRows) tops.push_back(top);
  std::vector<int32_t> upwards(tops.rbegin(), tops.rend());
  tops.insert(tops.end(), upwards.begin(), upwards.end());
  for (const int32_t top : tops) {
    spool.RenderRows(0, layout, top, BandRows, band.data(), stride);
    for (int32_t b = 0; b < BandRows; ++b) {
      const int32_t r = top + b - 1;  // the raster lies a dot in from the top and the left
      for (uint32_t x = 0; x < Width; x += 7) {
        const uint8_t *pixel = &band[size_t(b) * stride + 4 * (x + 1)];
        const bool inside = r >= 0 && r < int32_t(Height);
        const uint8_t red = inside ? level(uint32_t(r), x) : 0xFF;
        const uint8_t blue = !inside || uint32_t(r) % 97 == 96 ? 0xFF : 0x80;
        if (pixel[2] != red || pixel[0] != blue) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Pages as the printer application's callbacks hand them over: lines in order, some never sent,
// which are white in every colour space (0 is white in black raster).
TEST(RasterSpool, LinesNeverWrittenAreWhite) {
  SpoolFolder folder;
  RasterSpool spool(folder.path(), "lines", ClientPolicy());
  for (cups_cspace_t space : {CUPS_CSPACE_W, CUPS_CSPACE_K}) {
    spool.StartPage(SmallHeader(space, 1));
    const uint8_t ink[4] = {0x00, 0x00, 0x00, 0x00};
    const uint8_t black[4] = {0xff, 0xff, 0xff, 0xff};
    spool.WriteLine(1, space == CUPS_CSPACE_K ? black : ink);  // line 0 skipped, 2 never sent
  }
  spool.EndPage();
  ASSERT_EQ(spool.PageCount(), 2);
  for (int p : {0, 1}) {
    const std::vector<std::string> sheet = Sheet(spool, p);
    EXPECT_EQ(sheet[0], "ffffff ffffff ffffff ffffff ffffff ffffff ") << p;
    EXPECT_EQ(sheet[1], "000000 000000 000000 000000 ffffff ffffff ") << p;
    EXPECT_EQ(sheet[2], "ffffff ffffff ffffff ffffff ffffff ffffff ") << p;
  }
}

TEST(RasterSpool, PagesInAnyOrderAndRowsAgainFromTheTop) {
  std::vector<RasterFilePage> pages;
  for (uint8_t p = 0; p < 3; ++p) {
    RasterFilePage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
    for (int r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, uint8_t(0x10 * (p + 1))));
    pages.push_back(page);
  }
  SpoolFolder folder;
  RasterFile file(pages);
  RasterSpool spool(folder.path(), "three", ServerPolicy());
  spool.ReadStream(file.fd(), {});
  ASSERT_EQ(spool.PageCount(), 3);
  EXPECT_EQ(spool.PageSize(0), (PaperSize{10, 8}));
  for (int page : {2, 0, 1, 1, 0}) {
    const std::vector<std::string> sheet = Sheet(spool, page);
    EXPECT_EQ(sheet[1].substr(7, 2), (std::vector<std::string>{"10", "20", "30"})[size_t(page)]);
  }
  // Rows from the middle of a page, then the same page from its top.
  EXPECT_EQ(Sheet(spool, 2, 600, 1, 3)[0].substr(7, 2), "30");
  EXPECT_EQ(Sheet(spool, 2)[1].substr(7, 2), "30");
}

TEST(RasterSpool, AStreamCutShortOrNoStreamIsAnError) {
  SpoolFolder folder;
  RasterFilePage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
  for (uint8_t r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, uint8_t(0x40 * r)));
  // Rows as they are come many in one read, compressed rows one by one: either way the message
  // names the last whole row (libcups's compressor holds the row written last until the next
  // says whether it repeats: the compressed stream cut short lacks that one too), and the first
  // page was read whole.
  const std::pair<cups_mode_t, const char *> modes[] = {
      {CUPS_RASTER_WRITE, "page 2: the raster stream ends after row 2 of a page of 3"},
      {CUPS_RASTER_WRITE_COMPRESSED, "page 2: the raster stream ends after row 1 of a page of 3"},
  };
  for (const auto &[mode, message] : modes) {
    RasterFile shortStream({page, page}, true, mode);
    RasterSpool spool(folder.path(), "short", ServerPolicy());
    try {
      spool.ReadStream(shortStream.fd(), {});
      ADD_FAILURE() << "a short stream was taken";
    } catch (const HostError &e) {
      EXPECT_STREQ(e.what(), message) << mode;
    }
    ASSERT_EQ(spool.PageCount(), 2) << mode;
    EXPECT_EQ(Sheet(spool, 0)[3], "ffffff 808080 808080 808080 808080 ffffff ") << mode;
  }
  std::vector<RasterFilePage> bad = {page, page};
  bad[1].header.HWResolution[0] = 300;
  RasterFile badStream(bad);
  RasterSpool again(folder.path(), "bad", ServerPolicy());
  try {
    again.ReadStream(badStream.fd(), {});
    ADD_FAILURE() << "a 300 dpi page was taken";
  } catch (const HostError &e) {
    EXPECT_EQ(std::string(e.what()).rfind("page 2: resolution 300x600", 0), 0u) << e.what();
  }
  RasterFile empty({});
  RasterSpool none(folder.path(), "none", ServerPolicy());
  none.ReadStream(empty.fd(), {});
  EXPECT_EQ(none.PageCount(), 0);
  EXPECT_THROW(RasterSpool("/nonexistent/folder", "x", ServerPolicy()), HostError);
}

// The bytes of a raster stream of the pages.
std::string StreamBytes(const std::vector<RasterFilePage> &pages, bool truncate = false) {
  RasterFile file(pages, truncate);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(file.fd(), buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, size_t(got));
  }
  return bytes;
}

// Read behind the job, the pages are there once they have arrived whole, and a page the stream
// fails at throws for that page, after the pages before it; a spool that goes while its writer
// still holds the pipe open stops the reading where it is.
TEST(RasterSpool, PagesReadBehindArriveOneByOneAndTheSpoolStopsTheReading) {
  SpoolFolder folder;
  RasterFilePage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
  for (uint8_t r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, uint8_t(0x40 * r)));
  RasterFilePage refused = page;
  refused.header.HWResolution[0] = 300;
  struct Case {
    const char *name;
    std::vector<RasterFilePage> pages;
    bool truncate;
    const char *failure;  // at the page after those that arrive; null: the stream ends well
  };
  const Case cases[] = {
      {"two pages", {page, page}, false, nullptr},
      {"a page refused", {page, refused}, false, "page 2: resolution 300x600"},
      {"cut short", {page, page}, true, "page 2: the raster stream ends after row 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string bytes = StreamBytes(c.pages, c.truncate);
    {
      RasterSpool spool(folder.path(), "behind", ServerPolicy());
      spool.ReadBehind(ends[0], {});
      EXPECT_TRUE(spool.Streams());
      ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
      close(ends[1]);
      EXPECT_TRUE(spool.Arrived(0));
      EXPECT_EQ(Sheet(spool, 0)[3], "ffffff 808080 808080 808080 808080 ffffff ");
      if (c.failure == nullptr) {
        EXPECT_TRUE(spool.Arrived(1));
        EXPECT_FALSE(spool.Arrived(2));
        EXPECT_EQ(spool.PageCount(), 2);
      } else {
        try {
          spool.Arrived(1);
          ADD_FAILURE() << "the page was taken";
        } catch (const HostError &e) {
          EXPECT_EQ(std::string(e.what()).rfind(c.failure, 0), 0u) << e.what();
        }
        EXPECT_EQ(spool.PageCount(), 1);
      }
    }
    close(ends[0]);
  }
  // A cancel cuts the stream short too, and may reach the printing thread only after the
  // reading thread met the end: the cancel is what Arrived then throws.
  {
    int cut[2];
    ASSERT_EQ(pipe(cut), 0);
    const std::string bytes = StreamBytes({page, page}, true);
    const std::thread::id printing = std::this_thread::get_id();
    RasterSpool spool(folder.path(), "cancel", ServerPolicy());
    spool.ReadBehind(cut[0], [printing] { return std::this_thread::get_id() == printing; });
    ASSERT_EQ(write(cut[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(cut[1]);
    EXPECT_TRUE(spool.Arrived(0));
    try {
      spool.Arrived(1);
      ADD_FAILURE() << "the page was taken";
    } catch (const HostError &e) {
      EXPECT_EQ(e.kind(), FailureKind::Canceled) << e.what();
    }
    close(cut[0]);
  }
  // The first page in, the pipe held open: the spool's end stops the reading waiting for more.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string first = StreamBytes({page});
  {
    RasterSpool spool(folder.path(), "held", ServerPolicy());
    spool.ReadBehind(ends[0], {});
    ASSERT_EQ(write(ends[1], first.data(), first.size()), ssize_t(first.size()));
    EXPECT_TRUE(spool.Arrived(0));
  }
  close(ends[1]);
  close(ends[0]);
}

// A cancel while the stream is spooled ends the job as cancelled, also where the stream then
// ends early (the print server ends the programs before this one): no error about a short
// stream.
TEST(RasterSpool, ACancelWhileSpoolingIsACancelNotAShortStream) {
  SpoolFolder folder;
  RasterFilePage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
  for (int r = 0; r < 3; ++r) page.rows.push_back({0, 0, 0, 0});
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    RasterFile file({page, page}, cut);
    RasterSpool spool(folder.path(), "cancel", ServerPolicy());
    try {
      spool.ReadStream(file.fd(), [] { return true; });
      ADD_FAILURE() << "the cancelled job was spooled";
    } catch (const HostError &e) {
      EXPECT_EQ(e.kind(), FailureKind::Canceled) << e.what();
    }
  }
}

// The rows are spooled on a thread of their own: a spool that cannot be written (here a file
// size limit) fails the reading with the reason, wherever the rows are when it fails.
TEST(RasterSpool, ASpoolThatCannotBeWrittenFailsTheReading) {
  RasterFilePage page{SmallHeader(CUPS_CSPACE_RGB, 3), {}};
  page.header.cupsWidth = 1000;
  page.header.cupsHeight = 600;
  page.header.cupsBytesPerLine = 3000;
  for (uint32_t r = 0; r < page.header.cupsHeight; ++r) {
    std::vector<uint8_t> row(3000);
    for (size_t x = 0; x < row.size(); ++x) row[x] = uint8_t(x * 7 + r);
    page.rows.push_back(row);
  }
  SpoolFolder folder;
  RasterFile file({page, page});
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto sigxfsz = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 1 << 20;  // less than the two pages' marks
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  RasterSpool spool(folder.path(), "full", ServerPolicy());
  try {
    spool.ReadStream(file.fd(), {});
    ADD_FAILURE() << "the rows were taken";
  } catch (const HostError &e) {
    EXPECT_EQ(e.kind(), FailureKind::Output);
    EXPECT_EQ(std::string(e.what()).rfind("the raster spool cannot be written", 0), 0u) << e.what();
  }
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, sigxfsz);
}

// A page of no columns leaves its band untouched: it may be no memory at all (the sanitizer build
// checks).
TEST(RasterSpool, ASheetOfNoColumnsTakesNoPixels) {
  SpoolFolder folder;
  RasterFile file({RgbPage()});
  RasterSpool spool(folder.path(), "narrow", ServerPolicy());
  spool.ReadStream(file.fd(), {});
  RasterLayout layout = RasterLayout::For({1, 8}, 600, 600);
  ASSERT_EQ(layout.width, 0);
  spool.RenderRows(0, layout, 0, layout.height, nullptr, 0);
}

// Each page is found by its offset in the spool: 10,000 pages read in print order and backwards
// take time linear in the pages (reading the spool from its start for every page took half a
// minute). The bound is generous; it guards against quadratic reading, not for speed.
TEST(RasterSpool, TenThousandPagesAreReadInLinearTime) {
  constexpr int Pages = 10000;
  std::vector<RasterFilePage> pages(Pages, RgbPage());
  SpoolFolder folder;
  RasterFile file(pages);
  const auto start = std::chrono::steady_clock::now();
  RasterSpool spool(folder.path(), "many", ServerPolicy());
  spool.ReadStream(file.fd(), {});
  ASSERT_EQ(spool.PageCount(), Pages);
  const RasterLayout layout = RasterLayout::For(spool.PageSize(0), 600, 600);
  std::vector<uint8_t> band(size_t(layout.width) * 4 * size_t(layout.height));
  for (int p = 0; p < Pages; ++p) {
    spool.RenderRows(p, layout, 0, layout.height, band.data(), size_t(layout.width) * 4);
  }
  for (int p = Pages - 1; p >= 0; --p) {
    spool.RenderRows(p, layout, 0, layout.height, band.data(), size_t(layout.width) * 4);
  }
  EXPECT_EQ(band[size_t(layout.width) * 4 + 4], 0x01);  // page 1's first pixel, blue
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);
}

// Each page's raster header reaches StartPage: a job printed through the module and the engine
// with the page loop, its stream read back.
TEST(RasterSpool, EveryPageBringsItsOwnMediaToTheJobStream) {
  std::vector<RasterFilePage> pages(3, RasterFilePage{OnSmallestSheet(SmallHeader(CUPS_CSPACE_W, 1)), {}});
  for (RasterFilePage &page : pages) {
    for (int r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, 0x40));
  }
  std::strcpy(pages[1].header.MediaType, "Thick");
  pages[1].header.ManualFeed = CUPS_TRUE;
  pages[1].header.NumCopies = 2;
  pages[2].header.MediaPosition = 2;
  SpoolFolder folder;
  RasterFile file(pages);
  RasterSpool spool(folder.path(), "media", ServerPolicy());
  spool.ReadStream(file.fd(), {});
  EXPECT_EQ(spool.Media(1)->mediaType, "Thick");

  const RenderModule module(QEL_MODULE_PATH);
  const std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToMemory();
  PrintSettings settings;
  settings.settings = {{"dpi.x", "600"}};
  JobPrinter printer(module, *sink, settings, "memory", {});
  PageSource *documents[] = {&spool};
  printer.Print(documents);

  const StreamReport report = InspectStream(sink->Memory());
  const std::vector<const PageReport *> printed = report.Pages();
  ASSERT_EQ(printed.size(), 3u);
  const char *expected[3][3] = {
      {"AUTO", "PAPER", "1"}, {"MANUALFEED", "CARDSTOCK", "2"}, {"TRAY2", "PAPER", "1"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(printed[i]->mediaSource, expected[i][0]) << i;
    EXPECT_EQ(printed[i]->mediaType, expected[i][1]) << i;
    EXPECT_EQ(std::to_string(printed[i]->copies), expected[i][2]) << i;
  }
}

// The spool as a source without marks: every band drawn whole (RenderRows).
class WholeRows final : public PageSource {
 public:
  explicit WholeRows(RasterSpool &spool) : spool_(spool) {}
  std::string Name() const override { return spool_.Name(); }
  int PageCount() const override { return spool_.PageCount(); }
  PaperSize PageSize(int page) const override { return spool_.PageSize(page); }
  std::optional<PageMedia> Media(int page) const override { return spool_.Media(page); }
  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    spool_.RenderRows(page, layout, firstRow, rows, pixels, stride);
  }
  bool RowsInOrder() const override { return true; }

 private:
  RasterSpool &spool_;
};

// Raster pages drawn as gray or colour marks give the job stream of the same pages drawn whole,
// pages with colour and without in one document, with one worker and with several.
TEST(RasterSpool, PagesDrawnAsMarksGiveTheStreamOfPagesDrawnWhole) {
  std::vector<RasterFilePage> pages;
  for (cups_cspace_t space : {CUPS_CSPACE_RGB, CUPS_CSPACE_W, CUPS_CSPACE_K, CUPS_CSPACE_RGB}) {
    const bool colour = pages.size() == 3;
    const unsigned bytes = space == CUPS_CSPACE_RGB ? 3 : 1;
    cups_page_header2_t h = OnSmallestSheet(SmallHeader(space, bytes));
    h.cupsWidth = 600;
    h.cupsHeight = 400;
    h.cupsBytesPerLine = h.cupsWidth * bytes;
    RasterFilePage page{h, {}};
    for (uint32_t y = 0; y < h.cupsHeight; ++y) {
      // Bands of white rows between gradients that start further right row by row.
      std::vector<uint8_t> row(h.cupsBytesPerLine, space == CUPS_CSPACE_K ? 0x00 : 0xFF);
      if (y % 100 >= 40) {
        for (uint32_t x = y % 100; x < h.cupsWidth; ++x) {
          const auto level = uint8_t((x * 7 + y * 3) & 0xFF);
          for (unsigned b = 0; b < bytes; ++b) {
            row[x * bytes + b] = colour ? uint8_t(level + 40 * b) : level;
          }
        }
      }
      page.rows.push_back(row);
    }
    pages.push_back(page);
  }
  SpoolFolder folder;
  RasterFile file(pages);
  RasterSpool spool(folder.path(), "gradients", ServerPolicy());
  spool.ReadStream(file.fd(), {});
  EXPECT_EQ(spool.MarkPixelBytes(0), 1u);
  EXPECT_EQ(spool.MarkPixelBytes(3), 3u);
  WholeRows whole(spool);

  const RenderModule module(QEL_MODULE_PATH);
  // The stream's bytes, its TIMESTAMP line (the time of printing) as the first stream's.
  std::string stamp;
  const auto print = [&](PageSource &source, int jobs) {
    const std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToMemory();
    PrintSettings settings;
    settings.settings = {{"dpi.x", "600"}};
    settings.bandRows = 64;
    settings.jobs = jobs;
    JobPrinter printer(module, *sink, settings, "memory", {});
    PageSource *documents[] = {&source};
    printer.Print(documents);
    std::string text(sink->Memory().begin(), sink->Memory().end());
    const size_t at = text.find("TIMESTAMP="), end = text.find('\r', at);
    if (stamp.empty()) stamp = text.substr(at, end - at);
    return text.replace(at, end - at, stamp);
  };
  const std::string drawnWhole = print(whole, 1);
  const StreamReport report = InspectStream(
      std::span(reinterpret_cast<const uint8_t *>(drawnWhole.data()), drawnWhole.size()));
  EXPECT_EQ(report.Pages().size(), 4u);
  for (int jobs : {1, 3}) {
    EXPECT_TRUE(print(spool, jobs) == drawnWhole) << jobs << " workers";
  }
}

}  // namespace
}  // namespace qelraster
