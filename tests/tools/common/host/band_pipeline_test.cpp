// The worker pipeline of the host library with the real module and engine: the bands the
// module gets are those of a plain one-band-at-a-time loop whatever the number of workers, the
// job streams do not change by a byte with --jobs (pages encoded ahead or not, rows the module
// changes or not), and a page that fails, a full disk and a cancel end the job the same way
// every time.
#include <gtest/gtest.h>

#include <varnel/varnel.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "band_pipeline.h"
#include "qelrender/qelrender.h"
#include "documents.h"
#include "host_error.h"
#include "jbig_decoder.h"
#include "job_printer.h"
#include "render_module.h"
#include "stream_inspector.h"
#include "support/t85_reference.h"

namespace {

using qelbase::HostError;
using qelbase::PageSource;
using qelbase::PaperSize;
using qelbase::RasterLayout;

// Small paper keeps the tests quick, though no smaller than the printer feeds (the page loop
// refuses a page it cannot feed); bands of 100 rows still make many bands a page.
constexpr PaperSize Card{3010, 5000};  // rows of 1806 and 3612 dots: not whole groups of 8
constexpr PaperSize WideCard{4010, 5000};

// Pages of bars across the sheet: white stretches, black bars, a gray ramp, a light tint that
// may or may not convert to ink, and a bar whose first row is white but for one dot at the far
// right. Each page places them differently. Optionally fails at one page's row, and checks
// that a source read in order is asked in order.
//
// Drawing marks only (markBytes 3 or 4), the document draws its bars onto the rows it is given,
// as a renderer does onto paper, on pages that alternate between two widths, and notes any row
// it is given that is not white; with 4 bytes a pixel it sets the fourth byte of its marks, and
// of one white dot. Its bands without red dots are drawn in gray (1 byte a pixel for 3, 2 for
// 4), so that a worker's rows change stride from band to band.
class BarsDocument : public PageSource {
 public:
  BarsDocument(int pages, bool inOrder, int failPage = -1, int32_t failRow = 0,
               uint32_t markBytes = 0)
      : pages_(pages), inOrder_(inOrder), failPage_(failPage), failRow_(failRow),
        markBytes_(markBytes) {
    papers_.push_back(Card);
    if (markBytes_ != 0) papers_.push_back(WideCard);
  }


  std::string Name() const override { return "bars"; }
  int PageCount() const override { return pages_; }
  PaperSize PageSize(int page) const override { return papers_[size_t(page) % papers_.size()]; }
  bool RowsInOrder() const override { return inOrder_; }
  uint32_t MarkPixelBytes(int) const override { return markBytes_; }
  uint32_t BandMarkPixelBytes(int page, const RasterLayout &, int32_t firstRow,
                              int32_t rows) override {
    for (int32_t r = firstRow; r < firstRow + rows; ++r) {
      if (RedDots(Bar(page, r))) return markBytes_;
    }
    return markBytes_ - 2;
  }

  void RenderRows(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                  uint8_t *pixels, size_t stride) override {
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *row = pixels + size_t(r) * stride;
      std::memset(row, 0xff, size_t(layout.width) * 4);
      // The unused byte carries noise.
      for (int32_t x = 0; x < layout.width; ++x) row[size_t(x) * 4 + 3] = static_cast<uint8_t>(x);
    }
    Draw(page, layout, firstRow, rows, pixels, stride, 4);
  }

