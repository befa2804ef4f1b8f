// Colour conversion through the handler table: gray levels of single pixels, the choice of
// conversion by formats and bCmm, and the walk over rows and strides.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "config/config.h"
#include "job_fixture.h"
#include "raster/raster.h"

namespace {

using qeltest::JobFixture;

// A bitmap that owns its rows; bytes between rows hold a guard value that must survive.
struct Bitmap {
  std::vector<uint8_t> bytes;
  HostBitmap bitmap{};
  Bitmap(uint32_t format, int32_t width, int32_t height, uint8_t bitsPerPixel, uint32_t stride,
         uint8_t fill = 0xEE) {
    bytes.assign(static_cast<size_t>(stride) * static_cast<size_t>(height > 0 ? height : 1), fill);
    bitmap.format = format;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bitsPerPixel;
    bitmap.stride = stride;
    bitmap.data = bytes.data();
  }
  uint8_t *Row(int32_t r) { return bytes.data() + static_cast<size_t>(r) * bitmap.stride; }
};

// Pixels are written blue, green, red, as the host stores them.
void PutPixel(uint8_t *at, uint8_t red, uint8_t green, uint8_t blue) {
  at[0] = blue;
  at[1] = green;
  at[2] = red;
}

class ColourConversion : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
  }
  // The curves a start of document builds from these settings.
  void BuildCurves(int16_t contrast = 0, int16_t brightness = 0) {
    BuildToneCurveSet(&ctx->tones.toneBase, contrast, brightness);
    BuildToneCurveSet(&ctx->tones.toneDark, contrast,
                      static_cast<int16_t>(brightness - 25 > -50 ? brightness - 25 : -50));
  }
  uint8_t Gray(uint8_t red, uint8_t green, uint8_t blue, uint8_t flags = 0,
               uint32_t format = PXR_FORMAT_GRAY8_HI) {
    const uint8_t pixel[3] = {blue, green, red};
    uint8_t out = 0x5A;
    EXPECT_EQ(ConvertPixel(format, flags, pixel, &out), STATUS_OK);
    return out;
  }
};

TEST_F(ColourConversion, PixelsToInkLevels) {
  BuildCurves();
  struct Case {
    std::string name;
    uint8_t red, green, blue, flags;
    uint8_t expected;
  };
  const Case cases[] = {
      {"white", 255, 255, 255, 0, 0},
      {"black", 0, 0, 0, 0, 255},
      {"mid-gray", 128, 128, 128, 0, 127},
      {"red", 255, 0, 0, 0, 182},
      {"green", 0, 255, 0, 0, 101},
      {"blue", 0, 0, 255, 0, 229},
      {"mid-gray, darker set", 128, 128, 128, QEL_OBJECT_DARK, 191},
      {"white, darker set", 255, 255, 255, QEL_OBJECT_DARK, 0},
      {"black, darker set", 0, 0, 0, QEL_OBJECT_DARK, 255},
      {"other bits keep the base set", 128, 128, 128, 0xEF, 127},
  };
  for (const Case &test : cases) {
    EXPECT_EQ(Gray(test.red, test.green, test.blue, test.flags), test.expected) << test.name;
  }
}

TEST_F(ColourConversion, GrayPixelFollowsTheCurve) {
  BuildCurves(0, -50);
  for (int level = 1; level <= 253; ++level) {
    const auto v = static_cast<uint8_t>(level);
    ASSERT_EQ(Gray(v, v, v), 255) << "level " << level;
  }
  EXPECT_EQ(Gray(254, 254, 254), 250);
  EXPECT_EQ(Gray(255, 255, 255), 0);
  EXPECT_EQ(Gray(0, 0, 0), 255);
}

TEST_F(ColourConversion, PixelBeforeAnyDocumentIsFullInk) {
  EXPECT_EQ(Gray(255, 255, 255), 255);
  EXPECT_EQ(Gray(255, 255, 255, QEL_OBJECT_DARK), 255);
}

TEST_F(ColourConversion, PixelOutsideTheGrayFamilyWritesNothing) {
  BuildCurves();
  EXPECT_EQ(Gray(0, 0, 0, 0, PXR_FORMAT_COLOR_CMYK32), 0x5A);
  EXPECT_EQ(Gray(0, 0, 0, 0, 0xFFF00FFFu), 0x5A);
  EXPECT_EQ(Gray(0, 0, 0, 0, 0x80000), 255);  // any bit inside the gray mask counts
}

