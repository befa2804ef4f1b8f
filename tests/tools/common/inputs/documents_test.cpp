// The document decoders: PNM in all six forms and its faults, images through MuPDF
// (transparency over white, the bound on their size), PDF page bounds, failed allocations,
// rendering on several threads at once.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <random>
#include <thread>

#include "documents.h"
#include "file_bytes.h"
#include "host_error.h"
#include "image_claims.h"
#include "markup_scan.h"
#include "mupdf_memory.h"
#include "postscript.h"

namespace {

using qelbase::HostError;
using qelinputs::RasterImage;

std::vector<uint8_t> Bytes(const std::string &text) { return {text.begin(), text.end()}; }

struct PnmCase {
  const char *name;
  std::string file;
  uint32_t width, height, channels;
  std::vector<uint8_t> samples;  // of the first image
  size_t images = 1;
};

TEST(PnmDecoder, ReadsEveryForm) {
  const std::vector<PnmCase> cases = {
      {"P1 with comments", "P1\n# c\n3 2\n1 0 1\n0 1 0\n", 3, 2, 1, {0, 255, 0, 255, 0, 255}},
      {"P1 without blanks", "P1 3 1 101", 3, 1, 1, {0, 255, 0}},
      {"P2 of maximum 15", "P2 2 1 15 0 15", 2, 1, 1, {0, 255}},
      {"P3", "P3 1 1 255 10 20 30", 1, 1, 3, {10, 20, 30}},
      {"P4 rows padded to bytes", std::string("P4 9 2\n\xff\x80\0\0", 11), 9, 2, 1,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"P5 16-bit", std::string("P5 2 1 65535\n\xff\xff\0\0", 17), 2, 1, 1, {255, 0}},
      {"P6 then P5 in one file", std::string("P6 1 1 255\n") + "abc" + "P5 1 1 255\n" + "z", 1, 1,
       3, {'a', 'b', 'c'}, 2},
  };
  for (const PnmCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RasterImage> images = qelinputs::DecodePnm(Bytes(c.file), "t.pnm");
    ASSERT_EQ(images.size(), c.images);
    EXPECT_EQ(images[0].width, c.width);
    EXPECT_EQ(images[0].height, c.height);
    EXPECT_EQ(images[0].channels, c.channels);
    EXPECT_EQ(images[0].samples, c.samples);
  }
}

TEST(PnmDecoder, FaultsNameTheFileAndTheByte) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"P7 1 1 255\n", "at byte 0: not a PNM image"},
      {"P5 0 1 255\n", "no pixels"},
      {"P5 2 2 255\nab", "at byte 11: the image data is truncated"},
      {"P5 1 1 70000\na", "maximum value out of range"},
      {"P2 1 1 9 10", "exceeds the maximum"},
      {"P1 2 1 1 2", "neither 0 nor 1"},
      {"P6 1 1 255", "at byte 10: no whitespace after the header"},
      {"P5 99999999 99999999 255\n", "out of range"},
      {"P3 1 1", "ends before its maximum value"},
  };
  for (const auto &[file, message] : cases) {
    SCOPED_TRACE(file);
    try {
      qelinputs::DecodePnm(Bytes(file), "bad.pnm");
      ADD_FAILURE() << "accepted";
    } catch (const HostError &error) {
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Input);
      EXPECT_NE(std::string(error.what()).find("bad.pnm: corrupt PNM image"), std::string::npos);
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

TEST(PngDecoder, CorruptFileIsAnInputError) {
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\0\0\0\x0dIHDR", 8) + "garbage";
  try {
    qelinputs::DecodeImages(Bytes(png), "bad.png");
    ADD_FAILURE() << "accepted";
  } catch (const HostError &error) {
    EXPECT_NE(std::string(error.what()).find("bad.png: corrupt image"), std::string::npos)
        << error.what();
  }
}

// A PNG of our own making: the signature, IHDR, the optional PLTE and tRNS, one IDAT of the rows
// (each with filter byte 0) compressed by zlib, and IEND.
struct PngContent {
  uint32_t width, height;
  uint8_t depth, colourType;
  std::vector<uint8_t> rows;  // unfiltered samples, big-endian for 16 bits
  std::vector<uint8_t> palette = {};
  std::vector<uint8_t> transparency = {};
};

void Chunk(std::string &png, const char *type, const std::vector<uint8_t> &data) {
  const auto be32 = [&png](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>(v >> shift);
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string body(type);
  body.append(data.begin(), data.end());
  png += body;
  be32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size()))));
}

std::vector<uint8_t> MakePng(const PngContent &content) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::vector<uint8_t> header;
  for (uint32_t v : {content.width, content.height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
  }
  header.insert(header.end(), {content.depth, content.colourType, 0, 0, 0});
  Chunk(png, "IHDR", header);
  if (!content.palette.empty()) Chunk(png, "PLTE", content.palette);
  if (!content.transparency.empty()) Chunk(png, "tRNS", content.transparency);
  std::vector<uint8_t> raw;
  const size_t rowBytes = content.height ? content.rows.size() / content.height : 0;
  for (uint32_t y = 0; y < content.height && rowBytes; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), content.rows.begin() + static_cast<ptrdiff_t>(y * rowBytes),
               content.rows.begin() + static_cast<ptrdiff_t>((y + 1) * rowBytes));
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return {png.begin(), png.end()};
}

