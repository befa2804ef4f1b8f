// The document readers on any bytes, through OpenDocumentBytes as qelprint reads a file: each
// of the first pages laid out on Letter at a low resolution, and a few of its rows rendered
// from the top and the middle.
#include <cstdint>
#include <vector>

#include "documents.h"
#include "host_error.h"

namespace {
constexpr int32_t Dpi = 36;  // Letter is 306 x 396 dots
constexpr int MaxPages = 3;
constexpr int32_t Rows = 8;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  try {
    std::unique_ptr<qelbase::PageSource> document =
        qelinputs::OpenDocumentBytes(std::vector<uint8_t>(data, data + size), "fuzz");
    const qelbase::RasterLayout layout =
        qelbase::RasterLayout::For(qelbase::DefaultImagePaper, Dpi, Dpi);
    const size_t stride = static_cast<size_t>(layout.width) * 4;
    std::vector<uint8_t> pixels(stride * Rows);
    for (int page = 0; page < document->PageCount() && page < MaxPages; ++page) {
      (void)document->PageSize(page);
      document->RenderRows(page, layout, 0, Rows, pixels.data(), stride);
      document->RenderRows(page, layout, layout.height / 2, Rows, pixels.data(), stride);
    }
  } catch (const qelbase::HostError &) {
  }
  return 0;
}