TEST_F(ColourConversion, ChoiceByFormatsAndColourManagement) {
  BuildCurves();
  // One pixel of blue 0x20, green 0x80, red 0xC0 in every source: gray
  // 255 - ((192 x 74 + 128 x 155 + 32 x 27) >> 8) = 119, CMYK 00 40 A0 3F, or a copy.
  const std::vector<uint8_t> gray = {119};
  const std::vector<uint8_t> cmyk = {0x00, 0x40, 0xA0, 0x3F};
  const std::vector<uint8_t> copied = {0x20, 0x80, 0xC0, 0x11};
  const std::vector<uint8_t> untouched = {0xEE, 0xEE, 0xEE, 0xEE};
  struct Case {
    std::string name;
    uint32_t srcFormat;
    uint8_t srcBits;
    uint32_t dstFormat;
    int32_t bCmm;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"gray from 24-bit", PXR_FORMAT_COLOR_BGR24, 24, PXR_FORMAT_GRAY8_HI, 1, gray},
      {"gray from 32-bit RGB, not copied", PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_GRAY8_HI, 1, gray},
      {"gray from another code", 0x40, 32, 0xb000, 0, gray},
      {"row copy of 32-bit RGB", PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_COLOR_CMYK32, 1, copied},
      {"row copy before CMYK", PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_COLOR_CMYK32, 0, copied},
      {"CMYK from 24-bit", PXR_FORMAT_COLOR_BGR24, 24, PXR_FORMAT_COLOR_CMYK32, 0, cmyk},
      {"CMYK from another code", 0x2, 32, 0, 0, cmyk},
      {"no rule with colour management", PXR_FORMAT_COLOR_BGR24, 24, PXR_FORMAT_COLOR_CMYK32, 1,
       untouched},
      {"no rule for a 4-byte source", 0x2, 32, 0x40, 7, untouched},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    ctx->config.bCmm = test.bCmm;
    Bitmap src(test.srcFormat, 1, 1, test.srcBits, 4, 0x11);
    PutPixel(src.Row(0), 0xC0, 0x80, 0x20);
    Bitmap dst(test.dstFormat, 1, 1, test.dstFormat == PXR_FORMAT_GRAY8_HI ? 8 : 32, 4);
    EXPECT_EQ(ConvertBitmap(0, &src.bitmap, &dst.bitmap), STATUS_OK);
    const std::vector<uint8_t> got(dst.bytes.begin(), dst.bytes.begin() + test.expected.size());
    EXPECT_EQ(got, test.expected);
  }
}

TEST_F(ColourConversion, GrayBitmapWalksRowsAndStrides) {
  BuildCurves();
  // 3 x 2 pixels of 3 bytes in rows of 12 bytes; 8-bit output in rows of 5 bytes.
  Bitmap src(PXR_FORMAT_COLOR_BGR24, 3, 2, 24, 12);
  const uint8_t levels[2][3] = {{255, 128, 0}, {0, 255, 128}};
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 3; ++x) PutPixel(src.Row(r) + 3 * x, levels[r][x], levels[r][x], levels[r][x]);
  }
  Bitmap dst(PXR_FORMAT_GRAY8_HI, 3, 2, 8, 5);
  ConvertBitmap(0, &src.bitmap, &dst.bitmap);
  const std::vector<uint8_t> expected = {0, 127, 255, 0xEE, 0xEE, 255, 0, 127, 0xEE, 0xEE};
  EXPECT_EQ(dst.bytes, expected);
}

TEST_F(ColourConversion, SourceRowsStartAStrideApartWhateverTheirDepthSays) {
  BuildCurves();
  // A 24-bit source whose bitsPerPixel claims 32: rows still start stride bytes apart, so the
  // second row is read where it is and nothing past the bitmap is touched.
  Bitmap src(PXR_FORMAT_COLOR_BGR24, 2, 2, 32, 6);
  PutPixel(src.Row(0), 255, 255, 255);
  PutPixel(src.Row(0) + 3, 255, 255, 255);
  PutPixel(src.Row(1), 0, 0, 0);
  PutPixel(src.Row(1) + 3, 128, 128, 128);
  Bitmap dst(PXR_FORMAT_GRAY8_HI, 2, 2, 8, 2);
  ConvertBitmap(0, &src.bitmap, &dst.bitmap);
  EXPECT_EQ(dst.bytes, (std::vector<uint8_t>{0, 0, 255, 127}));
}