  void RenderMarks(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
                   uint32_t pixelBytes, uint8_t *pixels, size_t stride) override {
    EXPECT_EQ(pixelBytes, BandMarkPixelBytes(page, layout, firstRow, rows));
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t *row = pixels + size_t(r) * stride;
      const uint8_t *end = row + size_t(layout.width) * pixelBytes;
      if (!std::all_of(row, end, [](uint8_t b) { return b == 0xff; })) notWhite_ = true;
    }
    Draw(page, layout, firstRow, rows, pixels, stride, pixelBytes);
  }

  bool outOfOrder() const { return outOfOrder_; }
  bool givenRowsNotWhite() const { return notWhite_; }
  // The pages' papers, in turn.
  void UsePapers(std::vector<PaperSize> papers) { papers_ = std::move(papers); }

 private:
  // The bar at a row of a page, and whether it has red dots.
  static int32_t Bar(int page, int32_t row) { return (row + page * 97) % 500; }
  static bool RedDots(int32_t bar) { return bar > 400 && bar < 440; }

  // The bars' colours onto rows of `bytes` a pixel, their first three blue, green, red (their
  // gray, with 1 or 2).
  void Draw(int page, const RasterLayout &layout, int32_t firstRow, int32_t rows,
            uint8_t *pixels, size_t stride, size_t bytes) {
    if (inOrder_) {
      // Each print starts again from the first row.
      if (page == 0 && firstRow == 0) last_ = -1;
      const int64_t at = int64_t{page} << 32 | firstRow;
      if (at < last_.exchange(at)) outOfOrder_ = true;
    }
    if (page == failPage_ && firstRow + rows > failRow_) {
      throw HostError(qelbase::FailureKind::Input,
                      "bars: page " + std::to_string(page + 1) + " cannot be rendered");
    }
    for (int32_t r = 0; r < rows; ++r) {
      uint8_t *row = pixels + size_t(r) * stride;
      const int32_t y = Bar(page, firstRow + r);
      const size_t gray = bytes >= 3 ? 3 : 1;
      const size_t fourth = bytes == 4 ? 3 : 1;  // the byte after a pixel's colour, or its gray
      for (int32_t x = 0; x < layout.width; ++x) {
        uint8_t *p = row + size_t(x) * bytes;
        const bool extra = (bytes == 4 || bytes == 2) && markBytes_ != 0;
        if (extra && y == 100 && x == layout.width / 2) p[fourth] = 0;
        if (y < 150) continue;                                             // white
        if (extra) p[fourth] = static_cast<uint8_t>(x);
        if (y < 190) std::memset(p, 0, gray);                              // black
        else if (y < 300) std::memset(p, (x * 255) / layout.width, gray);  // ramp
        else if (y < 330) std::memset(p, 0xfe, gray);                      // light tint
        else if (y == 400 && x == layout.width - 1) std::memset(p, 0, gray);
        else if (RedDots(y) && x % 7 == 0) p[2] = 0x40;                    // red dots
      }
    }
  }

  int pages_;
  bool inOrder_;
  int failPage_;
  int32_t failRow_;
  std::atomic<int64_t> last_{-1};
  std::atomic<bool> outOfOrder_{false};
  uint32_t markBytes_;
  std::vector<PaperSize> papers_;
  std::atomic<bool> notWhite_{false};
};

// A job of the real module writing into memory, inside one document.
struct ModuleJob {
  explicit ModuleJob(const std::vector<qelhost::Setting> &settings = {})
      : module(QEL_MODULE_PATH),
        sink(varnel::JobSink::ToMemory()),
        job(module, "qelprint", sink->handle()) {
    EXPECT_EQ(job.StartJob(), STATUS_OK);
    EXPECT_EQ(job.StartDoc(false, qelhost::BuildOemList("qelprint", settings)), STATUS_OK);
  }
  qelhost::RenderModule module;
  std::unique_ptr<varnel::JobSink> sink;
  qelhost::RenderJob job;
};

// A band as WriteBand would take it: its place, and its rows when it has raster.
struct Band {
  int32_t top = 0, rows = 0;
  bool raster = false;
  std::vector<uint8_t> bits;
  bool operator==(const Band &) const = default;
};

Band Copy(const HostBitmap &bitmap) {
  Band band{bitmap.top, bitmap.dataRows, bitmap.hasData != 0, {}};
  if (band.raster) {
    band.bits.assign(bitmap.data, bitmap.data + size_t(bitmap.dataRows) * bitmap.stride);
  }
  return band;
}

HostBitmap Bitmap(uint32_t format, uint8_t bitsPerPixel, int32_t top, int32_t width,
                  int32_t rows, uint32_t stride, uint8_t *data) {
  HostBitmap b = HostBand(format, bitsPerPixel, top, width, rows, stride, data);
  b.word20 = 1;
  return b;
}

