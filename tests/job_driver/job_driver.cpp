// qel_job_driver: a host in miniature, built for POSIX and for Windows alike, so that one job can
// be run through both builds of the module and their streams compared.
//
//   qel_job_driver MODULE OUTPUT [INITSTRING]
//
// Loads MODULE the way a host does (varnel::SharedLibrary: dlopen, or LoadLibrary), runs a
// two-page Letter job at 600 dpi through its handler table with varnel's services, and writes
// the job stream to OUTPUT.
// Page 1 carries 1-bit line art; page 2 a gray ramp halftoned by the module's photo screen. Every
// handler's status is printed, one "Name status" line each (one for all bands of a page), so that
// runs can be compared too.
// Exit status: 0 when the job ran, 1 when the module or an entry point could not be loaded,
// 2 on wrong usage.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "qelrender/qelrender.h"
#include "varnel/varnel.h"

namespace {

constexpr int32_t Dpi = 600;
constexpr int32_t Paper[2] = {8500, 11000};  // Letter, thousandths of an inch
constexpr int32_t Width = 5100;              // dots at 600 dpi
constexpr int32_t Height = 6600;
constexpr int32_t BandRows = 120;  // 55 bands a page
constexpr uint32_t Stride = (Width + 31) / 32 * 4;

class Job {
 public:
  Job(void **table, JobContext *context) : table_(table), context_(context) {}

  template <typename Fn, typename... Args>
  int32_t Call(const char *name, uint32_t slot, Args... args) {
    const int32_t status = reinterpret_cast<Fn>(table_[slot])(context_, args...);
    std::printf("%s %d\n", name, status);
    return status;
  }

  // One page: header, image area, the bands, image end, page end.
  void Page(const std::vector<HostBitmap *> &bands) {
    const int32_t dpi[2] = {Dpi, Dpi};
    Call<QelStartPageFn>("StartPage", SLOT_START_PAGE, dpi, Paper, static_cast<int16_t>(7), "Plain", 0,
         static_cast<int32_t>(1));
    const int32_t rect[4] = {0, 0, Width, Height};
    Call<QelSetImageAreaFn>("SetImageArea", SLOT_SET_IMAGE_AREA, static_cast<int32_t>(0), rect);
    // One line for all bands of the page: the first failing status, or 0.
    int32_t bandStatus = 0;
    for (HostBitmap *band : bands) {
      const int32_t result = reinterpret_cast<QelWriteBandFn>(table_[SLOT_WRITE_BAND])(context_, band);
      if (result != 0 && bandStatus == 0) bandStatus = result;
    }
    std::printf("WriteBand %d\n", bandStatus);
    Call<QelEndPageImageFn>("EndPageImage", SLOT_END_PAGE_IMAGE);
    Call<QelEndPageFn>("EndPage", SLOT_END_PAGE);
  }

 private:
  void **table_;
  JobContext *context_;
};

struct Raster {
  std::vector<uint8_t> bytes;
  HostBitmap bitmap{};
};

// A band of 1-bit raster (set bit black, most significant bit leftmost) or of 8-bit ink levels.
std::unique_ptr<Raster> MakeBand(int32_t top, uint32_t format, uint8_t bits, uint32_t stride) {
  auto band = std::make_unique<Raster>();
  band->bytes.assign(static_cast<size_t>(stride) * BandRows, 0);
  band->bitmap = HostBand(format, bits, top, Width, BandRows, stride, band->bytes.data());
  return band;
}

// Page 1: a frame, diagonal strokes and a block of "text" dashes, the same on every platform.
void DrawLineArt(Raster &band, int32_t top) {
  for (int32_t row = 0; row < BandRows; ++row) {
    const int32_t y = top + row;
    uint8_t *line = band.bytes.data() + static_cast<size_t>(row) * Stride;
    auto set = [line](int32_t x) { line[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8)); };
    for (int32_t x = 0; x < Width; ++x) {
      const bool frame = y < 150 || y >= Height - 150 || x < 150 || x >= Width - 150;
      const bool inside = y >= 300 && y < Height - 300 && x >= 300 && x < Width - 300;
      const bool stroke = (x + y) % 613 < 9 || (x - y + 100000) % 887 < 5;
      const bool dash = y % 64 < 24 && x % 97 < 70 && y > 1200 && y < 3000;
      if ((frame && !inside) || (inside && (stroke || dash))) set(x);
    }
  }
}