TEST_F(ColourConversion, SixteenBitSamplesRepeatTheLevel) {
  BuildCurves();
  // 4-byte source pixels; any destination depth other than 8 gives little-endian words L x 257.
  Bitmap src(PXR_FORMAT_COLOR_RGB32, 2, 1, 32, 8);
  PutPixel(src.Row(0), 128, 128, 128);
  PutPixel(src.Row(0) + 4, 255, 0, 0);
  Bitmap dst(0x7000, 2, 1, 16, 6);
  ConvertBitmap(QEL_OBJECT_DARK, &src.bitmap, &dst.bitmap);
  const std::vector<uint8_t> expected = {0xBF, 0xBF, dst.bytes[2], dst.bytes[2], 0xEE, 0xEE};
  EXPECT_EQ(dst.bytes, expected);
  EXPECT_NE(dst.bytes[2], 0xEE);

  Bitmap dst4(0x8000, 2, 1, 4, 4);
  ConvertBitmap(QEL_OBJECT_DARK, &src.bitmap, &dst4.bitmap);
  EXPECT_EQ(dst4.bytes, (std::vector<uint8_t>{0xBF, 0xBF, dst.bytes[2], dst.bytes[2]}));
}

TEST_F(ColourConversion, WhiteRunsConvertLikeSinglePixels) {
  // Rows of 21 pixels, white but for the pixels listed, each off white in one channel only:
  // white runs that start at an odd pixel, end inside a group of eight, or reach the short
  // last group of the row, in 3- and 4-byte sources (the fourth byte never white) and 8- and
  // 16-bit output, under curves that map white to no ink and to some ink.
  constexpr int32_t Width = 21;
  struct Case {
    const char *name;
    std::vector<int> inked;
  };
  const Case cases[] = {
      {"all white", {}},
      {"run starts at pixel 1", {0}},
      {"run ends mid-group", {5, 6}},
      {"ink in the last short group", {19}},
      {"groups split by single pixels", {3, 11, 16}},
      {"last pixel only", {20}},
  };
  for (const int16_t brightness : {int16_t{0}, int16_t{-50}}) {
    BuildCurves(0, brightness);
    for (const Case &c : cases) {
      for (const uint32_t step : {3u, 4u}) {
        const uint32_t format = step == 3 ? PXR_FORMAT_COLOR_BGR24 : PXR_FORMAT_COLOR_RGB32;
        Bitmap src(format, Width, 1, static_cast<uint8_t>(8 * step), Width * step + 5, 0x00);
        std::vector<uint8_t> expected8;
        for (int x = 0; x < Width; ++x) {
          uint8_t rgb[3] = {255, 255, 255};
          for (const int inked : c.inked) {
            if (inked == x) rgb[x % 3] = 254;
          }
          PutPixel(src.Row(0) + step * static_cast<uint32_t>(x), rgb[0], rgb[1], rgb[2]);
          expected8.push_back(Gray(rgb[0], rgb[1], rgb[2]));
        }
        for (const uint8_t bits : {uint8_t{8}, uint8_t{16}}) {
          SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step) + ", " +
                       std::to_string(bits) + "-bit, brightness " + std::to_string(brightness));
          const uint32_t outStep = bits / 8u;
          Bitmap dst(PXR_FORMAT_GRAY8_HI, Width, 1, bits, Width * outStep + 3);
          ConvertBitmap(0, &src.bitmap, &dst.bitmap);
          std::vector<uint8_t> expected;
          for (const uint8_t level : expected8) expected.insert(expected.end(), outStep, level);
          expected.insert(expected.end(), 3, 0xEE);
          EXPECT_EQ(dst.bytes, expected);
        }
      }
    }
  }
}

