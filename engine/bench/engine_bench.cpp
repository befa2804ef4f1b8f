// Throughput of the engine's hot services on a letter page at 600 dpi (5100 x 6600 dots): the
// T.85 encoder fed in bands of 128 rows, and halftoning a gray band of 128 rows (varied levels,
// and rows of text).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "qelrender/encoder_records.h"
#include "qelrender/host_bitmap.h"
#include "qelrender/host_services.h"
#include "qelrender/screen_records.h"

namespace {

constexpr int32_t Width = 5100;
constexpr int32_t Height = 6600;
constexpr int32_t BandRows = 128;
constexpr size_t RowBytes = (Width + 7) / 8;

// Hands out two buffers in turn (the encoder takes a buffer handed back unchanged as no room
// at all): only the encoder is measured.
struct TwoBuffers {
  std::vector<uint8_t> memory[2] = {std::vector<uint8_t>(65536), std::vector<uint8_t>(65536)};
  int next = 0;
};

void ReuseBuffer(void *arg, void **buffer, uint32_t *count) {
  auto *buffers = static_cast<TwoBuffers *>(arg);
  if (*buffer != nullptr && *count < 65536) return;
  *buffer = buffers->memory[buffers->next].data();
  *count = 65536;
  buffers->next ^= 1;
}

enum Content { White, Text, Random };

std::vector<uint8_t> MakePage(Content content) {
  std::vector<uint8_t> page(RowBytes * Height, 0);
  std::mt19937 random(1);
  if (content == Random) {
    for (uint8_t &byte : page) byte = static_cast<uint8_t>(random());
  } else if (content == Text) {
    // Lines of "text": 40 rows of short random strokes every 100 rows, margins white.
    for (int32_t y = 300; y + 40 < Height - 300; y += 100) {
      for (int32_t r = 0; r < 40; ++r) {
        for (size_t x = 40; x < RowBytes - 40; ++x) {
          page[(y + r) * RowBytes + x] = static_cast<uint8_t>(random() & random() & random());
        }
      }
    }
  }
  return page;
}

void BM_EncodePage(benchmark::State &state) {
  const std::vector<uint8_t> page = MakePage(static_cast<Content>(state.range(0)));
  TwoBuffers output;
  void *encoder = HostEncoderCreate(Width, 0, &ReuseBuffer, &output);
  EncoderSizeBlock block{};
  block.width = Width;
  block.height = Height;
  for (auto _ : state) {
    HostEncoderSetSize(encoder, &block, sizeof block);
    for (int32_t top = 0; top < Height; top += BandRows) {
      HostEncoderWrite(encoder, page.data() + top * RowBytes, std::min(BandRows, Height - top),
                       RowBytes);
    }
    HostEncoderFinish(encoder);
  }
  HostEncoderDestroy(encoder);
  state.SetItemsProcessed(state.iterations() * int64_t{Width} * Height);
}
BENCHMARK(BM_EncodePage)->Arg(White)->Arg(Text)->Arg(Random)->Unit(benchmark::kMillisecond);

// A band of BandRows rows across the page.
HostBitmap Band(uint32_t format, uint8_t bitsPerPixel, uint32_t stride, uint8_t *data) {
  return HostBand(format, bitsPerPixel, 0, Width, BandRows, stride, data);
}

// Halftones a band of gray levels made by level(index) over and over, each time one band
// further down the page.
template <typename Level>
void HalftoneBands(benchmark::State &state, Level level) {
  void *screen = HostScreenCreate();
  const ScreenSource builtIn{};
  HostScreenLoad(screen, &builtIn, nullptr, 1, nullptr);
  std::vector<uint8_t> gray(static_cast<size_t>(Width) * BandRows);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = level(i);
  std::vector<uint8_t> bits(RowBytes * BandRows);
  HostBitmap source = Band(0, 8, Width, gray.data());
  HostBitmap out = Band(0x6000, 1, static_cast<uint32_t>(RowBytes), bits.data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(HostScreenApply(screen, nullptr, &source, &out));
    source.top += BandRows;
  }
  HostScreenDestroy(screen);
  state.SetItemsProcessed(state.iterations() * int64_t{Width} * BandRows);
}

// Every pixel a different level: the per-pixel work.
void BM_HalftoneBand(benchmark::State &state) {
  HalftoneBands(state, [](size_t i) { return static_cast<uint8_t>(i * 7); });
}
BENCHMARK(BM_HalftoneBand);

// Rows of text: every row has ink, about 7 % of its pixels in strokes of four, the rest ink 0.
void BM_HalftoneTextBand(benchmark::State &state) {
  HalftoneBands(state, [](size_t i) {
    const size_t x = i % Width;
    const size_t y = i / Width;
    return static_cast<uint8_t>(((x / 4) * 13 + (y / 3) * 7) % 41 < 3 ? 255 : 0);
  });
}
BENCHMARK(BM_HalftoneTextBand);

}  // namespace
