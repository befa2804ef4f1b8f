// Colour conversion (ConvertBitmap's work) on page-wide bands: each conversion path, in place in
// the caller's memory.
// The band is 4960 pixels (8.27 inches at 600 dpi) by 64 rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "config/qel_constants.h"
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

void RunConversion(benchmark::State &state, uint32_t srcFormat, uint8_t srcBits,
                   uint32_t dstFormat, uint8_t dstBits, uint32_t flags) {
  auto tones = std::make_unique<ToneCurves>();
  BuildToneCurveSet(&tones->toneBase, 0, 0);
  BuildToneCurveSet(&tones->toneDark, 0, -25);
  Band src(srcFormat, srcBits);
  Band dst(dstFormat, dstBits);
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

BENCHMARK(BM_GrayFromBgr24);
BENCHMARK(BM_GrayFromRgb32);
BENCHMARK(BM_Gray16FromBgr24Dark);
BENCHMARK(BM_CmykFromBgr24);
BENCHMARK(BM_RowCopyRgb32);

}  // namespace
