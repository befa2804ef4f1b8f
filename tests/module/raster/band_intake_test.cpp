// Band intake: toner-save thinning, the trailing-bit mask, dot counting and the hand-over to the
// first plane's encoder, driven through WriteBand.
#include <gtest/gtest.h>

#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

class BandIntakeTest : public JobFixture {
 protected:
  // A document and a Letter page, so that the first plane has an encoder.
  void StartPageWith(int32_t tonerSave) {
    ASSERT_EQ(Init(), STATUS_OK);
    ctx->config.bTonerSave = tonerSave;
    ASSERT_EQ(StartDoc(), STATUS_OK);
    ASSERT_EQ(StartPage(), STATUS_OK);
  }
  const std::vector<EncoderWrite> &Writes() const { return host().encoders[0]->writes; }
};

struct RowCase {
  const char *name;
  int32_t tonerSave;
  int32_t rowPhase;
  int32_t width;
  uint8_t fill;
  std::vector<uint8_t> row;  // the row's bytes afterwards, the padding up to the stride included
  int32_t dots;
};

void PrintTo(const RowCase &c, std::ostream *os) { *os << c.name; }

class BandRowTest : public BandIntakeTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(BandRowTest, MasksAndCountsOneRow) {
  const RowCase &c = GetParam();
  StartPageWith(c.tonerSave);
  ctx->page.intake.rowPhase = c.rowPhase;
  Band band(c.width, 1, c.fill, static_cast<uint32_t>(c.row.size()));
  EXPECT_EQ(WriteBand(&band.bitmap), STATUS_OK);
  EXPECT_EQ(band.rows, c.row);
  EXPECT_EQ(ctx->page.intake.dotCount, c.dots);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].firstRow, band.rows.data());
  EXPECT_EQ(Writes()[0].rows, 1);
  EXPECT_EQ(Writes()[0].bytesPerRow, static_cast<uint32_t>(c.row.size()));
}

const uint8_t F = 0xFF;

INSTANTIATE_TEST_SUITE_P(
    Cases, BandRowTest,
    ::testing::Values(
        // Without toner save only the partial last byte changes; the padding is left alone.
        RowCase{"FivePixels", 0, 0, 5, F, {0xF8, F, F, F}, 5},
        RowCase{"OneWholeByte", 0, 0, 8, F, {F, F, F, F}, 8},
        RowCase{"SevenPixels", 0, 0, 7, F, {0xFE, F, F, F}, 7},
        RowCase{"NoPixels", 0, 0, 0, F, {F, F, F, F}, 0},
        RowCase{"WordAndTail", 0, 0, 83, F,
                {F, F, F, F, F, F, F, F, F, F, 0xE0, F}, 83},
        RowCase{"SparseDots", 0, 0, 32, 0x81, {0x81, 0x81, 0x81, 0x81}, 8},
        // Toner save: mask row rowPhase & 31, byte j with mask byte j & 3.
        RowCase{"TonerRow0", 1, 0, 32, F, {0x0F, 0x0F, 0x0F, 0x0F}, 16},
        RowCase{"TonerRow4", 1, 4, 64, F, {0xF1, 0xF0, 0xF1, 0xF0, 0xF1, 0xF0, 0xF1, 0xF0}, 36},
        RowCase{"TonerRow12", 1, 12, 40, F, {0xF0, 0xF1, 0xF0, 0xF1, 0xF0, F, F, F}, 22},
        RowCase{"TonerRow35IsRow3", 1, 35, 32, F, {0x1F, 0x1F, 0x1F, 0x1F}, 20},
        RowCase{"TonerNegativePhase", 1, -28, 32, F, {0xF1, 0xF0, 0xF1, 0xF0}, 18},
        RowCase{"TonerRow7", 1, 7, 32, F, {0xF1, 0xF1, 0xF1, 0xF1}, 20},
        RowCase{"TonerRow28IsRow12", 1, 28, 32, F, {0xF0, 0xF1, 0xF0, 0xF1}, 18},
        // A whole word, then a tail of four bytes: the mask keeps its byte order across both.
        RowCase{"TonerRow12WordAndTail", 1, 12, 96, F,
                {0xF0, 0xF1, 0xF0, 0xF1, 0xF0, 0xF1, 0xF0, 0xF1, 0xF0, 0xF1, 0xF0, 0xF1}, 54},
        RowCase{"TonerRow3OnSparseDots", 1, 3, 32, 0x81, {0x01, 0x01, 0x01, 0x01}, 4},
        // The partial byte takes the toner mask of its own index, then the trailing mask.
        RowCase{"TonerPartialByte", 1, 4, 13, F, {0xF1, 0xF0, F, F}, 9}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(BandIntakeTest, TonerSavePhaseRunsOnRowsWithData) {
  struct Case {
    int32_t tonerSave;
    bool hasData;
    int32_t rows;
    int32_t advance;
  };
  const Case cases[] = {{1, true, 10, 10}, {1, false, 6600, 1}, {1, true, 0, 0}, {0, true, 10, 0},
                        {0, false, 10, 0}, {1, false, 0, 1}};
  for (const Case &c : cases) {
    host().Reset();
    StartPageWith(c.tonerSave);
    ctx->page.intake.rowPhase = 3;
    Band band = c.hasData ? Band(64, c.rows, 0xFF) : Band::White(64, c.rows);
    EXPECT_EQ(WriteBand(&band.bitmap), STATUS_OK);
    EXPECT_EQ(ctx->page.intake.rowPhase, 3 + c.advance) << c.tonerSave << c.hasData << c.rows;
    QelDeinitialize(ctx);
    ctx = nullptr;
  }
}

TEST_F(BandIntakeTest, WhiteBandCountsNothingAndPassesNoRows) {
  StartPageWith(1);
  Band band = Band::White(5100, 128);
  band.bitmap.stride = 640;
  EXPECT_EQ(WriteBand(&band.bitmap), STATUS_OK);
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].firstRow, nullptr);
  EXPECT_EQ(Writes()[0].rows, 128);
  EXPECT_EQ(Writes()[0].bytesPerRow, 640u);
}