// The plain loop: every band rendered, converted whole and halftoned whole, none when it has
// no ink at all.
std::vector<Band> ReferenceBands(qelhost::RenderJob &job, uint32_t flags,
                                 const std::vector<qelhost::PipelinePage> &pages,
                                 int32_t bandRows) {
  std::vector<Band> bands;
  for (const qelhost::PipelinePage &page : pages) {
    const int32_t width = page.layout.width;
    const uint32_t pixelStride = uint32_t(width) * 4, grayStride = (uint32_t(width) + 3) & ~3u,
                   bitStride = ((uint32_t(width) + 31) / 32) * 4;
    std::vector<uint8_t> pixels(size_t(bandRows) * pixelStride), gray(size_t(bandRows) * grayStride),
        bits(size_t(bandRows) * bitStride);
    for (int32_t top = 0; top < page.layout.height; top += bandRows) {
      const int32_t rows = std::min(bandRows, page.layout.height - top);
      page.source->RenderRows(page.index, page.layout, top, rows, pixels.data(), pixelStride);
      const HostBitmap colour =
          Bitmap(PXR_FORMAT_COLOR_RGB32, 32, top, width, rows, pixelStride, pixels.data());
      HostBitmap levels = Bitmap(PXR_FORMAT_GRAY8_HI, 8, top, width, rows, grayStride, gray.data());
      job.ConvertBitmap(flags, colour, levels);
      HostBitmap dots = Bitmap(PXR_FORMAT_GRAY1, 1, top, width, rows, bitStride, bits.data());
      bool ink = false;
      for (int32_t r = 0; r < rows && !ink; ++r) {
        const uint8_t *row = gray.data() + size_t(r) * grayStride;
        ink = std::any_of(row, row + width, [](uint8_t level) { return level != 0; });
      }
      if (ink) {
        EXPECT_EQ(job.HalftoneBand(flags, levels, dots), STATUS_OK);
      } else {
        dots.hasData = 0;
      }
      bands.push_back(Copy(dots));
    }
  }
  return bands;
}

// The pipeline, with each number of workers, gives every band of the pages and each equal to
// the plain loop's, in order.
void ExpectReferenceBands(qelhost::RenderJob &job, uint32_t flags,
                          const std::vector<qelhost::PipelinePage> &pages,
                          const std::vector<Band> &reference, std::initializer_list<int> workers) {
  for (int count : workers) {
    SCOPED_TRACE(count);
    qelhost::BandPipeline pipeline(job, flags, count, 100, pages);
    std::vector<Band> bands;
    for (size_t p = 0; p < pages.size(); ++p) {
      for (int b = 0; b < pipeline.BandCount(int(p)); ++b) bands.push_back(Copy(pipeline.Next()));
    }
    ASSERT_EQ(bands.size(), reference.size());
    for (size_t i = 0; i < bands.size(); ++i) EXPECT_TRUE(bands[i] == reference[i]) << "band " << i;
  }
}

std::vector<qelhost::PipelinePage> PagesOf(PageSource &source, int32_t dpiX) {
  std::vector<qelhost::PipelinePage> pages;
  for (int i = 0; i < source.PageCount(); ++i) {
    pages.push_back({&source, i, RasterLayout::For(source.PageSize(i), dpiX, 600)});
  }
  return pages;
}

struct PipelineCase {
  const char *name;
  std::vector<qelhost::Setting> settings;
  uint32_t flags;
  int32_t dpiX;
  bool inOrder;
  uint32_t markBytes = 0;
};

TEST(BandPipelineTest, BandsAreThoseOfThePlainLoopWhateverTheWorkers) {
  const std::vector<PipelineCase> cases = {
      {"graphics", {}, QEL_OBJECT_GRAPHICS, 600, false},
      {"photo at 1200 x 600, read in order", {{"dpi.x", "1200"}}, QEL_OBJECT_PHOTO, 1200, true},
      // Darker: white itself converts to ink, so no row can skip conversion.
      {"text, darkened", {{"brightness", "-100"}}, QEL_OBJECT_TEXT | QEL_OBJECT_DARK, 600, false},
      // Workers' rows reused after bands with marks, and by pages of another width.
      {"graphics drawn onto white rows of 3 bytes", {}, QEL_OBJECT_GRAPHICS, 600, false, 3},
      {"graphics drawn onto white rows of 4 bytes", {}, QEL_OBJECT_GRAPHICS, 600, false, 4},
      {"text, darkened, drawn onto white rows", {{"brightness", "-100"}},
       QEL_OBJECT_TEXT | QEL_OBJECT_DARK, 1200, false, 3},
  };
  for (const PipelineCase &c : cases) {
    SCOPED_TRACE(c.name);
    ModuleJob module(c.settings);
    BarsDocument document(4, c.inOrder, -1, 0, c.markBytes);
    const auto pages = PagesOf(document, c.dpiX);
    const std::vector<Band> reference = ReferenceBands(module.job, c.flags, pages, 100);
    ASSERT_GT(std::count_if(reference.begin(), reference.end(), [](const Band &b) { return !b.raster; }), 0);
    ExpectReferenceBands(module.job, c.flags, pages, reference, {1, 2, 8});
    EXPECT_FALSE(document.outOfOrder());
    EXPECT_FALSE(document.givenRowsNotWhite());
  }
}

