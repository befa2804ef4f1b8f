// Colour conversion (ConvertBitmap's work) on page-wide bands: each conversion path, in place in
// the caller's memory, on varied pixels, on rows of text and on a photograph.
// The band is 4960 pixels (8.27 inches at 600 dpi) by 64 rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "config/config.h"
#include "raster/raster.h"

namespace {

constexpr int32_t BandWidth = 4960;
constexpr int32_t BandRows = 64;

struct Band {
  std::vector<uint8_t> bytes;
  HostBitmap bitmap{};
  Band(uint32_t format, uint8_t bitsPerPixel) {
    const uint32_t stride = ((static_cast<uint32_t>(BandWidth) * bitsPerPixel / 8) + 3) & ~3u;
    bytes.resize(static_cast<size_t>(stride) * BandRows);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    bitmap.format = format;
    bitmap.width = BandWidth;
    bitmap.height = BandRows;
    bitmap.bitsPerPixel = bitsPerPixel;
    bitmap.stride = stride;
    bitmap.data = bytes.data();
  }
};

// Sets the source pixel at x, y (its srcBits / 8 bytes); without one, every byte differs.
using PixelFill = void (*)(int32_t x, int32_t y, uint8_t *pixel);

void RunConversion(benchmark::State &state, uint32_t srcFormat, uint8_t srcBits,
                   uint32_t dstFormat, uint8_t dstBits, uint32_t flags, PixelFill fill = nullptr) {
  auto tones = std::make_unique<ToneCurves>();
  BuildToneCurveSet(&tones->toneBase, 0, 0);
  BuildToneCurveSet(&tones->toneDark, 0, -25);
  Band src(srcFormat, srcBits);
  Band dst(dstFormat, dstBits);
  for (int32_t y = 0; fill != nullptr && y < BandRows; ++y) {
    for (int32_t x = 0; x < BandWidth; ++x) {
      fill(x, y, src.bytes.data() + static_cast<size_t>(y) * src.bitmap.stride +
                     static_cast<size_t>(srcBits / 8) * static_cast<size_t>(x));
    }
  }
  for (auto _ : state) {
    ConvertColourBitmap(tones.get(), /*cmm=*/0, flags, &src.bitmap, &dst.bitmap);
    benchmark::DoNotOptimize(dst.bytes.data());
    benchmark::ClobberMemory();
  }
  const int64_t pixels = static_cast<int64_t>(BandWidth) * BandRows;
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * pixels * srcBits / 8);
}

void BM_GrayFromBgr24(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_BGR24, 24, PXR_FORMAT_GRAY8_HI, 8, 0);
}
void BM_GrayFromRgb32(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_GRAY8_HI, 8, 0);
}
void BM_Gray16FromBgr24Dark(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_BGR24, 24, 0x7000, 16, QEL_OBJECT_DARK);
}
void BM_CmykFromBgr24(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_BGR24, 24, PXR_FORMAT_COLOR_CMYK32, 32, 0);
}
void BM_RowCopyRgb32(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_COLOR_CMYK32, 32, 0);
}

// Rows of text in 32-bit RGB as the renderer hands them over: every row has ink, about 7 % of
// its pixels black in strokes of four, the rest white paper.
void BM_GrayFromRgb32Text(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_GRAY8_HI, 8, 0,
                [](int32_t x, int32_t y, uint8_t *pixel) {
                  const bool ink = ((x / 4) * 13 + (y / 3) * 7) % 41 < 3;
                  pixel[0] = pixel[1] = pixel[2] = ink ? 0 : 255;
                  pixel[3] = 0;
                });
}

// A photograph of a quarter of the page's resolution scaled up to it, as the renderer hands it
// over: each colour fills a block of 4 x 4 pixels, neighbouring blocks differ.
void BM_GrayFromRgb32Photo(benchmark::State &state) {
  RunConversion(state, PXR_FORMAT_COLOR_RGB32, 32, PXR_FORMAT_GRAY8_HI, 8, 0,
                [](int32_t x, int32_t y, uint8_t *pixel) {
                  const auto bx = static_cast<uint32_t>(x / 4);
                  const auto by = static_cast<uint32_t>(y / 4);
                  pixel[0] = static_cast<uint8_t>(bx * 3 + by * 5);
                  pixel[1] = static_cast<uint8_t>(bx * 7 + by);
                  pixel[2] = static_cast<uint8_t>(bx + by * 11);
                  pixel[3] = 0;
                });
}

BENCHMARK(BM_GrayFromBgr24);
BENCHMARK(BM_GrayFromRgb32);
BENCHMARK(BM_Gray16FromBgr24Dark);
BENCHMARK(BM_CmykFromBgr24);
BENCHMARK(BM_RowCopyRgb32);
BENCHMARK(BM_GrayFromRgb32Text);
BENCHMARK(BM_GrayFromRgb32Photo);

}  // namespace
