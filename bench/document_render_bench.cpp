// Rendering the benchmark's documents through their PageSource alone, as the page loop asks for
// them: every page of the document in bands of 256 rows, at 600 x 600 and 1200 x 600 dpi, one
// thread. Pages a second are the items per second; the time is per document.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "documents.h"

namespace {

constexpr int32_t BandRows = 256;

void RenderDocument(benchmark::State &state, const char *name) {
  const auto document = qelinputs::OpenDocument(std::string(QEL_BENCH_DOCUMENTS) + "/" + name);
  const auto dpiX = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> band;
  for (auto _ : state) {
    for (int page = 0; page < document->PageCount(); ++page) {
      const auto layout = qelbase::RasterLayout::For(document->PageSize(page), dpiX, 600);
      const size_t stride = size_t(layout.width) * 4;
      band.resize(stride * BandRows);
      for (int32_t top = 0; top < layout.height; top += BandRows) {
        document->RenderRows(page, layout, top, std::min(BandRows, layout.height - top),
                             band.data(), stride);
      }
    }
    benchmark::DoNotOptimize(band.data());
  }
  state.SetItemsProcessed(state.iterations() * document->PageCount());
}

void BM_RenderManual(benchmark::State &state) { RenderDocument(state, "manual.pdf"); }
void BM_RenderPhotos(benchmark::State &state) { RenderDocument(state, "photos.pdf"); }

BENCHMARK(BM_RenderManual)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPhotos)->Arg(600)->Arg(1200)->Unit(benchmark::kMillisecond);

}  // namespace