TEST(BandPipelineTest, RowsLeftByAnotherSourceAreMadeWhiteForOneDrawingMarks) {
  // Pages of a source that writes its rows whole, with noise in the fourth byte, between pages
  // of one that draws marks onto 3-byte rows of the same length in bytes.
  constexpr PaperSize MarksCard{4014, 5000};  // 2408 dots: 7224 bytes a row, as Card's 1806 x 4
  ModuleJob module;
  BarsDocument whole(3, false), marks(3, false, -1, 0, 3);
  marks.UsePapers({MarksCard});
  std::vector<qelhost::PipelinePage> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back({&whole, i, RasterLayout::For(Card, 600, 600)});
    pages.push_back({&marks, i, RasterLayout::For(MarksCard, 600, 600)});
  }
  const std::vector<Band> reference = ReferenceBands(module.job, QEL_OBJECT_GRAPHICS, pages, 100);
  ExpectReferenceBands(module.job, QEL_OBJECT_GRAPHICS, pages, reference, {1, 2});
  EXPECT_FALSE(marks.givenRowsNotWhite());
}

// A PDF of the given objects, numbered from 1, the first the catalog.
std::vector<uint8_t> Pdf(const std::vector<std::string> &objects) {
  std::string pdf = "%PDF-1.4\n";
  for (size_t i = 0; i < objects.size(); ++i) {
    pdf += std::to_string(i + 1) + " 0 obj " + objects[i] + " endobj\n";
  }
  pdf += "trailer <</Root 1 0 R>>\n%%EOF\n";
  return {pdf.begin(), pdf.end()};
}

std::string Stream(const std::string &dictionary, const std::string &data) {
  return "<<" + dictionary + "/Length " + std::to_string(data.size()) + ">> stream\n" + data +
         "\nendstream";
}

TEST(BandPipelineTest, PdfPagesGiveThePlainLoopsBands) {
  // Page 1 is drawn as marks: overlapping half-covered fills, an image with a soft mask, a fill
  // under a luminosity soft mask. Page 2 blends (an isolated knockout group under a soft mask,
  // then an Overlay fill), which does not compose to the same bytes without an alpha byte.
  // Pages 3 and 4 have no colour (gray fills, blue, green and red all alike, a gray image, a
  // stroke) and are drawn in gray, page 4 blending too, with an alpha byte.
  const std::string marks =
      "/Resources <</XObject <</Im0 9 0 R>> /ExtGState <</A 10 0 R /S 11 0 R>> >>";
  const std::string blends =
      "/Resources <</XObject <</Fm0 6 0 R>> /ExtGState <</S 11 0 R /B 12 0 R>> >>";
  const std::string gray = "/Resources <</ExtGState <</A 10 0 R /B 12 0 R>> >>";
  const std::string overlap =
      "0.2 0.6 0.9 rg 100 100 300 300 re f /A gs 0.9 0.1 0.1 rg 200 200 300 300 re f";
  const std::vector<uint8_t> pdf = Pdf({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R 14 0 R 15 0 R]/Count 4>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R" + marks + ">>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 8 0 R" + blends + ">>",
      Stream("", overlap + " q 300 0 0 200 150 450 cm /Im0 Do Q /S gs 0 0 0 rg 50 50 500 100 re f"),
      Stream("/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Group <</S/Transparency/I true/K true>>"
             "/Resources <</ExtGState <</A 10 0 R>> >>",
             overlap),
      Stream("/Type/XObject/Subtype/Form/BBox[0 0 612 792]/Group <</S/Transparency/CS/DeviceGray>>",
             "0.5 g 0 0 612 396 re f 1 g 0 396 612 396 re f"),
      Stream("", "0.3 0.3 0.3 rg 50 600 500 100 re f /S gs /Fm0 Do /B gs 0.1 0.8 0.1 rg 150 50 "
                 "300 650 re f"),
      Stream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB/BitsPerComponent 8"
             "/SMask 13 0 R",
             std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80", 12)),
      "<</Type/ExtGState/ca 0.6/CA 0.6>>",
      "<</Type/ExtGState/ca 0.7/SMask <</Type/Mask/S/Luminosity/G 7 0 R>> >>",
      "<</Type/ExtGState/ca 0.4/BM/Overlay/SMask/None>>",
      Stream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceGray/BitsPerComponent 8",
             std::string("\x40\xc0\xff\x20", 4)),
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 16 0 R/Resources <</XObject "
      "<</Im0 13 0 R>> >> >>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 17 0 R" + gray + ">>",
      Stream("", "0.5 0.5 0.5 rg 100 100 300 300 re f 0.2 g 200 200 300 300 re f q 300 0 0 200 150 "
                 "450 cm /Im0 Do Q 0.123 0.123 0.123 RG 5 w 20 20 m 500 700 l S"),
      Stream("", "/A gs 0.3 g 50 600 500 100 re f /B gs 0.6 g 150 50 300 650 re f 0 g 60 60 80 80 "
                 "re f"),
  });
  const auto document = qelinputs::OpenDocumentBytes(pdf, "blends.pdf");
  EXPECT_EQ(document->MarkPixelBytes(0), 3u);
  EXPECT_EQ(document->MarkPixelBytes(1), 4u);
  EXPECT_EQ(document->MarkPixelBytes(2), 1u);
  EXPECT_EQ(document->MarkPixelBytes(3), 2u);
  ModuleJob module;
  std::vector<qelhost::PipelinePage> pages = PagesOf(*document, 600);
  for (auto &page : pages) page.layout = RasterLayout::For(Card, 600, 600);  // scaled to fit
  const std::vector<Band> reference = ReferenceBands(module.job, QEL_OBJECT_GRAPHICS, pages, 100);
  ExpectReferenceBands(module.job, QEL_OBJECT_GRAPHICS, pages, reference, {1, 2});
}

