// Band intake over Letter-width bands at 600 dpi: the module's word-at-a-time intake, with toner
// save off and on, against the same rule applied one byte at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench_host.h"
#include "entry/handlers.h"

namespace {

// Measures the module's WriteBand and a plain byte loop on bands filled from the same seed, so
// that their rates can be compared. Each runs with toner save off and on, and both report through
// SetRates. WriteBand needs a job, a document and a page opened first, which stays outside the
// timed loop.
constexpr int32_t BandWidth = 5100;  // Letter at 600 dpi
constexpr int32_t BandRows = 128;
// Rows are padded to whole 32-bit words: (5100 + 31) / 32 = 160 words, so 640 bytes, of which 638
// hold pixels.
constexpr uint32_t BandStride = ((BandWidth + 31) / 32) * 4;

struct BandData {
  std::vector<uint8_t> rows;
  HostBitmap bitmap{};
  explicit BandData(uint32_t seed) : rows(static_cast<size_t>(BandStride) * BandRows) {
    std::mt19937 random(seed);
    for (uint8_t &b : rows) b = static_cast<uint8_t>(random());
    // The bitmap is given the address of rows' memory, so rows must not be resized afterwards.
    bitmap = HostBand(PXR_FORMAT_GRAY1, 1, 0, BandWidth, BandRows, BandStride, rows.data());
  }
};

void SetRates(benchmark::State &state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BandRows * BandStride);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BandRows);
}

void BM_WriteBand(benchmark::State &state) {
  qelbench::BenchJob job;
  job.ctx->config.bTonerSave = static_cast<int32_t>(state.range(0));
  const int32_t dpi[2] = {600, 600};
  const int32_t paper[2] = {8500, 11000};
  StartDoc(job.ctx, nullptr, 0, 0, 0, 0, nullptr);
  StartPage(job.ctx, dpi, paper, 257, "Plain", 0, 1);
  BandData band(1);
  for (auto _ : state) {
    WriteBand(job.ctx, &band.bitmap);
    benchmark::DoNotOptimize(job.ctx->page.intake.dotCount);
  }
  SetRates(state);
  EndPage(job.ctx);
  EndJob(job.ctx);
}
BENCHMARK(BM_WriteBand)->ArgName("tonersave")->Arg(0)->Arg(1);

// The rule as written for one byte: mask byte j with mask byte j & 3, look its count up.
void BM_ByteAtATimeRule(benchmark::State &state) {
  const bool tonerSave = state.range(0) != 0;
  static const uint8_t mask[4] = {0xF1, 0xF0, 0xF1, 0xF0};
  static const uint8_t trailing[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
  int32_t bitCount[256];
  for (int v = 0; v < 256; ++v) bitCount[v] = __builtin_popcount(static_cast<unsigned>(v));
  BandData band(1);
  int32_t dots = 0;
  for (auto _ : state) {
    for (int32_t r = 0; r < BandRows; ++r) {
      uint8_t *row = band.rows.data() + static_cast<size_t>(r) * BandStride;
      const int32_t n = BandWidth >> 3;
      for (int32_t j = 0; j < n; ++j) {
        // The masked byte is stored back; later iterations mask it again, which changes neither
        // the byte nor its count.
        if (tonerSave) row[j] = static_cast<uint8_t>(row[j] & mask[j & 3]);
        dots += bitCount[row[j]];
      }
      if (tonerSave) row[n] = static_cast<uint8_t>(row[n] & mask[n & 3]);
      // 5100 & 7 = 4 selects 0xF0: byte 637 holds the last four pixels, and its low four bits must
      // not be counted.
      row[n] = static_cast<uint8_t>(row[n] & trailing[BandWidth & 7]);
      dots += bitCount[row[n]];
    }
    benchmark::DoNotOptimize(dots);
    benchmark::ClobberMemory();
  }
  SetRates(state);
}
BENCHMARK(BM_ByteAtATimeRule)->ArgName("tonersave")->Arg(0)->Arg(1);

}  // namespace
