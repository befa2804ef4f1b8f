// The CUPS raster reader on any bytes, as rastertoqel reads the print server's raster: every
// page header mapped and every row spooled, then the first and the last rows of each of the
// first pages placed on the sheet at the page's own resolution.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "host_error.h"
#include "raster_document.h"
#include "raster_page.h"

namespace {
constexpr int MaxPages = 3;
constexpr int32_t Rows = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = memfd_create("qel-raster-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  lseek(fd, 0, SEEK_SET);
  try {
    qelcups::RasterDocument document(fd, "fuzz", 1, [] { return false; });
    for (int page = 0; page < document.PageCount() && page < MaxPages; ++page) {
      const qelcups::PageSetup &setup = document.Page(page);
      const qelhost::RasterLayout layout =
          qelhost::RasterLayout::For(document.PageSize(page), setup.dpi[0], setup.dpi[1]);
      const size_t stride = static_cast<size_t>(layout.width) * qelcups::kSheetBytesPerPixel;
      std::vector<uint8_t> pixels(stride * Rows);
      document.RenderRows(page, layout, 0, Rows, pixels.data(), stride);
      if (layout.height > Rows) {
        document.RenderRows(page, layout, layout.height - Rows, Rows, pixels.data(), stride);
      }
    }
  } catch (const qelhost::HostError &) {
  }
  close(fd);
  return 0;
}