struct TransparencyCase {
  const char *name;
  PngContent png;
  uint32_t channels;
  std::vector<uint8_t> expected;  // over white paper
};

TEST(ImageDecoder, TransparentPngsShowOverWhitePaper) {
  // Each image is a row of three pixels: transparent, opaque, half covered (alpha 128 of black,
  // 127 over white). A colour key or a palette entry marks the transparent ones where there is no
  // alpha channel.
  const std::vector<TransparencyCase> cases = {
      {"RGBA 8 bits", {3, 1, 8, 6, {255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 128}}, 3,
       {255, 255, 255, 0, 0, 255, 127, 127, 127}},
      {"RGBA 16 bits",
       {3, 1, 16, 6, {255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255,
                      0, 0, 0, 0, 0, 0, 128, 0}},
       3, {255, 255, 255, 0, 0, 255, 127, 127, 127}},
      {"gray and alpha 8 bits", {3, 1, 8, 4, {0, 0, 0, 255, 0, 128}}, 1, {255, 0, 127}},
      {"gray and alpha 16 bits", {3, 1, 16, 4, {0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 128, 0}}, 1,
       {255, 0, 127}},
      {"palette with tRNS", {3, 1, 8, 3, {0, 1, 2}, {255, 0, 0, 0, 0, 255, 0, 0, 0}, {0, 255, 128}},
       3, {255, 255, 255, 0, 0, 255, 127, 127, 127}},
      {"gray with a colour key", {3, 1, 8, 0, {7, 255, 100}, {}, {0, 7}}, 1, {255, 255, 100}},
      {"RGB 16 bits with a colour key",
       {2, 1, 16, 2, {0, 1, 0, 2, 0, 3, 0x40, 0, 0x80, 0, 0xc0, 0}, {}, {0, 1, 0, 2, 0, 3}}, 3,
       {255, 255, 255, 0x40, 0x80, 0xc0}},
  };
  for (const TransparencyCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RasterImage> images = qelinputs::DecodeImages(MakePng(c.png), "t.png");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, c.png.width);
    ASSERT_EQ(images[0].channels, c.channels);
    ASSERT_EQ(images[0].samples.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // Premultiplied alpha may round the half-covered pixel either way.
      EXPECT_NEAR(images[0].samples[i], c.expected[i], 1) << "sample " << i;
    }
  }
}

TEST(ImageDecoder, ImagesLargerThanThePrinterAreRefusedBeforeDecoding) {
  // Headers alone: the data could never fill them. Under a budget of 8 MiB, an attempt to decode
  // would fail for memory, not for the size.
  struct SizeCase {
    const char *name;
    std::vector<uint8_t> file;
    const char *message;
  };
  const std::vector<SizeCase> cases = {
      {"PNG of 32768 x 32768", MakePng({32768, 32768, 8, 0, {}}),
       "big.img: 32768 x 32768 pixels is more than the 85680000"},
      {"PNG one row past the largest raster", MakePng({10200, 8401, 1, 0, {}}),
       "big.img: 10200 x 8401 pixels is more than"},
      // Within the pixels, but its 16-bit samples take twice what the largest image's do.
      {"PNG of 16-bit RGBA", MakePng({9000, 9000, 16, 6, {}}),
       "big.img: 9000 x 9000 pixels of 4 samples of 16 bits take 648000000 bytes to decode"},
  };
  qelinputs::MuMemory::SetBudget(size_t{8} << 20);
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      qelinputs::DecodeImages(c.file, "big.img");
      ADD_FAILURE() << "accepted";
    } catch (const HostError &error) {
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Input);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  qelinputs::MuMemory::SetBudget(0);
  EXPECT_EQ(qelinputs::MuMemory::InUse(), 0u);
}