TEST(BandPipelineTest, NeutralBandsOfAColourPageGiveThePlainLoopsBands) {
  // Pages of text (black bars) and gray fills with pale code boxes (0.949 0.949 0.976): bands
  // without a box are drawn in gray, those with one in colour. The box on the right shares its
  // rows with a gray bar to its left. Page 2 blends (an Overlay fill), drawn with an alpha byte.
  std::string text;
  for (int y = 40; y < 760; y += 14) text += "0 g 50 " + std::to_string(y) + " 400 7 re f ";
  const std::string boxes =
      "0.949 0.949 0.976 rg 40 300 530 90 re f 0 g 60 320 300 7 re f 60 350 200 7 re f "
      "0.5 g 60 500 300 40 re f 0.949 0.949 0.976 rg 480 600 100 60 re f 0.3 g 20 610 200 20 re f";
  const std::vector<uint8_t> pdf = Pdf({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 6 0 R"
      "/Resources <</ExtGState <</B 7 0 R>> >> >>",
      Stream("", text + boxes),
      Stream("", text + boxes + " /B gs 0.6 g 100 100 200 100 re f"),
      "<</Type/ExtGState/ca 0.5/BM/Overlay>>",
  });
  const auto document = qelinputs::OpenDocumentBytes(pdf, "code.pdf");
  EXPECT_EQ(document->MarkPixelBytes(0), 3u);
  EXPECT_EQ(document->MarkPixelBytes(1), 4u);
  for (const int32_t dpiX : {600, 1200}) {
    SCOPED_TRACE(dpiX);
    ModuleJob module(dpiX == 1200 ? std::vector<qelhost::Setting>{{"dpi.x", "1200"}}
                                  : std::vector<qelhost::Setting>{});
    std::vector<qelhost::PipelinePage> pages = PagesOf(*document, dpiX);
    for (auto &page : pages) page.layout = RasterLayout::For(Card, dpiX, 600);
    const std::vector<Band> reference =
        ReferenceBands(module.job, QEL_OBJECT_TEXT, pages, 100);
    ExpectReferenceBands(module.job, QEL_OBJECT_TEXT, pages, reference, {1, 2});
  }
}

TEST(BandPipelineTest, AFailedBandComesAfterEveryBandBeforeIt) {
  ModuleJob module;
  for (int workers : {1, 2, 8}) {
    SCOPED_TRACE(workers);
    BarsDocument document(4, false, 2, 1000);
    const auto pages = PagesOf(document, 600);
    qelhost::BandPipeline pipeline(module.job, QEL_OBJECT_GRAPHICS, workers, 100, pages);
    const int before = pipeline.BandCount(0) + pipeline.BandCount(1) + 1000 / 100;
    for (int i = 0; i < before; ++i) EXPECT_NO_THROW(pipeline.Next()) << i;
    try {
      pipeline.Next();
      ADD_FAILURE() << "the failed band came out";
    } catch (const HostError &e) {
      EXPECT_STREQ(e.what(), "bars: page 3 cannot be rendered");
    }
    // The pipeline is dropped with workers on later pages: they stop.
  }
}

