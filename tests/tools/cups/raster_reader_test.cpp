// Raster streams written with libcups and read back through the reader onto the sheet.
#include "host_error.h"
#include "raster_reader.h"
#include "raster_stream_file.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qelcups {
namespace {

// The sheet as text, one pixel as its blue, green and red bytes in hex.
// The sheet of the small pages, in dots.
constexpr int32_t kSheetWidth = 6;
constexpr int32_t kSheetHeight = 5;

std::vector<std::string> ReadSheet(RasterReader &reader, const PageSetup &page, int32_t bandRows) {
  const std::size_t stride = static_cast<std::size_t>(kSheetWidth) * kSheetBytesPerPixel + 8;
  std::vector<uint8_t> band(stride * static_cast<std::size_t>(bandRows));
  std::vector<std::string> sheet;
  for (int32_t y = 0; y < kSheetHeight; y += bandRows) {
    int32_t rows = std::min(bandRows, kSheetHeight - y);
    reader.FillRows(page, kSheetWidth, y, rows, band, stride);
    for (int32_t r = 0; r < rows; ++r) {
      std::string line;
      for (int32_t x = 0; x < kSheetWidth; ++x) {
        const uint8_t *p = &band[static_cast<std::size_t>(r) * stride + 4 * static_cast<std::size_t>(x)];
        char pixel[8];
        std::snprintf(pixel, sizeof pixel, "%02x%02x%02x ", p[0], p[1], p[2]);
        line += pixel;
      }
      sheet.push_back(line);
    }
  }
  reader.FinishPage(page);
  return sheet;
}

TEST(RasterReader, PlacesRgbRowsAtTheImageableAreaAndSwapsToBlueFirst) {
  RasterPage page{SmallHeader(CUPS_CSPACE_RGB, 3), {}};
  for (uint8_t r = 0; r < 3; ++r) {
    std::vector<uint8_t> row(12);
    for (std::size_t x = 0; x < 4; ++x) {
      row[3 * x] = static_cast<uint8_t>(0x10 * r + x);
      row[3 * x + 1] = 0x80;
      row[3 * x + 2] = 0x01;
    }
    page.rows.push_back(row);
  }
  for (int32_t bandRows : {1, 2, 5}) {
    RasterFile file({page});
    RasterReader reader(file.fd());
    cups_page_header2_t h;
    ASSERT_TRUE(reader.NextPage(h));
    PageSetup setup = MapPageHeader(h, 1);
    const std::vector<std::string> expected = {
        "ffffff ffffff ffffff ffffff ffffff ffffff ",
        "ffffff 018000 018001 018002 018003 ffffff ",
        "ffffff 018010 018011 018012 018013 ffffff ",
        "ffffff 018020 018021 018022 018023 ffffff ",
        "ffffff ffffff ffffff ffffff ffffff ffffff ",
    };
    EXPECT_EQ(ReadSheet(reader, setup, bandRows), expected) << bandRows << " rows a band";
  }
}

TEST(RasterReader, GrayLayoutsAndRasterCutAtTheSheetEdges) {
  struct Case {
    cups_cspace_t space;
    const char *first;  // the first raster pixel on the sheet
  };
  for (const Case &c : {Case{CUPS_CSPACE_W, "202020"}, Case{CUPS_CSPACE_K, "dfdfdf"}}) {
    RasterPage page{SmallHeader(c.space, 1), {}};
    // Two dots of margin on the left and four rows: the raster overhangs right and bottom.
    page.header.cupsImagingBBox[0] = 2 * 72.0f / 600;
    page.header.cupsHeight = 5;
    for (int r = 0; r < 5; ++r) page.rows.push_back({0x20, 0x40, 0x60, 0x80});
    RasterFile file({page, page});
    RasterReader reader(file.fd());
    cups_page_header2_t h;
    for (int pageNumber = 0; pageNumber < 2; ++pageNumber) {
      ASSERT_TRUE(reader.NextPage(h));
      PageSetup setup = MapPageHeader(h, 1);
      std::vector<std::string> sheet = ReadSheet(reader, setup, 2);
      ASSERT_EQ(sheet.size(), 5u);
      EXPECT_EQ(sheet[0].substr(0, 14), "ffffff ffffff ");
      EXPECT_EQ(sheet[1].substr(14, 6), c.first);
      EXPECT_EQ(sheet[1].size(), 6u * 7);
    }
    EXPECT_FALSE(reader.NextPage(h));
  }
}

TEST(RasterReader, StreamEndingInsideAPageIsAnError) {
  RasterPage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
  for (int r = 0; r < 3; ++r) page.rows.push_back({0, 0, 0, 0});
  RasterFile file({page}, true);
  RasterReader reader(file.fd());
  cups_page_header2_t h;
  ASSERT_TRUE(reader.NextPage(h));
  PageSetup setup = MapPageHeader(h, 1);
  EXPECT_THROW(ReadSheet(reader, setup, 5), qelhost::HostError);
}

// A page smaller than a dot is laid out on a sheet of no columns: its band is no memory at
// all, and nothing may be written or pointed into it (the sanitizer build checks).
TEST(RasterReader, SheetOfNoColumnsTakesNoPixels) {
  RasterPage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
  for (int r = 0; r < 3; ++r) page.rows.push_back({0, 0, 0, 0});
  RasterFile file({page});
  RasterReader reader(file.fd());
  cups_page_header2_t h;
  ASSERT_TRUE(reader.NextPage(h));
  PageSetup setup = MapPageHeader(h, 1);
  reader.FillRows(setup, 0, 0, 4, {}, 0);
  reader.FinishPage(setup);
  EXPECT_FALSE(reader.NextPage(h));
}

TEST(RasterReader, EmptyStreamHasNoPage) {
  RasterFile file({});
  RasterReader reader(file.fd());
  cups_page_header2_t h;
  EXPECT_FALSE(reader.NextPage(h));
}

}  // namespace
}  // namespace qelcups
