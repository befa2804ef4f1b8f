// The output writer and the encoder chains: short PJL lines, image chunks, and a whole page
// from its header to its end with a compressed image of a given size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_host.h"
#include "entry/handlers.h"
#include "stream/stream.h"

namespace {

void BM_OutputPrintfLine(benchmark::State &state) {
  qelbench::BenchJob job;
  int64_t bytes = 0;
  int32_t n = 0;
  for (auto _ : state) {
    OutputPrintf(job.ctx, "@PJL SET IMAGELEN=%d\r\n", 65536 + (n++ & 1023));
    bytes += 28;
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_OutputPrintfLine);

// A short line in front of every chunk, so that each chunk first tops up the staging buffer.
void BM_OutputWriteChunk(benchmark::State &state) {
  qelbench::BenchJob job;
  const auto size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> chunk(size, 0x5A);
  for (auto _ : state) {
    OutputWrite(job.ctx, "@PJL SET IMAGELEN=65536\r\n", 25);
    OutputWrite(job.ctx, chunk.data(), size);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (size + 25));
}
BENCHMARK(BM_OutputWriteChunk)->Arg(100)->Arg(2048)->Arg(65556);

// A Letter page at 600 dpi: header, 52 bands of 128 rows, an image of the given size gathered in
// chunks and written out, the page end.
void BM_WholePage(benchmark::State &state) {
  qelbench::BenchJob job;
  qelbench::Host().bytesPerImage = static_cast<uint32_t>(state.range(0));
  const int32_t dpi[2] = {600, 600};
  const int32_t paper[2] = {8500, 11000};
  const int32_t rect[4] = {0, 0, 5100, 6600};
  constexpr uint32_t Stride = 640;
  std::vector<uint8_t> rows(static_cast<size_t>(Stride) * 128, 0x18);
  HostBitmap band{};
  band.format = 0x6000;
  band.hasData = 1;
  band.dataWidth = 5100;
  band.dataRows = 128;
  band.stride = Stride;
  band.data = rows.data();
  StartJob(job.ctx);
  StartDoc(job.ctx, nullptr, 0, 0, 0, 0, nullptr);
  for (auto _ : state) {
    StartPage(job.ctx, dpi, paper, 257, "Plain", 0, 1);
    SetImageArea(job.ctx, 0, rect);
    for (int b = 0; b < 52; ++b) WriteBand(job.ctx, &band);
    EndPageImage(job.ctx);
    EndPage(job.ctx);
  }
  EndDoc(job.ctx);
  EndJob(job.ctx);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 52 * 128 * Stride);
  state.counters["image_MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)) / 1e6,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholePage)->Arg(0)->Arg(300000)->Arg(4000000);

}  // namespace
