// The encoder services: images fed band by band decode, with two independent decoders, to the
// rows that were fed; output arrives in the module's chunk sizes; bad input is refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>

#include "qelrender/encoder_records.h"
#include "qelrender/host_services.h"
#include "support/jbig_check.h"
#include "support/log_capture.h"
#include "support/module_job.h"

namespace varneltest {
namespace {

enum class Fill { White, Black, Random };

// A page of the given fill; bits past the last pixel of each row stay clear, as band intake
// leaves them.
Bitmap MakePage(uint32_t width, uint32_t height, Fill fill, uint32_t seed) {
  Bitmap page{width, height, {}};
  page.bits.assign(page.RowBytes() * height, fill == Fill::Black ? 0xff : 0x00);
  if (fill == Fill::Random) {
    std::mt19937 random(seed);
    for (uint8_t &byte : page.bits) byte = static_cast<uint8_t>(random());
  }
  if (width % 8 != 0) {
    const auto mask = static_cast<uint8_t>(0xff << (8 - width % 8));
    for (uint32_t r = 0; r < height; ++r) page.bits[r * page.RowBytes() + page.RowBytes() - 1] &= mask;
  }
  return page;
}

void SetSize(void *encoder, int32_t width, int32_t height) {
  EncoderSizeBlock block{};
  block.width = width;
  block.height = height;
  HostEncoderSetSize(encoder, &block, sizeof block);
}

struct PageCase {
  uint32_t width;
  uint32_t height;
  Fill fill;
};

std::string CaseName(const testing::TestParamInfo<PageCase> &info) {
  static const char *const fills[] = {"White", "Black", "Random"};
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
         fills[static_cast<int>(info.param.fill)];
}

std::vector<PageCase> AllPageCases() {
  std::vector<PageCase> cases;
  for (uint32_t width : {1u, 7u, 8u, 9u, 5100u, 10200u}) {
    for (uint32_t height : {1u, 6600u}) {
      for (Fill fill : {Fill::White, Fill::Black, Fill::Random}) {
        cases.push_back({width, height, fill});
      }
    }
  }
  return cases;
}

class PageThroughTheModule : public testing::TestWithParam<PageCase> {};

// A page at 600 dpi whose paper width gives exactly the case's width in dots, written band by
// band through the module into a job stream: the IMAGELEN chunks, concatenated, decode to the
// page, and the chunks come in the sizes of the callback protocol.
TEST_P(PageThroughTheModule, DecodesFromTheImageChunksWithBothDecoders) {
  const PageCase &c = GetParam();
  const Bitmap page = MakePage(c.width, c.height, c.fill, c.width * 31 + c.height);
  const auto width = static_cast<int32_t>(c.width);
  const auto height = static_cast<int32_t>(c.height);
  // The encoder's width is 600 * paper / 1000 truncated: the smallest paper giving width dots.
  const int32_t paperWidth = (1000 * width + 599) / 600;
  ModuleJob job;
  ASSERT_EQ(job.StartJob(), 0);
  ASSERT_EQ(job.StartDoc(), 0);
  ASSERT_EQ(job.StartPage(600, 600, paperWidth, 11000), 0);
  ASSERT_EQ(job.SetImageArea(width, height), 0);
  // Bands of 100 rows whose stride is a 32-bit-aligned row doubled, with junk past each row.
  const uint32_t stride = static_cast<uint32_t>(((c.width + 31) / 32) * 4 * 2);
  std::vector<uint8_t> band;
  for (uint32_t top = 0; top < c.height; top += 100) {
    const uint32_t rows = std::min(100u, c.height - top);
    band.assign(static_cast<size_t>(stride) * rows, 0xA5);
    for (uint32_t r = 0; r < rows; ++r) {
      std::memcpy(band.data() + static_cast<size_t>(r) * stride,
                  page.bits.data() + static_cast<size_t>(top + r) * page.RowBytes(),
                  page.RowBytes());
      // Pad bits inside the last byte are set: band intake must clear them.
      if (c.width % 8 != 0) band[r * stride + page.RowBytes() - 1] |= static_cast<uint8_t>(0xff >> (c.width % 8));
    }
    HostBitmap bitmap{};
    bitmap.format = 0x6000;
    bitmap.hasData = 1;
    bitmap.dataWidth = width;
    bitmap.dataRows = static_cast<int32_t>(rows);
    bitmap.stride = stride;
    bitmap.data = band.data();
    ASSERT_EQ(job.WriteBand(&bitmap), 0);
  }
  ASSERT_EQ(job.EndPageImage(), 0);
  ASSERT_EQ(job.EndPage(), 0);
  ASSERT_EQ(job.EndDoc(), 0);
  ASSERT_EQ(job.EndJob(), 0);
  EXPECT_EQ(job.sink().FirstError(), 0);

  const std::string stream = job.Stream();
  const std::vector<std::string> chunks = ImageChunks(stream);
  ASSERT_FALSE(chunks.empty());
  std::vector<uint8_t> bie;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i + 1 < chunks.size()) {
      EXPECT_EQ(chunks[i].size(), i == 0 ? 65556u : 65536u) << i;
    }
    bie.insert(bie.end(), chunks[i].begin(), chunks[i].end());
  }
  EXPECT_LE(chunks.back().size(), chunks.size() == 1 ? 65556u : 65536u);
  uint64_t dots = 0;
  for (uint8_t byte : page.bits) dots += static_cast<uint64_t>(std::popcount(byte));
  EXPECT_NE(stream.find("@PJL SET DOTCOUNT=" + std::to_string(dots) + "\r\n"), std::string::npos);
  EXPECT_EQ(DecodeWithLibjbig(bie), page);
  EXPECT_EQ(DecodeWithJbgtopbm(bie, "engine_page"), page);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageThroughTheModule, testing::ValuesIn(AllPageCases()), CaseName);

}  // namespace
}  // namespace varneltest