// The nesting and the words of markup, measured before MuPDF reads it, as HTML's parser and
// MuPDF's layout would find them.
TEST(MarkupScan, NestingAndWordsAsTheParserAndTheLayoutFindThem) {
  struct ScanCase {
    const char *markup;
    size_t depth;
    uint64_t wordSquares;
  };
  const std::vector<ScanCase> cases = {
      {"<a><b><c/></b></a>", 2, 0},
      {"<svg><g><g><rect width='1'/></g></g></svg>", 3, 0},
      // An end tag closes what lies inside its element; one of nothing open is passed over.
      {"<div><span><i>x</div><div>y</div></q>", 3, 2},
      // Void elements hold nothing; a paragraph or item ends where the next begins.
      {"<body><p>a<br><img src=x><p>b<p>c</body>", 2, 3},
      {"<ul><li>d<li>e</ul><table><tr><td>f<td>g<tr><td>h</table>", 3, 5},
      // Markup that is XML nests as XML: what HTML would end early, and white space before
      // a name, which MuPDF's XML reader allows.
      {"<p><p><li><li>x</li></li></p></p>", 4, 1},
      {"< div>< x:div></ div></div>", 2, 16 + 36 + 1 + 16},  // words: as text to HTML
      // Comments, declarations, instructions, CDATA, scripts and quoted values hide tags.
      {"<!DOCTYPE html><?xml x?><a><!-- <b><c> --><![CDATA[<d>]]></a>", 1, 0},
      {"<a><script>if (a<b) x = '<c>';</script><style>p > q {}</style></a>", 1, 0},
      {"<a title='<b><c>' alt=\"<d>\">text</a>", 1, 16},
      // A '<' before no name is text; a quote that opens no value hides nothing.
      {"a < b <div>< <div>x</div></div>", 2, 3},
      {"<div x\"=y><div>z</div></div>", 2, 1},
      // Words end at white space, soft hyphens and tags; CJK letters are words of their own.
      {"<p>abc de\tfgh</p>", 1, 9 + 4 + 9},
      {"<p>ab\xc2\xad" "cd<b>ef</b></p>", 2, 4 + 4 + 4},
      {"<p>\xe6\xbc\xa2\xe5\xad\x97" "ab</p>", 1, 1 + 1 + 4},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(c.markup);
    const qelinputs::MarkupMeasure measure = qelinputs::MeasureMarkup(c.markup);
    EXPECT_EQ(measure.depth, c.depth);
    EXPECT_EQ(measure.wordSquares, c.wordSquares);
  }
  // Beyond the bound the scan stops.
  std::string deep;
  for (size_t i = 0; i < 10 * qelinputs::MaxMarkupNesting; ++i) deep += "<div>";
  EXPECT_EQ(qelinputs::MeasureMarkup(deep).depth, qelinputs::MaxMarkupNesting + 1);
}

// Documents nested as deep as the bound lets them are read and drawn on a thread of 1 MiB of
// stack, an eighth of what the threads that read documents have.
TEST(MarkupScan, DocumentsAtTheBoundReadOnASmallStack) {
  struct Job {
    const char *file;
    std::string failure = "not run";
  };
  std::vector<Job> jobs = {{"nested-ok.svg"}, {"nested-ok.epub"}, {"nested-ok.fb2"}};
  for (Job &job : jobs) {
    SCOPED_TRACE(job.file);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t{1} << 20);
    pthread_t thread;
    const auto run = [](void *argument) -> void * {
      Job &read = *static_cast<Job *>(argument);
      try {
        const auto document = qelinputs::OpenDocument(std::string(QEL_HOSTILE_DIR "/") + read.file);
        const auto layout = qelbase::RasterLayout::For(qelbase::DefaultImagePaper, 50, 50);
        std::vector<uint8_t> pixels(size_t(layout.width) * 4 * size_t(layout.height));
        document->RenderRows(0, layout, 0, layout.height, pixels.data(), size_t(layout.width) * 4);
        read.failure.clear();
      } catch (const HostError &error) {
        read.failure = error.what();
      }
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(job.failure, "");
  }
}

// A PDF of one empty page with the given media box, its page tree claiming `count` pages, its
// cross-reference table left for MuPDF to rebuild.
std::vector<uint8_t> PdfWithMediaBox(const std::string &box, const std::string &count = "1") {
  return Bytes("%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count " + count + ">> endobj\n"
               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[" + box + "]>> endobj\n"
               "trailer <</Root 1 0 R>>\n%%EOF\n");
}

// A Letter page whose content stream `content` may use the graphics state /G of `state`; `page`
// goes into the page's dictionary.
std::vector<uint8_t> PdfWithContent(const std::string &state, const std::string &content,
                                    const std::string &page = "") {
  return Bytes("%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
               "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
               "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R" + page +
               "/Resources <</ExtGState <</G <<" + state + ">> >> >> >> endobj\n"
               "4 0 obj <</Length " + std::to_string(content.size()) + ">> stream\n" + content +
               "\nendstream endobj\ntrailer <</Root 1 0 R>>\n%%EOF\n");
}