// The stream without its TIMESTAMP line, which holds the time of printing.
std::string Timeless(std::span<const uint8_t> bytes) {
  std::string text(bytes.begin(), bytes.end());
  const size_t at = text.find("TIMESTAMP");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

struct Printed {
  std::string stream;  // without its TIMESTAMP
  std::string failure;
  std::optional<qelbase::FailureKind> kind;
  bool wellFormed = false;
  std::vector<qelstream::PageReport> pages;  // as the stream inspector read them
  std::vector<qelhost::PageProgress> progress;
  std::string inspectFault;
};

// A memory sink that takes at most `room` bytes, as a full disk.
class LimitedSink final : public varnel::JobSink {
 public:
  explicit LimitedSink(size_t room) : room_(room) {}
  std::span<const uint8_t> Memory() const override { return bytes_; }

 protected:
  int32_t Put(std::span<const uint8_t> bytes) override {
    if (bytes_.size() + bytes.size() > room_) return ENOSPC;
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return 0;
  }

 private:
  size_t room_;
  std::vector<uint8_t> bytes_;
};

Printed PrintWith(int jobs, std::vector<PageSource *> documents, qelhost::PrintSettings settings,
                  qelbase::CancelCheck canceled = {}, size_t room = SIZE_MAX) {
  const qelhost::RenderModule module(QEL_MODULE_PATH);
  const auto sink = std::make_unique<LimitedSink>(room);
  settings.jobs = jobs;
  qelhost::JobPrinter printer(module, *sink, settings, "memory", std::move(canceled));
  Printed printed;
  printer.SetProgress([&](const qelhost::PageProgress &p) { printed.progress.push_back(p); });
  try {
    printer.Print(documents);
  } catch (const HostError &e) {
    printed.failure = e.what();
    printed.kind = e.kind();
  }
  printed.stream = Timeless(sink->Memory());
  try {
    const qelstream::StreamReport report = qelstream::InspectStream(sink->Memory());
    for (const qelstream::PageReport *page : report.Pages()) printed.pages.push_back(*page);
    printed.wellFormed = true;
  } catch (const HostError &e) {
    printed.inspectFault = e.what();
  }
  return printed;
}

TEST(JobPrinterWorkersTest, StreamsDoNotChangeWithTheWorkers) {
  const std::unique_ptr<PageSource> sample = qelinputs::OpenDocument(QEL_SAMPLE_PDF);
  const std::unique_ptr<PageSource> testPage = qelinputs::MakeTestPage(Card);
  qelinputs::RasterImage image{40, 30, 3, std::vector<uint8_t>(40 * 30 * 3, 0x80)};
  const std::unique_ptr<PageSource> images =
      qelinputs::MakeImageDocument({image, image, image}, "images");
  BarsDocument bars(3, true);
  struct Case {
    const char *name;
    std::vector<PageSource *> documents;
    std::vector<qelhost::Setting> settings;
    bool oneDocument = false;
    std::optional<PaperSize> paper = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"sample PDF, manual duplex, toner save, blank pages suppressed",
       {sample.get()},
       {{"manualduplex", "TRUE"}, {"tonersave", "TRUE"}, {"ignoreblankpage", "TRUE"}},
       false,
       Card},
      {"test page at 1200 x 600", {testPage.get()}, {{"dpi.x", "1200"}}},
      {"images and bars read in order as one document", {images.get(), &bars}, {}, true, Card},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    qelhost::PrintSettings settings;
    settings.settings = c.settings;
    settings.oneDocument = c.oneDocument;
    settings.paper = c.paper;
    settings.bandRows = 600;  // three bands a page keep the runs quick
    settings.copies = 2;
    const Printed one = PrintWith(1, c.documents, settings);
    ASSERT_EQ(one.failure, "");
    EXPECT_TRUE(one.wellFormed);
    for (int jobs : {2, 8}) {
      const Printed many = PrintWith(jobs, c.documents, settings);
      EXPECT_EQ(many.failure, "");
      EXPECT_TRUE(many.stream == one.stream) << jobs << " workers";
    }
  }
  EXPECT_FALSE(bars.outOfOrder());
}