TEST_F(BandIntakeTest, ZeroWidthBandStillReachesTheEncoder) {
  StartPageWith(0);
  Band band(0, 3, 0xFF, 8);
  EXPECT_EQ(WriteBand(&band.bitmap), STATUS_OK);
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
  EXPECT_EQ(band.rows, std::vector<uint8_t>(24, 0xFF));
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].rows, 3);
  EXPECT_EQ(Writes()[0].bytesPerRow, 8u);
}

TEST_F(BandIntakeTest, NegativeWidthTouchesNothing) {
  StartPageWith(1);
  Band band(8, 1, 0xFF, 8);
  band.bitmap.dataWidth = -3;  // -3 & 7 would point at the byte before the row
  EXPECT_EQ(WriteBand(&band.bitmap), STATUS_OK);
  EXPECT_EQ(band.rows, std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
}

TEST_F(BandIntakeTest, OtherFormatsAreRefusedUntouched) {
  StartPageWith(1);
  for (uint32_t format : {0x6000u | 0x100u, 0x1000u, 0x0u, 0x6001u, 0x16000u}) {
    Band band(64, 4, 0xFF);
    band.bitmap.format = format;
    EXPECT_EQ(WriteBand(&band.bitmap), STATUS_BAD_FORMAT) << format;
    EXPECT_EQ(band.rows, std::vector<uint8_t>(32, 0xFF));
  }
  EXPECT_EQ(ctx->page.intake.rowPhase, 0);
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(BandIntakeTest, DotsAddUpOverThePageAndStartAgainAfterEndPage) {
  StartPageWith(0);
  Band first(800, 1, 0x00);
  Band second(400, 1, 0x00);
  for (int i = 0; i < 100; ++i) first.rows[static_cast<size_t>(i)] = 0x01;
  for (int i = 0; i < 25; ++i) second.rows[static_cast<size_t>(i)] = 0x03;
  ASSERT_EQ(SetImageArea(0, 0, 5100, 6600), STATUS_OK);
  ASSERT_EQ(WriteBand(&first.bitmap), STATUS_OK);
  ASSERT_EQ(WriteBand(&second.bitmap), STATUS_OK);
  ASSERT_EQ(EndPageImage(), STATUS_OK);
  EXPECT_EQ(ctx->page.intake.dotCount, 150);
  OutputFlush(ctx);
  EXPECT_NE(host().stream.find("@PJL SET DOTCOUNT=150\r\n"), std::string::npos);
  ASSERT_EQ(EndPage(), STATUS_OK);
  EXPECT_EQ(ctx->page.intake.dotCount, 0);
}

TEST_F(BandIntakeTest, WithoutAnEncoderTheBandIsStillCounted) {
  host().failEncoderCreateAt = 1;
  ASSERT_EQ(Init(), STATUS_OK);
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ASSERT_EQ(StartPage(), STATUS_JOB_ERROR);
  Band band(12, 2, 0xFF);
  host().calls.clear();
  EXPECT_EQ(WriteBand(&band.bitmap), STATUS_OK) << "band intake reports no stream failure";
  EXPECT_EQ(ctx->page.intake.dotCount, 24);
  EXPECT_EQ(band.rows[1], 0xF0);
  EXPECT_TRUE(host().calls.empty()) << "no call with an empty encoder handle";
}

int32_t CountDots(const uint8_t *bytes, size_t count) {
  int32_t dots = 0;
  for (size_t i = 0; i < count; ++i) {
    for (uint8_t v = bytes[i]; v != 0; v = static_cast<uint8_t>(v >> 1)) dots += v & 1;
  }
  return dots;
}

// The toner save pattern by hand, per row of a 32-pixel tile: rows 0-2 keep 4 dots of each byte
// (16), row 3 keeps 5 of each (20), row 4 5+4+5+4 (18), rows 5-6 16, row 7 20; rows 8-15 the same
// with row 12 shifted (18 again); rows 16-31 repeat 0-15. 2 x (138 + 138) = 552 of 1024.
constexpr int32_t TonerDotsPerTile = 552;

TEST_F(BandIntakeTest, TonerSaveKeepsTheSameDotsOfEveryBlack32By32Tile) {
  StartPageWith(1);
  for (int32_t phase : {0, 1, 13, 31, 32, -5}) {
    for (int32_t tiles : {1, 2, 3, 160}) {
      for (uint32_t extra : {0u, 3u}) {
        SCOPED_TRACE(::testing::Message() << "phase " << phase << " tiles " << tiles << " extra "
                                          << extra);
        const uint32_t stride = static_cast<uint32_t>(tiles) * 4 + extra;
        Band band(tiles * 32, 32, 0xFF, stride);
        ctx->page.intake.rowPhase = phase;
        ctx->page.intake.dotCount = 0;
        ASSERT_EQ(WriteBand(&band.bitmap), STATUS_OK);
        for (int32_t tile = 0; tile < tiles; ++tile) {
          int32_t dots = 0;
          for (int32_t r = 0; r < 32; ++r) dots += CountDots(band.Row(r) + tile * 4, 4);
          ASSERT_EQ(dots, TonerDotsPerTile) << "tile " << tile;
        }
        EXPECT_EQ(ctx->page.intake.dotCount, TonerDotsPerTile * tiles);
      }
    }
  }
}

// Any raster, any width, stride and phase: a pixel survives only if it lies inside the row and,
// with toner save, where the pattern keeps a dot of an all-black band of the same shape; the
// padding is never touched, and the count is the dots left.
TEST_F(BandIntakeTest, KeepsOnlyThePatternsDotsInsideTheRow) {
  std::mt19937 random(20261222);
  for (int32_t tonerSave : {0, 1}) {
    host().Reset();
    StartPageWith(tonerSave);
    for (int32_t width = 0; width <= 300; width += 1 + width / 40) {
      for (uint32_t extra : {0u, 1u, 3u, 9u}) {
        SCOPED_TRACE(::testing::Message() << "toner save " << tonerSave << " width " << width
                                          << " extra " << extra);
        const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
        const uint32_t stride = static_cast<uint32_t>(rowBytes) + extra;
        const int32_t rows = 37;
        const int32_t phase = static_cast<int32_t>(random() % 64) - 16;
        Band band(width, rows, 0, stride);
        for (uint8_t &b : band.rows) b = static_cast<uint8_t>(random());
        const std::vector<uint8_t> before = band.rows;
        Band black(width, rows, 0xFF, stride);
        ctx->page.intake.rowPhase = phase;
        ASSERT_EQ(WriteBand(&black.bitmap), STATUS_OK);
        ctx->page.intake.rowPhase = phase;
        ctx->page.intake.dotCount = 0;
        ASSERT_EQ(WriteBand(&band.bitmap), STATUS_OK);

        int32_t dots = 0;
        for (int32_t r = 0; r < rows; ++r) {
          const size_t at = static_cast<size_t>(r) * stride;
          for (size_t j = 0; j < stride; ++j) {
            const int32_t pixels = width - static_cast<int32_t>(j) * 8;
            // The row's pixels in this byte, most significant bit leftmost.
            const uint8_t inside = static_cast<uint8_t>(pixels >= 8   ? 0xFF
                                                        : pixels <= 0 ? 0x00
                                                                      : 0xFF << (8 - pixels));
            if (j >= rowBytes) {
              ASSERT_EQ(band.rows[at + j], before[at + j]) << "padding, row " << r << " byte " << j;
              ASSERT_EQ(black.rows[at + j], 0xFF) << "padding, row " << r << " byte " << j;
              continue;
            }
            ASSERT_EQ(black.rows[at + j] & ~inside, 0) << "row " << r << " byte " << j;
            const uint8_t kept = tonerSave != 0 ? black.rows[at + j] : inside;
            ASSERT_EQ(band.rows[at + j], before[at + j] & kept) << "row " << r << " byte " << j;
          }
          dots += CountDots(band.rows.data() + at, rowBytes);
        }
        ASSERT_EQ(ctx->page.intake.dotCount, dots);
      }
    }
    QelDeinitialize(ctx);
    ctx = nullptr;
  }
}

}  // namespace
}  // namespace qeltest