namespace varneltest {
namespace {

// Encodes page in one call per image and returns the collector's chunks.
struct Encoded {
  ChunkCollector collector;
  void *encoder = nullptr;
  explicit Encoded(int32_t createdWidth) {
    encoder = HostEncoderCreate(createdWidth, 0, collector.fn(), &collector);
  }
  ~Encoded() { HostEncoderDestroy(encoder); }
  Encoded(const Encoded &) = delete;
  Encoded &operator=(const Encoded &) = delete;
};

TEST(EncoderChunks, FollowTheCallbackProtocol) {
  // A random page compresses to several chunks: 65556 bytes, then 65536 each, then the rest.
  const Bitmap page = MakePage(2000, 2000, Fill::Random, 7);
  Encoded run(2000);
  SetSize(run.encoder, 2000, 2000);
  HostEncoderWrite(run.encoder, page.bits.data(), 2000, static_cast<uint32_t>(page.RowBytes()));
  HostEncoderFinish(run.encoder);
  const auto &chunks = run.collector.chunks;
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].payload.size(), 65556u);
  EXPECT_EQ(chunks[0].used, 65556u);
  for (size_t i = 1; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].payload.size(), 65536u) << i;
    EXPECT_EQ(chunks[i].used, 65536u) << i;
  }
  EXPECT_GT(chunks.back().used, 0u);
  EXPECT_LT(chunks.back().used, 65536u);
  EXPECT_EQ(run.collector.calls, static_cast<int>(chunks.size()) + 1);  // plus the last report
  EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), page);

  // The next image starts with a first request again.
  run.collector.Clear();
  SetSize(run.encoder, 16, 2);
  HostEncoderWrite(run.encoder, nullptr, 2, 0);
  HostEncoderFinish(run.encoder);
  ASSERT_EQ(run.collector.chunks.size(), 1u);
  EXPECT_EQ(run.collector.chunks[0].payload.size(), 65556u);
  EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), MakePage(16, 2, Fill::White, 0));
}

TEST(EncoderRows, NullRowsAreWhiteAndMissingRowsArePaddedWhite) {
  Bitmap expected = MakePage(40, 10, Fill::White, 0);
  const Bitmap black = MakePage(40, 3, Fill::Black, 0);
  std::memcpy(expected.bits.data() + 2 * 5, black.bits.data(), black.bits.size());
  Encoded run(40);
  SetSize(run.encoder, 40, 10);
  HostEncoderWrite(run.encoder, nullptr, 2, 5);
  HostEncoderWrite(run.encoder, black.bits.data(), 3, 5);
  HostEncoderFinish(run.encoder);  // rows 5 to 9 never came
  EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), expected);
}

TEST(EncoderRows, RowsPastTheHeightAreRefused) {
  const Bitmap black = MakePage(8, 5, Fill::Black, 0);
  Encoded run(8);
  SetSize(run.encoder, 8, 3);
  HostEncoderWrite(run.encoder, black.bits.data(), 5, 1);
  HostEncoderWrite(run.encoder, black.bits.data(), 1, 1);
  HostEncoderFinish(run.encoder);
  EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), MakePage(8, 3, Fill::Black, 0));
}