TEST(PagedDocument, TransparencyComposesOntoThePaper) {
  // A page that uses transparency is drawn straight onto the white band, the paper being its
  // backdrop: half-covered black is mid gray, and blend modes blend with the paper.
  struct BlendCase {
    const char *name;
    std::string state, content;
    int expected;  // the gray of the rectangle's middle
    std::string page = "";
  };
  // A page group of its own, as many PDF writers give every page.
  const std::string group = "/Group <</S/Transparency/CS/DeviceRGB>>";
  const std::vector<BlendCase> cases = {
      {"opaque black", "", "0 g 0 0 612 792 re f", 0},
      {"black at half coverage", "/ca 0.5", "/G gs 0 g 0 0 612 792 re f", 127},
      {"mid gray multiplied with the paper", "/BM/Multiply", "/G gs 0.5 g 0 0 612 792 re f", 127},
      {"black screened onto the paper", "/BM/Screen", "/G gs 0 g 0 0 612 792 re f", 255},
      {"white differenced from the paper", "/BM/Difference", "/G gs 1 g 0 0 612 792 re f", 0},
      {"black at half coverage in a page group", "/ca 0.5", "/G gs 0 g 0 0 612 792 re f", 127,
       group},
      {"mid gray multiplied in a page group", "/BM/Multiply", "/G gs 0.5 g 0 0 612 792 re f", 127,
       group},
  };
  const auto layout = qelbase::RasterLayout::For({8500, 11000}, 20, 20);
  std::vector<uint8_t> pixels(size_t(layout.width) * 4 * size_t(layout.height));
  for (const BlendCase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto document =
        qelinputs::OpenDocumentBytes(PdfWithContent(c.state, c.content, c.page), "t.pdf");
    document->RenderRows(0, layout, 0, layout.height, pixels.data(), size_t(layout.width) * 4);
    const uint8_t *middle = pixels.data() + (size_t(layout.height / 2) * size_t(layout.width) +
                                             size_t(layout.width / 2)) * 4;
    for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(middle[channel], c.expected, 1);
    // Drawn as marks onto white rows, every pixel is what RenderRows gives; a page with a blend
    // mode has rows with an alpha byte, others not (a page group alone composes nothing), and
    // these pages without colour are drawn in gray, one byte for RenderRows' three.
    const size_t bytes = document->MarkPixelBytes(0);
    EXPECT_EQ(bytes, c.state.find("/BM") != std::string::npos ? 2u : 1u);
    std::vector<uint8_t> marks(size_t(layout.width) * bytes * size_t(layout.height), 0xff);
    document->RenderMarks(0, layout, 0, layout.height, uint32_t(bytes), marks.data(),
                          size_t(layout.width) * bytes);
    size_t differing = 0;
    for (size_t i = 0; i < marks.size() / bytes; ++i) {
      const uint8_t gray = marks[i * bytes];
      const uint8_t *rgb = &pixels[i * 4];
      differing += rgb[0] != gray || rgb[1] != gray || rgb[2] != gray ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(PagedDocument, PageSizesAndCountsBeyondTheirBoundsAreRefused) {
  struct BoxCase {
    std::string box, count;
    const char *message;
  };
  const std::vector<BoxCase> cases = {
      {"0 0 612 792", "1", nullptr},
      {"0 0 14400 14400", "1", nullptr},
      {"0 0 20000 500", "1", "page 1 measures 20000 x 500 points, outside 1 to 14400"},
      // Pages that the file cannot hold are not measured one by one, nor given room.
      {"0 0 612 792", "2000000000", "claims 2000000000 pages, more than its"},
  };
  for (const auto &[box, count, message] : cases) {
    SCOPED_TRACE(box + " " + count);
    try {
      const auto document = qelinputs::OpenDocumentBytes(PdfWithMediaBox(box, count), "box.pdf");
      EXPECT_EQ(message, nullptr) << "accepted";
      EXPECT_EQ(document->PageCount(), 1);
    } catch (const HostError &error) {
      ASSERT_NE(message, nullptr) << error.what();
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

// Renders every band of every page, with `threads` threads taking bands in a shuffled order, and
// returns the pixels of all pages one after the other.
std::vector<uint8_t> RenderAll(qelbase::PageSource &source, const qelbase::RasterLayout &layout,
                               int threads) {
  constexpr int32_t BandRows = 64;
  const size_t stride = size_t(layout.width) * 4 + 12;  // rows longer than the page's
  const size_t pageBytes = stride * size_t(layout.height);
  std::vector<uint8_t> pixels(pageBytes * size_t(source.PageCount()));
  std::vector<std::pair<int, int32_t>> bands;
  for (int page = 0; page < source.PageCount(); ++page) {
    for (int32_t top = 0; top < layout.height; top += BandRows) bands.emplace_back(page, top);
  }
  std::shuffle(bands.begin(), bands.end(), std::mt19937(threads));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (size_t i; (i = next++) < bands.size();) {
      const auto [page, top] = bands[i];
      try {
        source.RenderRows(page, layout, top, std::min(BandRows, layout.height - top),
                          pixels.data() + pageBytes * size_t(page) + stride * size_t(top), stride);
      } catch (...) {
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread &thread : pool) thread.join();
  EXPECT_FALSE(failed);
  return pixels;
}

// A PDF of `pages` Letter pages, page k with a black square at k times an inch from the left and
// a thin ring below it: different pages, each a display list of its own.
std::vector<uint8_t> PdfOfPages(int pages) {
  std::string kids, objects;
  for (int k = 0; k < pages; ++k) {
    const int page = 3 + 2 * k, content = page + 1;
    kids += std::to_string(page) + " 0 R ";
    const std::string stream = "0 g " + std::to_string(36 + 40 * k) + " 600 72 72 re f 2 w " +
                               std::to_string(36 + 40 * k) + " 400 m 300 " +
                               std::to_string(100 + 20 * k) + " l S";
    objects += std::to_string(page) + " 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" +
               "/Contents " + std::to_string(content) + " 0 R>> endobj\n" +
               std::to_string(content) + " 0 obj <</Length " + std::to_string(stream.size()) +
               ">> stream\n" + stream + "\nendstream endobj\n";
  }
  return Bytes("%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n2 0 obj <</Type/Pages"
               "/Kids[" + kids + "]/Count " + std::to_string(pages) + ">> endobj\n" + objects +
               "trailer <</Root 1 0 R>>\n%%EOF\n");
}

TEST(PageSources, RenderTheSameOnSeveralThreadsAtOnce) {
  // Different pages and bands of one document at once, as a pool of workers renders them.
  const std::string pnm = "P6 3 2 255\n" + std::string("\xff\0\0\0\xff\0\0\0\xff", 9) +
                          std::string(9, '\x80') + std::string("P5 2 2 255\n\0\x40\x80\xc0", 15);
  struct SourceCase {
    const char *name;
    std::unique_ptr<qelbase::PageSource> source;
  };
  std::vector<SourceCase> cases;
  cases.push_back({"the sample PDF", qelinputs::OpenDocument(QEL_SAMPLE_PDF)});
  // More pages than the display lists kept: lists are dropped while other bands still use theirs.
  cases.push_back({"a PDF of 20 pages",
                   qelinputs::OpenDocumentBytes(PdfOfPages(20), "pages.pdf")});
  cases.push_back({"two images", qelinputs::OpenDocumentBytes({pnm.begin(), pnm.end()}, "t.pnm")});
  cases.push_back({"the test page", qelinputs::MakeTestPage(qelbase::DefaultImagePaper)});
  const auto layout = qelbase::RasterLayout::For(qelbase::DefaultImagePaper, 200, 100);
  for (const SourceCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> alone = RenderAll(*c.source, layout, 1);
    EXPECT_NE(std::count(alone.begin(), alone.end(), 0xff), std::ptrdiff_t(alone.size()));
    EXPECT_TRUE(RenderAll(*c.source, layout, 6) == alone);
  }
}

TEST(PagedDocument, AFailedAllocationIsAnInputErrorAtAnyPoint) {
  // Make the n-th of MuPDF's allocations fail, for n stepping through a whole open and render,
  // until a run completes with no failure fired. Each run ends in success or a HostError, and
  // leaves nothing allocated (the sanitizer build checks what MuPDF itself does not give back).
  const std::vector<uint8_t> pdf = qelstream::ReadFileBytes(QEL_SAMPLE_PDF);
  const auto layout = qelbase::RasterLayout::For(qelbase::DefaultImagePaper, 100, 100);
  std::vector<uint8_t> pixels(size_t(layout.width) * 4 * size_t(layout.height));
  const auto run = [&] {
    const auto document = qelinputs::OpenDocumentBytes(pdf, "sample.pdf");
    for (int page = 0; page < document->PageCount(); ++page) {
      document->RenderRows(page, layout, 0, layout.height, pixels.data(), size_t(layout.width) * 4);
    }
  };
  qelinputs::MuMemory::FailAllocation(0);
  run();
  const uint64_t total = qelinputs::MuMemory::FailAllocation(0);
  ASSERT_GT(total, 100u);
  int failures = 0;
  // About 60 runs spread over the whole sequence, the first allocations each on their own.
  for (uint64_t n = 1; n <= total; n += n < 20 ? 1 : total / 40) {
    qelinputs::MuMemory::FailAllocation(n);
    try {
      run();
    } catch (const HostError &error) {
      ++failures;
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Input) << error.what();
    }
    EXPECT_EQ(qelinputs::MuMemory::InUse(), 0u) << "allocation " << n;
  }
  qelinputs::MuMemory::FailAllocation(0);
  EXPECT_GT(failures, 0);
}

// The sizes that JPEG 2000 and JBIG2 headers claim, read before any decoder runs.
TEST(ImageClaims, ReadFromTheHeadersAlone) {
  const auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto be16 = [](uint16_t v) { return std::string{char(v >> 8), char(v)}; };
  // SOC, then SIZ: Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, tile sizes and offsets, Csiz, one
  // component's depth and sampling.
  const auto codestream = [&](uint32_t x, uint32_t y, uint32_t xo, uint32_t yo, uint16_t c) {
    return std::string("\xff\x4f\xff\x51", 4) + be16(41) + be16(0) + be32(x) + be32(y) +
           be32(xo) + be32(yo) + be32(x) + be32(y) + be32(0) + be32(0) + be16(c) +
           std::string("\x07\x01\x01", 3);
  };
  const auto box = [&](const std::string &type, const std::string &payload) {
    return be32(uint32_t(8 + payload.size())) + type + payload;
  };
  // JP2: signature, file type, a header box holding the image header (height first), then the
  // codestream, which here claims otherwise and is not read.
  const std::string jp2 = box("jP  ", "\r\n\x87\n") + box("ftyp", "jp2 " + be32(0) + "jp2 ") +
                          box("jp2h", box("ihdr", be32(300) + be32(200) + be16(3) +
                                                      std::string("\x07\x07\0\0", 4))) +
                          box("jp2c", codestream(9, 9, 0, 0, 1));
  // JBIG2 segments: number, flags (type), referred-to count, page, data length, data.
  const auto segment = [&](uint32_t number, uint8_t type, const std::string &data) {
    return be32(number) + char(type) + std::string(1, '\0') + char(1) + be32(uint32_t(data.size())) +
           data;
  };
  const auto pageInfo = [&](uint32_t w, uint32_t h) {
    return segment(0, 48, be32(w) + be32(h) + be32(0) + be32(0) + std::string(3, '\0'));
  };
  const std::string file = std::string("\x97JB2\r\n\x1a\n\x01", 9) + be32(1);
  struct ClaimCase {
    const char *name;
    bool jpx;
    std::string bytes;
    std::optional<qelinputs::ImageClaim> claim;
  };
  const std::vector<ClaimCase> cases = {
      {"codestream less its offsets", true, codestream(60000, 50000, 100, 200, 3),
       qelinputs::ImageClaim{59900, 49800, 3}},
      {"JP2 image header", true, jp2, qelinputs::ImageClaim{200, 300, 3}},
      {"codestream cut short", true, codestream(60000, 60000, 0, 0, 3).substr(0, 20), {}},
      {"not JPEG 2000", true, "%PDF-1.7", {}},
      {"embedded page", false, pageInfo(60000, 60000) + segment(1, 49, ""),
       qelinputs::ImageClaim{60000, 60000, 1}},
      {"the largest of two pages, after a region", false,
       pageInfo(64, 64) + segment(1, 38, std::string(30, '\0')) + segment(2, 48,
           be32(70000) + be32(0xFFFFFFFF) + be32(0) + be32(0) + std::string(3, '\0')),
       qelinputs::ImageClaim{70000, 0, 1}},
      {"file form", false, file + pageInfo(640, 480) + segment(1, 51, ""),
       qelinputs::ImageClaim{640, 480, 1}},
      {"a segment longer than the bytes", false, segment(0, 38, "") .substr(0, 7) + "xx", {}},
  };
  for (const ClaimCase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto *data = reinterpret_cast<const uint8_t *>(c.bytes.data());
    const std::optional<qelinputs::ImageClaim> claim =
        c.jpx ? qelinputs::JpxClaim(data, c.bytes.size())
              : qelinputs::Jbig2Claim(data, c.bytes.size());
    ASSERT_EQ(claim.has_value(), c.claim.has_value());
    if (!claim) continue;
    EXPECT_EQ(claim->width, c.claim->width);
    EXPECT_EQ(claim->height, c.claim->height);
    EXPECT_EQ(claim->components, c.claim->components);
  }
}

// A symbol dictionary that says it makes more symbols than its data can code is refused before
// jbig2dec decodes it: past its data's end jbig2dec reads on as if more came, symbol after symbol.
TEST(ImageClaims, SymbolDictionariesClaimNoMoreSymbolsThanTheirBytesCode) {
  const auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto segment = [&](uint32_t number, uint8_t type, const std::string &data) {
    return be32(number) + char(type) + std::string(1, '\0') + char(1) +
           be32(uint32_t(data.size())) + data;
  };
  // Flags (arithmetic coding, generic template 0: four adaptive pixels, 8 bytes), the exported
  // and new symbols, then the coded data.
  const auto dictionary = [&](uint32_t symbols, size_t coded) {
    return segment(0, 0, std::string(2, '\0') + std::string(8, '\x01') + be32(symbols) +
                             be32(symbols) + std::string(coded, '\x55'));
  };
  const std::string file = std::string("\x97JB2\r\n\x1a\n\x01", 9) + be32(1);
  const struct {
    const char *name;
    std::string bytes;
    uint64_t claimed;  // 0: none refused
  } cases[] = {
      {"as many as its bytes code", dictionary(800, 100), 0},
      {"more than its bytes code", dictionary(801, 100), 801},
      {"six million in three bytes, in a file", file + dictionary(6037876, 3), 6037876},
      {"after a page", segment(1, 48, std::string(19, '\0')) + dictionary(801, 100), 801},
      {"counts cut short", dictionary(6037876, 0).substr(0, 20), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto symbols = qelinputs::Jbig2SymbolsBeyondTheirData(
        reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(symbols ? symbols->claimed : 0, c.claimed);
  }
  // The file that held qelprint for minutes: refused when it is opened.
  const std::string hang = file + dictionary(6037876, 3);
  try {
    qelinputs::OpenDocumentBytes(std::vector<uint8_t>(hang.begin(), hang.end()), "hang.jb2", {});
    ADD_FAILURE() << "the file opened";
  } catch (const HostError &error) {
    EXPECT_NE(std::string(error.what()).find("claims 6037876 symbols"), std::string::npos)
        << error.what();
  }
}

// Each directory of a TIFF file claims its own image, read from the bytes alone: values kept
// elsewhere are read where they lie, or not at all beyond the bytes, and a loop of directories
// ends where it comes back.
TEST(ImageClaims, EveryTiffDirectoryClaimsItsOwnImage) {
  const auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  const auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
  // Entries of a directory: tag, type (3 SHORT, 4 LONG), count, value or offset.
  struct Entry {
    uint32_t tag, type, count, value;
  };
  const auto directory = [&](const std::vector<Entry> &entries, uint32_t next) {
    std::string out = le16(uint32_t(entries.size()));
    for (const Entry &e : entries) {
      out += le16(e.tag) + le16(e.type) + le32(e.count) +
             (e.type == 3 && e.count <= 2 ? le16(e.value) + le16(0) : le32(e.value));
    }
    return out + le32(next);
  };
  const auto size = [](uint32_t w, uint32_t h) {
    return std::vector<Entry>{{256, 4, 1, w}, {257, 3, 1, h}};
  };
  const std::string head = "II*" + std::string(1, '\0') + le32(8);
  // Directories at 8, then 8 + 2 + 2 * 12 + 4 = 38 (each of two entries), then more.
  std::vector<Entry> rgb16 = size(9000, 9000);
  rgb16.push_back({258, 3, 3, 0xFFFFFFFF});  // three bit depths, far beyond the bytes
  rgb16.push_back({277, 3, 1, 3});
  struct TiffCase {
    const char *name;
    std::string bytes;
    std::vector<std::pair<uint64_t, uint64_t>> sizes;
    uint32_t lastBits;
  };
  const std::vector<TiffCase> cases = {
      {"two images", head + directory(size(603979777, 1), 38) + directory(size(2, 3), 0),
       {{603979777, 1}, {2, 3}}, 8},
      {"a loop", head + directory(size(5, 5), 8), {{5, 5}}, 8},
      {"a value beyond the bytes", head + directory(rgb16, 0), {{9000, 9000}}, 0},
      {"a directory beyond the bytes", "II*" + std::string(1, '\0') + le32(4000), {}, 8},
  };
  for (const TiffCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<uint64_t, uint64_t>> sizes;
    uint32_t bits = 8;
    EXPECT_TRUE(qelinputs::EachTiffClaim(reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                         c.bytes.size(), [&](const qelinputs::ImageClaim &claim) {
                                         sizes.emplace_back(claim.width, claim.height);
                                         bits = claim.bits;
                                         return true;
                                       }));
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(bits, c.lastBits);
  }
}

// Small files that claim far more than they hold (made by documents/hostile_pdfs.py): each is
// refused, for what it claims, within seconds and without the memory its claim would take;
// honest images of the same codings still print.
TEST(PagedDocument, FilesThatClaimMoreThanTheyHoldAreRefusedPromptly) {
  struct HostileCase {
    const char *file;
    const char *message;  // empty: the file prints
  };
  const std::vector<HostileCase> cases = {
      {"jpx-60000.pdf", "page 1 cannot be rendered: an image of 60000 x 60000 pixels, more than "
                        "the 85680000"},
      {"jbig2-60000.pdf", "page 1 cannot be rendered: an image of 60000 x 60000 pixels"},
      {"jbig2-60000.jb2", "60000 x 60000 pixels is more than the 85680000"},
      {"flate-bomb.pdf", "page 1 needs more work than a page may: more than 67108864 bytes of "
                         "content"},
      {"form-fanout.pdf", "page 1 needs more work than a page may: more than 8388608 allocations"},
      {"shading-bomb.pdf", "page 1 needs more work than a band may: more than 268435456 bytes "
                           "inflated"},
      {"objstm-bomb.pdf", "opening it needs more work than a document of its size may: more "
                          "than"},
      // Of the other formats, and work MuPDF does beyond reading bytes (hostile_documents.py):
      // nesting that would overflow the stack, images that claim more than their headers'
      // bound or decode beyond it, patterns of cells smaller than a dot, style rules matched
      // against every paragraph, a word drawn in the square of its length, more pages than a
      // document may have.
      {"nested-div.epub", "its part c.xhtml nests its elements more than 256 deep"},
      {"nested-table.epub", "its part c.xhtml nests its elements more than 256 deep"},
      {"nested-sections.fb2", "its elements nest more than 256 deep"},
      {"nested-g.svg", "its elements nest more than 256 deep"},
      {"tiff-claims.tif", "image 1: 603979777 x 1 pixels is more than the 85680000"},
      {"tiff-second.tif", "image 2: 603979777 x 1 pixels is more than the 85680000"},
      // MuPDF loses the tree it began for a FictionBook whose XML is faulty, unless the XML
      // is read first.
      {"faulty.fb2", "corrupt or unreadable document: syntax error"},
      {"png16-9000.png", "9000 x 9000 pixels of 4 samples of 16 bits take 648000000 bytes to "
                         "decode, more than the 342720000"},
      {"tiny-tiles.pdf", "page 1 needs more work than a band may: more than 16777216 cells of "
                         "patterns"},
      {"shading-cover.pdf", "page 1 needs more work than a band may: more than 1073741824 dots "
                            "of shadings"},
      {"css-rules.epub", "opening it needs more work than a document of its size may: more than "
                         "134217728 matches of style rules"},
      {"long-word.epub", "its words are longer than a document's may be"},
      {"pages-1000000.pdf", "the document has 1000000 pages, more than the 100000 a document may"},
      // Honest ones, after the peak memory is looked at: the largest needs the page's
      // interpretation to be allowed what its JPEG 2000 image takes to decode. A book of
      // 20,000 chapters opens, its pages found by chapter.
      {"chapters.epub", ""},
      {"nested-ok.svg", ""},
      {"nested-ok.epub", ""},
      {"nested-ok.fb2", ""},
      {"jpx-small.pdf", ""},
      {"jbig2-small.pdf", ""},
      {"jpx-4500.pdf", ""},
  };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr double Slower = 4;  // the sanitizers' own cost
#else
  constexpr double Slower = 1;
#endif
  const auto layout = qelbase::RasterLayout::For(qelbase::DefaultImagePaper, 100, 100);
  std::vector<uint8_t> pixels(size_t(layout.width) * 4 * size_t(layout.height));
  for (const HostileCase &c : cases) {
    SCOPED_TRACE(c.file);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (*c.message == '\0') {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "KiB at the peak";
    }
#endif
    // The CPU time of this process, which other work on a shared machine does not lengthen.
    const std::clock_t start = std::clock();
    std::string failure;
    try {
      const auto document = qelinputs::OpenDocument(std::string(QEL_HOSTILE_DIR "/") + c.file);
      document->RenderRows(0, layout, 0, layout.height, pixels.data(), size_t(layout.width) * 4);
    } catch (const HostError &error) {
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Input);
      failure = error.what();
    }
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    if (*c.message == '\0') {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    }
    EXPECT_LT(seconds, 5 * Slower);
    EXPECT_EQ(qelinputs::MuMemory::InUse(), 0u);
  }
}

// A cancel from another thread stops the page being interpreted where it is (24 levels of
// forms, which would take a second to pass the page's work bound), and every later band.
TEST(PagedDocument, ACancelStopsThePageWhereItIs) {
  auto document = qelinputs::OpenDocument(QEL_HOSTILE_DIR "/form-fanout.pdf");
  const auto layout = qelbase::RasterLayout::For(qelbase::DefaultImagePaper, 100, 100);
  std::vector<uint8_t> pixels(size_t(layout.width) * 4 * size_t(layout.height));
  std::thread cancel([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    document->Cancel();
  });
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      document->RenderRows(0, layout, 0, layout.height, pixels.data(), size_t(layout.width) * 4);
      ADD_FAILURE() << "rendered";
    } catch (const HostError &error) {
      EXPECT_EQ(error.kind(), qelbase::FailureKind::Canceled) << error.what();
    }
  }
  cancel.join();
  document.reset();
  EXPECT_EQ(qelinputs::MuMemory::InUse(), 0u);
}

}  // namespace

// PostScript that would never end, or take all memory, or write without end, ends at its bound
// with a line naming it; a cancel ends it at once. (Small bounds: the defaults are minutes.)
TEST(PostScript, BombsEndAtTheirBounds) {
  const auto bytes = [](const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  qelinputs::PostScriptBounds bounds;
  bounds.cpuSeconds = 1;
  bounds.memoryBytes = uint64_t{256} << 20;
  bounds.outputBytes = uint64_t{1} << 20;
  const struct {
    const char *what, *program, *message;
  } cases[] = {
      {"an endless loop", "%!\n{} loop\n", "more than 1 s of CPU time"},
      {"a huge allocation", "%!\n/a 100000 array def 0 1 99999 { a exch 60000 string put } for\n", "VMerror"},
      {"pages without end",
       "%!\n{ 0 1 99 { 72 mul 0 moveto 0 792 rlineto stroke } for showpage } loop\n",
       "larger than 1 MiB"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::clock_t start = std::clock();
    try {
      qelinputs::PostScriptToPdf(bytes(c.program), "bomb.ps", {}, bounds);
      ADD_FAILURE() << "converted";
    } catch (const HostError &e) {
      EXPECT_EQ(e.kind(), qelbase::FailureKind::Input);
      EXPECT_NE(std::string(e.what()).find("bomb.ps: Ghostscript cannot convert the PostScript: "),
                std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // The work was Ghostscript's; this process only waited.
    EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 1.0);
  }
  const auto asked = std::chrono::steady_clock::now();
  try {
    qelinputs::PostScriptToPdf(bytes("%!\n{} loop\n"), "loop.ps", [&] {
      return std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(100);
    });
    ADD_FAILURE() << "converted";
  } catch (const HostError &e) {
    EXPECT_EQ(e.kind(), qelbase::FailureKind::Canceled) << e.what();
  }
}

// The document's own PostScript and an EPS become PDF documents of their pages; an EPS is a page
// of its bounding box. Plain text is refused with the way to print it.
TEST(PostScript, ProgramsAndEpsOpenAsTheirPages) {
  const std::string eps =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 288 144\n0 0 moveto 288 144 lineto stroke\n";
  const auto document = qelinputs::OpenDocumentBytes(std::vector<uint8_t>(eps.begin(), eps.end()),
                                                     "box.eps");
  ASSERT_EQ(document->PageCount(), 1);
  EXPECT_NEAR(document->PageSize(0).width, 4000, 20);
  EXPECT_NEAR(document->PageSize(0).length, 2000, 20);
  const std::string text = "Dear reader,\n\tthis is text.\n";
  try {
    qelinputs::OpenDocumentBytes(std::vector<uint8_t>(text.begin(), text.end()), "letter.txt");
    ADD_FAILURE() << "opened";
  } catch (const HostError &e) {
    EXPECT_NE(std::string(e.what()).find("letter.txt: plain text"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("lp"), std::string::npos);
  }
}

// A damaged PDF that MuPDF warns about, the same warning again and again, while it repairs it,
// and that is then refused (it has no pages): the refusal is its message, and MuPDF's last word
// on its repeated warnings, given when its context ends, no longer reaches the gone opening's
// state (the sanitizer build sees it). A finding of document_fuzz, kept among its seeds.
TEST(PdfDocument, ARepairedDocumentWithoutPagesIsRefused) {
  const std::string path = QEL_DOCUMENT_SEEDS "/warned-then-refused.pdf";
  try {
    qelinputs::OpenDocumentBytes(qelstream::ReadFileBytes(path), "warned.pdf");
    ADD_FAILURE() << "opened";
  } catch (const HostError &e) {
    EXPECT_EQ(std::string(e.what()), "warned.pdf: the document has no pages");
  }
}
