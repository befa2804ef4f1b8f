// The raster reader on any bytes, under both hosts' policies (the CUPS filter's and the printer
// application's): every page header checked and every row spooled, then the first and the last
// rows of each of the first pages placed on the sheet at the page's own resolution and, for the
// printer application, at another.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "host_error.h"
#include "raster_spool.h"

namespace {
constexpr int MaxPages = 3;
constexpr int32_t Rows = 4;

void Render(qelraster::RasterSpool &spool, int page, int32_t dpiX, int32_t dpiY) {
  const qelbase::RasterLayout layout = qelbase::RasterLayout::For(spool.PageSize(page), dpiX, dpiY);
  const size_t stride = static_cast<size_t>(layout.width) * 4;
  std::vector<uint8_t> pixels(stride * Rows);
  spool.RenderRows(page, layout, 0, Rows, pixels.data(), stride);
  if (layout.height > Rows) {
    spool.RenderRows(page, layout, layout.height - Rows, Rows, pixels.data(), stride);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qelraster::RasterPolicy server;
  server.atImageableArea = true;
  server.headerMedia = true;
  qelraster::RasterPolicy client;
  client.scaled = true;
  for (const qelraster::RasterPolicy &policy : {server, client}) {
    const int fd = memfd_create("qel-raster-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    lseek(fd, 0, SEEK_SET);
    try {
      const char *tmp = std::getenv("TMPDIR");
      qelraster::RasterSpool spool(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "fuzz", policy);
      spool.ReadStream(fd, {});
      for (int page = 0; page < spool.PageCount() && page < MaxPages; ++page) {
        const qelraster::RasterPage &format = spool.Page(page);
        Render(spool, page, format.dpiX, format.dpiY);
        if (policy.scaled) Render(spool, page, 1200, 600);
      }
    } catch (const qelbase::HostError &) {
    }
    close(fd);
  }
  return 0;
}
