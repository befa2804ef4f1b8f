// The job printer: the order in which manual duplex prints a document's pages, the backs of a
// short-edge binding turned, and a step the module refuses (a page's end, a colour conversion)
// ending the job with its reason.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qelrender/qelrender.h"
#include "documents.h"
#include "host_error.h"
#include "job_printer.h"
#include "render_module.h"
#include "stream_inspector.h"
#include "turned_pages.h"
#include "varnel/varnel.h"

namespace {

// Pages of 3 x 5 in whose pixels are all told apart: blue, green and red from x and y, so that a
// pixel out of place shows. With markBytes the source draws marks only, in that pixel size;
// its gray is x + y.
class NumberedPages : public qelbase::PageSource {
 public:
  explicit NumberedPages(uint32_t markBytes = 0) : markBytes_(markBytes) {}
  std::string Name() const override { return "numbered"; }
  int PageCount() const override { return 1; }
  qelbase::PaperSize PageSize(int) const override { return {3000, 5000}; }
  static std::array<uint8_t, 4> Pixel(int32_t x, int32_t y) {
    return {uint8_t(x), uint8_t(y), uint8_t(x + y), uint8_t(x * 7 + y)};
  }
  void RenderRows(int, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t x = 0; x < layout.width; ++x) {
        std::memcpy(pixels + size_t(r) * stride + size_t(x) * 4, Pixel(x, firstRow + r).data(), 4);
      }
    }
  }
  uint32_t MarkPixelBytes(int) const override { return markBytes_; }
  void RenderMarks(int, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                   uint32_t pixelBytes, uint8_t *pixels, size_t stride) override {
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t x = 0; x < layout.width; ++x) {
        const std::array<uint8_t, 4> pixel = Pixel(x, firstRow + r);
        uint8_t *out = pixels + size_t(r) * stride + size_t(x) * pixelBytes;
        if (pixelBytes <= 2) {
          std::memcpy(out, &pixel[2], pixelBytes);  // the gray, then the byte it may set
        } else {
          std::memcpy(out, pixel.data(), pixelBytes);
        }
      }
    }
  }

 private:
  uint32_t markBytes_;
};

TEST(TurnedPages, EveryBandIsTheMirroredRowsOfThePageReadBackwards) {
  // Rows of 21 pixels: gray is turned eight pixels at a time, and the rest one by one.
  const qelbase::RasterLayout layout = qelbase::RasterLayout::For({3000, 5000}, 7, 2);
  ASSERT_EQ(layout.width, 21);
  ASSERT_EQ(layout.height, 10);
  for (const uint32_t bytes : {0u, 1u, 2u, 3u, 4u}) {
    NumberedPages source(bytes);
    qelhost::TurnedPages turned(source);
    const uint32_t pixelBytes = bytes == 0 ? 4 : bytes;
    // Bands of 3 rows (the last of 1), in rows with 5 bytes to spare, which stay as they were.
    const size_t stride = size_t(layout.width) * pixelBytes + 5;
    for (int32_t top = 0; top < layout.height; top += 3) {
      const int32_t rows = std::min(3, layout.height - top);
      SCOPED_TRACE(std::to_string(bytes) + "-byte marks, band at row " + std::to_string(top));
      std::vector<uint8_t> band(stride * size_t(rows), 0xFF);
      if (bytes == 0) {
        turned.RenderRows(0, layout, top, rows, band.data(), stride);
      } else {
        EXPECT_EQ(turned.BandMarkPixelBytes(0, layout, top, rows), bytes);
        turned.RenderMarks(0, layout, top, rows, bytes, band.data(), stride);
      }
      for (int32_t r = 0; r < rows; ++r) {
        for (int32_t x = 0; x < layout.width; ++x) {
          const std::array<uint8_t, 4> pixel =
              NumberedPages::Pixel(layout.width - 1 - x, layout.height - 1 - (top + r));
          const uint8_t *got = band.data() + size_t(r) * stride + size_t(x) * pixelBytes;
          const uint8_t *want = pixelBytes <= 2 ? &pixel[2] : pixel.data();
          ASSERT_EQ(std::memcmp(got, want, pixelBytes), 0) << "pixel " << x << " of row " << r;
        }
        for (size_t spare = size_t(layout.width) * pixelBytes; spare < stride; ++spare) {
          ASSERT_EQ(band[size_t(r) * stride + spare], 0xFF) << "row " << r;
        }
      }
    }
  }
}

// Pages of 3 x 5 in, white with a black box at the top left of each: page n's box is n * 100
// dots across, so that the stream's pages are told apart by their marks.
class BoxPages : public qelbase::PageSource {
 public:
  std::string Name() const override { return "boxes"; }
  int PageCount() const override { return 3; }
  qelbase::PaperSize PageSize(int) const override { return {3000, 5000}; }
  void RenderRows(int page, const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *row = pixels + size_t(r) * stride;
      std::memset(row, 0xFF, size_t(layout.width) * 4);
      const int32_t y = firstRow + r;
      if (y >= 100 && y < 400) std::memset(row + 200 * 4, 0, size_t(page + 1) * 100 * 4);
    }
  }
};

