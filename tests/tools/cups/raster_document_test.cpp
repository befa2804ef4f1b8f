// The spooled raster document as the shared page loop uses it: pages in any order, rows again
// from the top, a resolution the module does not print at, a cancelled job.
#include "raster_document.h"
#include "host_error.h"
#include "job_printer.h"
#include "raster_stream_file.h"
#include "render_module.h"
#include "stream_inspector.h"

#include <varnel/varnel.h>

#include <gtest/gtest.h>

namespace qelcups {
namespace {

// Three small gray pages; page p's raster pixels all hold the level 0x10 * (p + 1).
std::vector<RasterPage> ThreePages() {
  std::vector<RasterPage> pages;
  for (uint8_t p = 0; p < 3; ++p) {
    RasterPage page{SmallHeader(CUPS_CSPACE_W, 1), {}};
    for (int r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, uint8_t(0x10 * (p + 1))));
    pages.push_back(page);
  }
  return pages;
}

// The blue byte of every pixel of the whole sheet of one page, row after row.
std::vector<uint8_t> Sheet(RasterDocument &document, int page, int32_t firstRow = 0) {
  qelhost::PaperSize paper = document.PageSize(page);
  qelhost::RasterLayout layout = qelhost::RasterLayout::For(paper, 600, 600);
  const std::size_t stride = static_cast<std::size_t>(layout.width) * kSheetBytesPerPixel;
  std::vector<uint8_t> pixels(stride * static_cast<std::size_t>(layout.height));
  document.RenderRows(page, layout, firstRow, layout.height - firstRow, pixels.data(), stride);
  std::vector<uint8_t> blue;
  for (std::size_t i = 0; i < pixels.size() - stride * static_cast<std::size_t>(firstRow);
       i += kSheetBytesPerPixel) {
    blue.push_back(pixels[i]);
  }
  return blue;
}

const qelhost::CancelCheck notCanceled;

TEST(RasterDocument, PagesInAnyOrderAndRowsAgainFromTheTop) {
  RasterFile file(ThreePages());
  RasterDocument document(file.fd(), "title", 1, notCanceled);
  ASSERT_EQ(document.PageCount(), 3);
  EXPECT_EQ(document.Name(), "title");
  EXPECT_EQ(document.PageSize(0), (qelhost::PaperSize{10, 8}));
  for (int page : {2, 0, 1, 1, 0}) {
    std::vector<uint8_t> sheet = Sheet(document, page);
    ASSERT_EQ(sheet.size(), 30u) << page;  // 6 x 5 dots
    EXPECT_EQ(sheet[0], 0xff) << page;     // the margin
    EXPECT_EQ(sheet[7], 0x10 * (page + 1)) << page;
  }
  // Rows from the middle of a page, then the same page from its top.
  EXPECT_EQ(Sheet(document, 2, 2)[1], 0x30);
  EXPECT_EQ(Sheet(document, 2, 0)[7], 0x30);
}

TEST(RasterDocument, ModuleResolutionOtherThanTheRasterIsAnError) {
  RasterFile file(ThreePages());
  RasterDocument document(file.fd(), "title", 1, notCanceled);
  qelhost::RasterLayout layout = qelhost::RasterLayout::For(document.PageSize(0), 1200, 600);
  std::vector<uint8_t> pixels(1024);
  EXPECT_THROW(document.RenderRows(0, layout, 0, 1, pixels.data(), 512), qelhost::HostError);
}

TEST(RasterDocument, BadOrShortPagesAreFoundBeforePrinting) {
  std::vector<RasterPage> pages = ThreePages();
  pages[1].header.HWResolution[0] = 300;
  RasterFile bad(pages);
  try {
    RasterDocument document(bad.fd(), "title", 1, notCanceled);
    ADD_FAILURE() << "a 300 dpi page was taken";
  } catch (const qelhost::HostError &e) {
    EXPECT_EQ(std::string(e.what()).rfind("page 2: resolution 300x600", 0), 0u) << e.what();
  }
  RasterFile shortStream(ThreePages(), true);
  EXPECT_THROW(RasterDocument(shortStream.fd(), "title", 1, notCanceled), qelhost::HostError);
}

// A cancel while the stream is spooled ends the job as cancelled, also where the stream then
// ends early (the server ends the filters before this one): no error about a short stream.
TEST(RasterDocument, ACancelWhileSpoolingIsACancelNotAShortStream) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    RasterFile file(ThreePages(), cut);
    try {
      RasterDocument document(file.fd(), "title", 1, [] { return true; });
      ADD_FAILURE() << "the cancelled job was spooled";
    } catch (const qelhost::HostError &e) {
      EXPECT_EQ(e.kind(), qelhost::FailureKind::Canceled) << e.what();
    }
  }
}

// Each page's raster header reaches StartPage: a job printed through the module and the engine
// with the shared page loop, its stream read back.
TEST(RasterDocument, EveryPageBringsItsOwnMediaToTheJobStream) {
  std::vector<RasterPage> pages = ThreePages();
  for (RasterPage &page : pages) page.header = OnSmallestSheet(page.header);
  std::strcpy(pages[1].header.MediaType, "Thick");
  pages[1].header.ManualFeed = CUPS_TRUE;
  pages[1].header.NumCopies = 2;
  pages[2].header.MediaPosition = 2;
  RasterFile file(pages);
  RasterDocument document(file.fd(), "media", 1, notCanceled);
  EXPECT_EQ(document.Media(1)->mediaType, "Thick");

  qelhost::RenderModule module(QEL_MODULE_PATH);
  std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToMemory();
  qelhost::PrintSettings settings;
  settings.settings = {{"dpi.x", "600"}};
  qelhost::JobPrinter printer(module, *sink, settings, "memory", {});
  qelhost::PageSource *documents[] = {&document};
  printer.Print(documents);

  qelhost::StreamReport report = qelhost::InspectStream(sink->Memory());
  std::vector<const qelhost::PageReport *> printed = report.Pages();
  ASSERT_EQ(printed.size(), 3u);
  const char *expected[3][3] = {
      {"AUTO", "PAPER", "1"}, {"MANUALFEED", "CARDSTOCK", "2"}, {"TRAY2", "PAPER", "1"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(printed[i]->mediaSource, expected[i][0]) << i;
    EXPECT_EQ(printed[i]->mediaType, expected[i][1]) << i;
    EXPECT_EQ(std::to_string(printed[i]->copies), expected[i][2]) << i;
  }
}

}  // namespace
}  // namespace qelcups