TEST(EncoderRows, AWidthOtherThanTheCreatedOneIsClippedOrPadded) {
  struct Case {
    const char *name;
    int32_t created;
    int32_t sized;
    uint32_t stride;
    uint32_t expectedWidth;
  };
  const Case cases[] = {
      {"narrower image", 64, 20, 8, 20},  // rows read for 20 dots only
      {"wider image", 16, 64, 8, 64},     // the image keeps its own width
      {"short rows", 64, 64, 3, 64},      // 3 bytes a row: the rest is white
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rows(static_cast<size_t>(c.stride) * 4, 0xff);
    Encoded run(c.created);
    SetSize(run.encoder, c.sized, 4);
    HostEncoderWrite(run.encoder, rows.data(), 4, c.stride);
    HostEncoderFinish(run.encoder);
    Bitmap expected = MakePage(c.expectedWidth, 4, Fill::White, 0);
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t x = 0; x < std::min(c.expectedWidth, c.stride * 8); ++x) {
        expected.bits[r * expected.RowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
    EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), expected);
  }
}

TEST(EncoderFailure, ANullBufferStopsTheOutput) {
  const Bitmap page = MakePage(2000, 1000, Fill::Random, 3);
  Encoded run(2000);
  run.collector.failAfter = 1;  // the first buffer, then null
  SetSize(run.encoder, 2000, 1000);
  HostEncoderWrite(run.encoder, page.bits.data(), 1000, static_cast<uint32_t>(page.RowBytes()));
  HostEncoderFinish(run.encoder);
  ASSERT_EQ(run.collector.chunks.size(), 1u);
  EXPECT_EQ(run.collector.calls, 2);  // no further calls after the null
  EXPECT_FALSE(run.collector.protocolError);

  // The next image is made in full again.
  run.collector.Clear();
  run.collector.failAfter = -1;
  SetSize(run.encoder, 8, 1);
  HostEncoderFinish(run.encoder);
  EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), MakePage(8, 1, Fill::White, 0));
}

void KeepBuffer(void *calls, void **buffer, uint32_t *count) {
  static uint8_t small[16];
  ++*static_cast<int *>(calls);
  if (*buffer == nullptr) {
    *buffer = small;
    *count = sizeof small;
  }  // later reports: the buffer is left as it is
}

TEST(EncoderFailure, ABufferHandedBackFullStopsTheOutput) {
  int calls = 0;
  void *encoder = HostEncoderCreate(800, 0, &KeepBuffer, &calls);
  SetSize(encoder, 800, 800);
  const Bitmap page = MakePage(800, 800, Fill::Random, 5);
  HostEncoderWrite(encoder, page.bits.data(), 800, 100);
  HostEncoderFinish(encoder);
  HostEncoderDestroy(encoder);
  EXPECT_EQ(calls, 2);
}

TEST(EncoderBadInput, IsRefusedWithoutHarm) {
  LogCapture log;
  EXPECT_EQ(HostEncoderCreate(0, 0, &ChunkCollector::Callback, nullptr), nullptr);
  EXPECT_EQ(HostEncoderCreate(-5, 0, &ChunkCollector::Callback, nullptr), nullptr);
  EXPECT_EQ(HostEncoderCreate(100, 0, nullptr, nullptr), nullptr);
  // Null handles.
  EncoderSizeBlock block{};
  block.width = 8;
  block.height = 8;
  HostEncoderSetSize(nullptr, &block, 128);
  HostEncoderWrite(nullptr, nullptr, 1, 1);
  HostEncoderFinish(nullptr);
  HostEncoderDestroy(nullptr);

  Encoded run(64);
  // Rows with no image open (never sized, and after Finish) are refused.
  const uint8_t row[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  HostEncoderWrite(run.encoder, row, 1, 8);
  HostEncoderFinish(run.encoder);
  EXPECT_EQ(run.collector.calls, 0);
  // Bad sizes and size blocks.
  HostEncoderSetSize(run.encoder, nullptr, 128);
  HostEncoderSetSize(run.encoder, &block, 4);
  for (auto [w, h] : {std::pair{0, 8}, {8, 0}, {-1, 8}, {8, -1}, {8, 1 << 30}}) {
    block.width = w;
    block.height = h;
    HostEncoderSetSize(run.encoder, &block, 128);
    HostEncoderWrite(run.encoder, row, 1, 8);
    HostEncoderFinish(run.encoder);
  }
  EXPECT_EQ(run.collector.calls, 0);
  // A negative row count and a zero stride for several rows.
  SetSize(run.encoder, 64, 2);
  HostEncoderWrite(run.encoder, row, -3, 8);
  HostEncoderWrite(run.encoder, row, 2, 0);
  HostEncoderFinish(run.encoder);
  HostEncoderWrite(run.encoder, row, 1, 8);  // after Finish
  HostEncoderFinish(run.encoder);
  EXPECT_EQ(DecodeWithLibjbig(run.collector.Bytes()), MakePage(64, 2, Fill::White, 0));
  EXPECT_TRUE(log.HasProblem());
}

}  // namespace
}  // namespace varneltest