TEST_F(ColourConversion, PixelsLikeTheirNeighbourConvertLikeSinglePixels) {
  // A pixel of the colour of the one before takes its level: runs of one colour across the
  // edge of a group of sixteen, neighbours that differ in one channel only, a colour met again
  // after white, and the short last group of a row of 45, with the fourth byte of 32-bit
  // pixels changing under a run.
  constexpr int32_t Width = 45;
  struct Colour {
    uint8_t red, green, blue;
  };
  const Colour white{255, 255, 255};
  const Colour mid{128, 64, 200};
  std::vector<Colour> row(Width, white);
  for (int x = 10; x < 20; ++x) row[x] = mid;
  row[20] = {128, 64, 10};
  row[21] = {128, 200, 10};
  row[22] = {10, 200, 10};
  row[23] = mid;
  for (int x = 40; x < Width; ++x) row[x] = mid;
  row[43] = {0, 0, 0};
  for (const int16_t brightness : {int16_t{0}, int16_t{-50}}) {
    BuildCurves(0, brightness);
    for (const uint32_t step : {3u, 4u}) {
      SCOPED_TRACE("step " + std::to_string(step) + ", brightness " + std::to_string(brightness));
      const uint32_t format = step == 3 ? PXR_FORMAT_COLOR_BGR24 : PXR_FORMAT_COLOR_RGB32;
      Bitmap src(format, Width, 1, static_cast<uint8_t>(8 * step), Width * step, 0x00);
      std::vector<uint8_t> expected;
      for (int x = 0; x < Width; ++x) {
        uint8_t *at = src.Row(0) + step * static_cast<uint32_t>(x);
        PutPixel(at, row[x].red, row[x].green, row[x].blue);
        if (step == 4) at[3] = static_cast<uint8_t>(x * 37);
        expected.push_back(Gray(row[x].red, row[x].green, row[x].blue));
      }
      expected.push_back(0xEE);
      Bitmap dst(PXR_FORMAT_GRAY8_HI, Width, 1, 8, Width + 1);
      ConvertBitmap(0, &src.bitmap, &dst.bitmap);
      EXPECT_EQ(dst.bytes, expected);
    }
  }
}

TEST_F(ColourConversion, BlackAndWhiteGroupsConvertLikeSinglePixels) {
  // Rows of 50 pixels, white but for the black ones listed: groups of only black and white,
  // a black pixel first or last in a group, groups that end black before a black or white one,
  // a group with one gray pixel among black, and the short last group. Into a second bitmap
  // and onto the source itself, under curves that give white and black other levels.
  constexpr int32_t Width = 50;
  struct Case {
    const char *name;
    std::vector<int> black;
    int gray;  // a pixel of mid gray, or -1
  };
  const Case cases[] = {
      {"stroke across a group edge", {13, 14, 15, 16, 17}, -1},
      {"first and last pixel of groups", {0, 15, 16, 31, 32, 47}, -1},
      {"every other pixel", {0, 2, 4, 6, 8, 10, 12, 14, 17, 19, 21, 23, 25, 27, 29, 31}, -1},
      {"group ends black before black and gray", {30, 31, 32, 33, 40}, 35},
      {"gray among black", {1, 2, 3, 5}, 4},
      {"group ends black before the short last group", {47, 48, 49}, -1},
  };
  struct Curves {
    int16_t contrast, brightness;
  };
  for (const Curves curves : {Curves{0, 0}, Curves{50, 50}, Curves{-50, -50}}) {
    BuildCurves(curves.contrast, curves.brightness);
    for (const Case &c : cases) {
      std::vector<int> levels(Width, 255);
      for (const int x : c.black) levels[x] = 0;
      if (c.gray >= 0) levels[c.gray] = 128;
      std::vector<uint8_t> expected8;
      for (const int level : levels) {
        const auto v = static_cast<uint8_t>(level);
        expected8.push_back(Gray(v, v, v));
      }
      for (const uint32_t step : {3u, 4u}) {
        for (const uint8_t bits : {uint8_t{8}, uint8_t{16}}) {
          for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step) + ", " +
                         std::to_string(bits) + "-bit, contrast " +
                         std::to_string(curves.contrast) + (inPlace ? ", in place" : ""));
            const uint32_t format = step == 3 ? PXR_FORMAT_COLOR_BGR24 : PXR_FORMAT_COLOR_RGB32;
            Bitmap src(format, Width, 1, static_cast<uint8_t>(8 * step), Width * step, 0x00);
            for (int x = 0; x < Width; ++x) {
              const auto v = static_cast<uint8_t>(levels[x]);
              PutPixel(src.Row(0) + step * static_cast<uint32_t>(x), v, v, v);
            }
            const uint32_t outStep = bits / 8u;
            std::vector<uint8_t> expected;
            for (const uint8_t level : expected8) expected.insert(expected.end(), outStep, level);
            Bitmap dst(PXR_FORMAT_GRAY8_HI, Width, 1, bits, Width * outStep + 3);
            HostBitmap out = dst.bitmap;
            if (inPlace) {
              out.data = src.bytes.data();
              out.stride = src.bitmap.stride;
            }
            ConvertBitmap(0, &src.bitmap, &out);
            const std::vector<uint8_t> &bytes = inPlace ? src.bytes : dst.bytes;
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected.size()),
                      expected);
            if (!inPlace) {
              EXPECT_EQ(dst.bytes.back(), 0xEE) << "wrote past the row";
            }
          }
        }
      }
    }
  }
}