// Page 2: ink levels rising from left to right, with darker bands further down the page.
void DrawRamp(Raster &band, int32_t top) {
  for (int32_t row = 0; row < BandRows; ++row) {
    uint8_t *line = band.bytes.data() + static_cast<size_t>(row) * static_cast<size_t>(Width);
    for (int32_t x = 0; x < Width; ++x) {
      line[x] = static_cast<uint8_t>((x * 255 / (Width - 1) + (top + row) / 64) % 256);
    }
  }
}

int Run(const char *modulePath, const char *outputPath, const char *initString) {
  std::string error;
  std::unique_ptr<varnel::SharedLibrary> module = varnel::SharedLibrary::Open(modulePath, error);
  if (module == nullptr) {
    std::fprintf(stderr, "qel_job_driver: cannot load %s: %s\n", modulePath, error.c_str());
    return 1;
  }
  auto initialize = reinterpret_cast<QelInitializeFn>(module->Symbol(QelInitializeName));
  auto deinitialize = reinterpret_cast<QelDeinitializeFn>(module->Symbol(QelDeinitializeName));
  if (initialize == nullptr || deinitialize == nullptr) {
    std::fprintf(stderr, "qel_job_driver: %s lacks QelInitialize or QelDeinitialize\n",
                 modulePath);
    return 1;
  }

  std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToFile(outputPath);
  void *table[HandlerSlotCount] = {};
  JobContext *context = nullptr;
  const int32_t status = initialize(initString, sink->handle(), table, &context);
  std::printf("QelInitialize %d\n", status);
  if (status != 0) return 0;

  Job job(table, context);
  job.Call<QelStartJobFn>("StartJob", SLOT_START_JOB);
  job.Call<QelStartDocFn>("StartDoc", SLOT_START_DOC, static_cast<void *>(nullptr), static_cast<int32_t>(0),
           static_cast<int32_t>(0), static_cast<int32_t>(0), static_cast<uint32_t>(0),
           static_cast<const void *>(nullptr));

  std::vector<std::unique_ptr<Raster>> art;
  std::vector<std::unique_ptr<Raster>> halftoned;
  std::vector<HostBitmap *> artBands;
  std::vector<HostBitmap *> rampBands;
  for (int32_t top = 0; top < Height; top += BandRows) {
    art.push_back(MakeBand(top, PXR_FORMAT_GRAY1, 1, Stride));
    DrawLineArt(*art.back(), top);
    artBands.push_back(&art.back()->bitmap);
  }
  job.Page(artBands);

  std::unique_ptr<Raster> ramp =
      MakeBand(0, PXR_FORMAT_GRAY8_HI, 8, static_cast<uint32_t>(Width));
  int32_t halftoneStatus = 0;
  for (int32_t top = 0; top < Height; top += BandRows) {
    ramp->bitmap.top = top;
    DrawRamp(*ramp, top);
    halftoned.push_back(MakeBand(top, PXR_FORMAT_GRAY1, 1, Stride));
    const int32_t result = reinterpret_cast<QelHalftoneBandFn>(
        table[SLOT_HALFTONE_BAND])(context, 0x8, &ramp->bitmap, &halftoned.back()->bitmap);
    if (result != 0 && halftoneStatus == 0) halftoneStatus = result;
    rampBands.push_back(&halftoned.back()->bitmap);
  }
  std::printf("HalftoneBand %d\n", halftoneStatus);
  job.Page(rampBands);

  job.Call<QelEndDocFn>("EndDoc", SLOT_END_DOC);
  job.Call<QelEndJobFn>("EndJob", SLOT_END_JOB);
  std::printf("QelDeinitialize %d\n", deinitialize(context));
  std::printf("HostWrite errors %d\n", sink->FirstError());
  sink.reset();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: qel_job_driver MODULE OUTPUT [INITSTRING]\n");
    return 2;
  }
  try {
    return Run(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "qel_job_driver: %s\n", error.what());
    return 1;
  }
}