// The stream ends the job: the module terminated it, closing the page and the job.
void ExpectJobEnded(const std::string &stream) {
  const std::string end = "@PJL EOJ\r\n\033%-12345X\r\n";
  ASSERT_GE(stream.size(), end.size());
  EXPECT_EQ(stream.substr(stream.size() - end.size()), end);
}

TEST(JobPrinterWorkersTest, RowsTheModuleChangesAreEncodedFromTheFirstThatDiffers) {
  // Toner save thins each band at intake, after the workers encoded it: the module's encoder
  // leaves the rows encoded ahead at a page's first row of ink, in the middle of a band.
  qelhost::PrintSettings settings;
  settings.settings = {{"tonersave", "TRUE"}};
  settings.bandRows = 100;
  BarsDocument bars(2, false);  // the first rows of ink: 150 and 53
  const Printed one = PrintWith(1, {&bars}, settings);
  ASSERT_EQ(one.failure, "");
  const varnel::AheadCounts before = varnel::AheadCountsOnThisThread();
  const Printed four = PrintWith(4, {&bars}, settings);
  const varnel::AheadCounts after = varnel::AheadCountsOnThisThread();
  EXPECT_EQ(four.failure, "");
  EXPECT_TRUE(four.stream == one.stream);
  EXPECT_GT(after.rowsReplayed, before.rowsReplayed);
  EXPECT_GT(after.fallbacks, before.fallbacks);
  EXPECT_GT(after.lastFallbackRow, 0);
  // Each page image is jbigkit's encoding of the rows it decodes to.
  const std::vector<std::vector<uint8_t>> images = varneltest::PageImages(four.stream);
  ASSERT_EQ(images.size(), 2u);
  for (const std::vector<uint8_t> &image : images) {
    qelstream::JbigDecoder decoder(true);
    decoder.Feed(image, 0);
    const qelstream::BilevelImage rows = decoder.Finish(image.size());
    EXPECT_TRUE(varneltest::EncodeWithJbg85({rows.width, rows.height, rows.bits.data(),
                                             rows.stride, rows.height}) == image);
  }
}

TEST(JobPrinterWorkersTest, AFullDiskEndsTheJobAsWithOneWorker) {
  qelhost::PrintSettings settings;
  settings.bandRows = 100;
  std::string first;
  for (int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    BarsDocument bars(5, false);
    const varnel::AheadCounts before = varnel::AheadCountsOnThisThread();
    const Printed printed = PrintWith(jobs, {&bars}, settings, {}, 60000);
    EXPECT_EQ(printed.failure, "memory: No space left on device");
    if (jobs > 1) {
      EXPECT_GT(varnel::AheadCountsOnThisThread().rowsReplayed, before.rowsReplayed);
    }
    if (first.empty()) first = printed.stream;
    EXPECT_TRUE(printed.stream == first);
  }
}

TEST(JobPrinterWorkersTest, APageThatFailsEndsTheJobTheSameWayEveryTime) {
  qelhost::PrintSettings settings;
  std::string first;
  for (int jobs : {1, 2, 8}) {
    SCOPED_TRACE(jobs);
    BarsDocument bars(5, false, 3, 700);
    const varnel::AheadCounts before = varnel::AheadCountsOnThisThread();
    const Printed printed = PrintWith(jobs, {&bars}, settings);
    // With workers the pages before it were encoded ahead.
    if (jobs > 1) {
      EXPECT_GT(varnel::AheadCountsOnThisThread().rowsReplayed, before.rowsReplayed);
    }
    EXPECT_EQ(printed.failure, "bars: page 4 cannot be rendered");
    ExpectJobEnded(printed.stream);
    EXPECT_NE(printed.stream.find("PAGESTATUS=END"), std::string::npos);
    if (first.empty()) first = printed.stream;
    EXPECT_TRUE(printed.stream == first);
  }
}