TEST_F(ColourConversion, CmykBitmapWalksRowsAndStrides) {
  ctx->config.bCmm = 0;
  Bitmap src(PXR_FORMAT_COLOR_BGR24, 2, 2, 24, 8);
  PutPixel(src.Row(0), 0xC0, 0x80, 0x20);
  PutPixel(src.Row(0) + 3, 255, 255, 255);
  PutPixel(src.Row(1), 0, 0, 0);
  PutPixel(src.Row(1) + 3, 0x10, 0xF0, 0x80);
  Bitmap dst(PXR_FORMAT_COLOR_CMYK32, 2, 2, 32, 10);
  ConvertBitmap(0, &src.bitmap, &dst.bitmap);
  const std::vector<uint8_t> expected = {
      0x00, 0x40, 0xA0, 0x3F, 0, 0, 0, 0, 0xEE, 0xEE,  // row 0, then the stride's gap
      0, 0, 0, 0xFF, 0xE0, 0x00, 0x70, 0x0F, 0xEE, 0xEE};
  EXPECT_EQ(dst.bytes, expected);
}

TEST_F(ColourConversion, RowCopyUsesEachStride) {
  Bitmap src(PXR_FORMAT_COLOR_RGB32, 2, 2, 32, 12);
  for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i);
  Bitmap dst(PXR_FORMAT_COLOR_RGB32, 2, 2, 32, 9);
  ConvertBitmap(0, &src.bitmap, &dst.bitmap);
  const std::vector<uint8_t> expected = {0, 1, 2, 3, 4, 5, 6, 7, 0xEE,
                                         12, 13, 14, 15, 16, 17, 18, 19, 0xEE};
  EXPECT_EQ(dst.bytes, expected);
}

TEST_F(ColourConversion, EmptyBitmapsConvertNothing) {
  BuildCurves();
  ctx->config.bCmm = 0;
  struct Case {
    std::string name;
    int32_t width, height;
    bool nullData;
  };
  const Case cases[] = {
      {"height 0", 2, 0, false},  {"negative height", 2, -3, false},
      {"width 0", 0, 2, false},   {"negative width", -2, 2, false},
      {"no raster", 2, 2, true},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    for (uint32_t dstFormat : {uint32_t{PXR_FORMAT_GRAY8_HI}, uint32_t{PXR_FORMAT_COLOR_CMYK32}}) {
      for (uint32_t srcFormat : {uint32_t{PXR_FORMAT_COLOR_BGR24}, uint32_t{PXR_FORMAT_COLOR_RGB32}}) {
        Bitmap src(srcFormat, test.width, test.height, 32, 8, 0);
        Bitmap dst(dstFormat, test.width, test.height, 8, 8);
        if (test.nullData) src.bitmap.data = nullptr;
        EXPECT_EQ(ConvertBitmap(0, &src.bitmap, &dst.bitmap), STATUS_OK);
        EXPECT_EQ(dst.bytes, std::vector<uint8_t>(dst.bytes.size(), 0xEE));
      }
    }
  }
}

TEST_F(ColourConversion, BitmapConvertsOntoItself) {
  BuildCurves();
  // The host may hand the same memory as source and destination; each sample lands at or
  // before the pixel it came from.
  Bitmap both(PXR_FORMAT_COLOR_RGB32, 3, 1, 32, 12);
  PutPixel(both.Row(0), 255, 255, 255);
  PutPixel(both.Row(0) + 4, 128, 128, 128);
  PutPixel(both.Row(0) + 8, 0, 0, 0);
  HostBitmap dst = both.bitmap;
  dst.format = PXR_FORMAT_GRAY8_HI;
  dst.bitsPerPixel = 16;
  ConvertBitmap(0, &both.bitmap, &dst);
  EXPECT_EQ(std::vector<uint8_t>(both.bytes.begin(), both.bytes.begin() + 6),
            (std::vector<uint8_t>{0, 0, 127, 127, 255, 255}));
}

}  // namespace