TEST(JobPrinter, TheShortEdgeTurnsTheBacksUnlessTheyComeTurned) {
  const qelhost::RenderModule module(QEL_MODULE_PATH);
  // The box of page n, as printed, and turned by 180 degrees on the 1800 x 3000 dots of 3 x 5 in.
  const auto box = [](int page, bool turned) {
    const std::array<uint32_t, 4> upright{200, 100, 200 + uint32_t(page) * 100, 400};
    if (!turned) return upright;
    return std::array<uint32_t, 4>{1800 - upright[2], 3000 - upright[3], 1800 - upright[0],
                                   3000 - upright[1]};
  };
  using Box = std::array<uint32_t, 4>;
  const Box none{0, 0, 0, 0};
  struct Case {
    const char *name;
    std::vector<qelhost::Setting> settings;
    bool backsTurned;
    std::vector<qelhost::PageRange> pages;
    std::vector<Box> printed;  // the stream's page images in order
  };
  const Case cases[] = {
      {"one-sided", {}, false, {}, {box(1, false), box(2, false), box(3, false)}},
      // Fronts 1 and 3, the flip, the blank back of sheet 2, page 2 turned.
      {"short edge",
       {{"manualduplex", "TRUE"}, {"duplexMode", "QEL_DUPLEX_MODE_ROTATED"}}, false, {},
       {box(1, false), box(3, false), none, box(2, true)}},
      {"short edge, the mode as a number", {{"manualduplex", "TRUE"}, {"duplexMode", "1"}}, false,
       {}, {box(1, false), box(3, false), none, box(2, true)}},
      {"long edge", {{"manualduplex", "TRUE"}, {"duplexMode", "QEL_DUPLEX_MODE_NORMAL"}}, false,
       {}, {box(1, false), box(3, false), none, box(2, false)}},
      {"short edge, backs turned by the print server",
       {{"manualduplex", "TRUE"}, {"duplexMode", "QEL_DUPLEX_MODE_ROTATED"}}, true, {},
       {box(1, false), box(3, false), none, box(2, false)}},
      // The backs are the pages printed after the flip: of pages 2 and 3, page 3.
      {"short edge, pages 2 to 3",
       {{"manualduplex", "TRUE"}, {"duplexMode", "QEL_DUPLEX_MODE_ROTATED"}}, false, {{2, 3}},
       {box(2, false), box(3, true)}},
      {"the mode without manual duplex", {{"duplexMode", "QEL_DUPLEX_MODE_ROTATED"}}, false, {},
       {box(1, false), box(2, false), box(3, false)}},
  };
  for (const Case &c : cases) {
    for (const int jobs : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(jobs) + " workers");
      qelhost::PrintSettings settings;
      settings.settings = c.settings;
      settings.backsTurned = c.backsTurned;
      settings.pages = c.pages;
      settings.jobs = jobs;
      const auto sink = varnel::JobSink::ToMemory();
      qelhost::JobPrinter printer(module, *sink, settings, "memory", {});
      BoxPages document;
      qelbase::PageSource *const documents[] = {&document};
      printer.Print(documents);
      const qelstream::StreamReport report = qelstream::InspectStream(sink->Memory());
      std::vector<Box> printed;
      for (const qelstream::PageReport *page : report.Pages()) {
        ASSERT_EQ(page->images.size(), 1u);
        const uint32_t *marks = page->images[0].marks;
        printed.push_back({marks[0], marks[1], marks[2], marks[3]});
      }
      EXPECT_EQ(printed, c.printed);
    }
  }
}

TEST(ManualDuplexOrder, FrontsFlipBacksFromTheLastSheet) {
  const int flip = qelhost::Flip;
  const std::vector<std::pair<int, std::vector<int>>> cases = {
      {0, {}},
      {1, {0}},
      {2, {0, flip, 1}},
      {3, {0, 2, flip, -1, 1}},
      {4, {0, 2, flip, 3, 1}},
      {5, {0, 2, 4, flip, -1, 3, 1}},
  };
  for (const auto &[pages, order] : cases) {
    EXPECT_EQ(qelhost::ManualDuplexOrder(pages), order) << pages << " pages";
  }
}

// The faulty module (faulty_module.cpp) refuses the slot QEL_FAULTY_SLOT names.
TEST(JobPrinter, AStepTheModuleRefusesEndsTheJobWithItsName) {
  const std::string endPage = std::string("the render module failed at EndPage (") +
                              qelhost::StatusName(STATUS_JOB_ERROR) + ")";
  const std::string convert = std::string("the render module cannot convert colour to gray (") +
                              qelhost::StatusName(STATUS_JOB_ERROR) + ")";
  const struct {
    int slot;
    int jobs;
    const std::string &message;
  } cases[] = {
      {SLOT_END_PAGE, 1, endPage},
      {SLOT_END_PAGE, 3, endPage},
      {SLOT_CONVERT_BITMAP, 1, convert},
      {SLOT_CONVERT_BITMAP, 3, convert},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot) + " with " + std::to_string(c.jobs) +
                 " workers");
    ASSERT_EQ(setenv("QEL_FAULTY_SLOT", std::to_string(c.slot).c_str(), 1), 0);
    const qelhost::RenderModule module(QEL_FAULTY_MODULE_PATH);
    const auto sink = varnel::JobSink::ToMemory();
    qelhost::PrintSettings settings;
    settings.jobs = c.jobs;
    qelhost::JobPrinter printer(module, *sink, settings, "memory", {});
    const std::unique_ptr<qelbase::PageSource> page = qelinputs::MakeTestPage({3010, 5000});
    qelbase::PageSource *const documents[] = {page.get()};
    try {
      printer.Print(documents);
      ADD_FAILURE() << "the job printed";
    } catch (const qelbase::HostError &error) {
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Module);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  unsetenv("QEL_FAULTY_SLOT");
}

}  // namespace