// The host's cancel is asked before every band: once it says so, the job ends at that band, in
// the middle of its page, and the stream is still closed, whatever the number of workers.
TEST(JobPrinterWorkersTest, ACancelEndsTheJobAtTheNextBandWithItsStreamClosed) {
  qelhost::PrintSettings settings;
  settings.paper = Card;
  settings.bandRows = 100;  // 30 bands a page
  for (int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    BarsDocument bars(5, false);
    // Counted where the page loop asks, before each band; the loop's watch, which asks from a
    // thread of its own every 50 ms, sees the same answer.
    std::atomic<int> asked{0};
    const std::thread::id loop = std::this_thread::get_id();
    const varnel::AheadCounts before = varnel::AheadCountsOnThisThread();
    const Printed printed = PrintWith(jobs, {&bars}, settings, [&] {
      return (std::this_thread::get_id() == loop ? ++asked : asked.load()) > 45;
    });
    // With workers the first page came from its encoding ahead.
    if (jobs > 1) {
      EXPECT_GE(varnel::AheadCountsOnThisThread().rowsReplayed - before.rowsReplayed, 3000u);
    }
    EXPECT_EQ(printed.kind, qelbase::FailureKind::Canceled);
    EXPECT_EQ(asked, 46);  // half way down the second page
    ASSERT_TRUE(printed.wellFormed);
    ASSERT_EQ(printed.pages.size(), 2u);
    EXPECT_FALSE(printed.pages[0].cutShort);
    EXPECT_TRUE(printed.pages[1].cutShort);
  }
}

// Every host prints through the page loop, which refuses a job with a page the printer cannot
// feed before the job starts, so that nothing of it is written; the sheets it feeds print, to the
// limits and a dot of rounding past them.
TEST(JobPrinterWorkersTest, PagesThePrinterCannotFeedAreRefusedBeforeTheyStart) {
  struct Case {
    PaperSize paper;
    const char *refusal;  // null: printed
  };
  const Case cases[] = {
      {{8500, 11000}, nullptr},
      {{8500, 14000}, nullptr},
      {{3000, 5000}, nullptr},
      {{8502, 14002}, nullptr},
      {{10000, 12000}, "bars: page 1: 10.00 x 12.00 in is wider than the printer feeds (at most 8.5 in across)"},
      {{14000, 14000}, "bars: page 1: 14.00 x 14.00 in is wider than the printer feeds"},
      {{8500, 14100}, "bars: page 1: 8.50 x 14.10 in is longer than the printer feeds (at most 14 in)"},
      {{11000, 8500}, "bars: page 1: 11.00 x 8.50 in is wider than the printer feeds (at most 8.5 in across); turned, it would fit"},
      {{2000, 4000}, "bars: page 1: 2.00 x 4.00 in is smaller than the printer's smallest sheet (3 x 5 in)"},
      {{0, 0}, "bars: page 1: a page of 0.00 x 0.00 in has no size"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.paper.width) + " x " + std::to_string(c.paper.length));
    BarsDocument bars(1, false);
    bars.UsePapers({c.paper});
    qelhost::PrintSettings settings;
    settings.bandRows = 1000;
    const Printed printed = PrintWith(2, {&bars}, settings);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(printed.wellFormed) << printed.inspectFault;
      EXPECT_EQ(printed.failure, "");
      EXPECT_EQ(printed.pages.size(), 1u);
    } else {
      EXPECT_EQ(printed.failure.rfind(c.refusal, 0), 0u) << printed.failure;
      EXPECT_EQ(printed.kind, qelbase::FailureKind::Input);
      EXPECT_EQ(printed.stream, "");
    }
  }
}

// Whether each page was drawn as marks onto white rows reaches the host's progress, as the
// source offers it: a PDF page is (the path the hosts must not lose), an image is not.
TEST(JobPrinterWorkersTest, ProgressSaysWhichPagesWereDrawnAsMarksOnly) {
  const std::unique_ptr<PageSource> sample = qelinputs::OpenDocument(QEL_SAMPLE_PDF);
  qelinputs::RasterImage image{40, 30, 3, std::vector<uint8_t>(40 * 30 * 3, 0x80)};
  const std::unique_ptr<PageSource> images = qelinputs::MakeImageDocument({image}, "images");
  qelhost::PrintSettings settings;
  settings.paper = Card;
  settings.pages = {{1, 1}, {sample->PageCount() + 1, sample->PageCount() + 1}};
  const Printed printed = PrintWith(2, {sample.get(), images.get()}, settings);
  ASSERT_EQ(printed.failure, "");
  ASSERT_EQ(printed.progress.size(), 2u);
  EXPECT_TRUE(printed.progress[0].marksOnly);
  EXPECT_FALSE(printed.progress[1].marksOnly);
}

}  // namespace
