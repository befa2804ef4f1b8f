#include "band_pipeline.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "qelrender/qelrender.h"
#include "host_error.h"

namespace qelhost {
namespace {

constexpr uint32_t PixelBytes = 4;

HostBitmap Band(uint32_t format, uint8_t bitsPerPixel, int32_t top, int32_t width, int32_t rows,
                uint32_t stride, uint8_t *data) {
  HostBitmap band = HostBand(format, bitsPerPixel, top, width, rows, stride, data);
  band.word20 = 1;
  return band;
}

struct Strides {
  uint32_t pixels, gray, bits;
};

Strides StridesFor(int32_t width) {
  const auto w = static_cast<uint32_t>(width);
  // Gray rows padded to 4 bytes; 1-bit rows padded to 32-bit words, the module's own layout.
  return {w * PixelBytes, (w + 3) & ~3u, ((w + 31) / 32) * 4};
}

// True when every pixel of the row is white; the fourth byte of a pixel is not looked at.
bool WhiteRow(const uint8_t *row, int32_t width) {
  constexpr uint32_t Unused = std::endian::native == std::endian::little ? 0xFF000000u : 0xFFu;
  constexpr uint64_t UnusedPair = uint64_t{Unused} << 32 | Unused;
  const auto pixels = static_cast<size_t>(width);
  size_t x = 0;
  // Eight pixels at a time, their bytes ANDed: white while every used byte stays 0xFF.
  for (; x + 8 <= pixels; x += 8) {
    uint64_t all = ~uint64_t{0};
    for (size_t j = 0; j < 8; j += 2) {
      uint64_t pair;
      std::memcpy(&pair, row + (x + j) * PixelBytes, sizeof pair);
      all &= pair;
    }
    if ((all | UnusedPair) != ~uint64_t{0}) return false;
  }
  for (; x < pixels; ++x) {
    uint32_t pixel;
    std::memcpy(&pixel, row + x * PixelBytes, sizeof pixel);
    if ((pixel | Unused) != 0xFFFFFFFFu) return false;
  }
  return true;
}

// True when some gray level of the row is not 0.
bool InkedRow(const uint8_t *row, int32_t width) {
  const auto bytes = static_cast<size_t>(width);
  size_t x = 0;
  for (; x + 64 <= bytes; x += 64) {
    uint64_t any = 0;
    for (size_t j = 0; j < 64; j += 8) {
      uint64_t word;
      std::memcpy(&word, row + x + j, sizeof word);
      any |= word;
    }
    if (any != 0) return true;
  }
  for (; x < bytes; ++x) {
    if (row[x] != 0) return true;
  }
  return false;
}

// Calls each(first, count) for every run of consecutive rows in [0, rows) for which pick holds.
template <typename Pick, typename Each>
void ForRuns(int32_t rows, Pick pick, Each each) {
  for (int32_t r = 0; r < rows;) {
    if (!pick(r)) {
      ++r;
      continue;
    }
    int32_t end = r + 1;
    while (end < rows && pick(end)) ++end;
    each(r, end - r);
    r = end;
  }
}

}  // namespace

int OnlineCores() {
#if !defined(_WIN32)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

int DefaultWorkers(int32_t widestRow, int32_t bandRows) {
  const Strides strides = StridesFor(std::max(1, widestRow));
  const size_t perWorker =
      size_t(std::max(1, bandRows)) * (size_t(strides.pixels) + strides.gray);
  const size_t fit = std::max<size_t>(1, WorkerBufferBudget / perWorker);
  return static_cast<int>(std::min<size_t>(size_t(OnlineCores()), fit));
}

BandPipeline::BandPipeline(RenderJob &job, uint32_t flags, int workers, int32_t bandRows,
                           std::vector<PipelinePage> pages)
    : job_(job), flags_(flags), bandRows_(std::max(1, bandRows)), pages_(std::move(pages)) {
  for (size_t p = 0; p < pages_.size(); ++p) {
    firstTask_.push_back(tasks_.size());
    const int32_t height = pages_[p].layout.height;
    for (int32_t top = 0; top < height; top += bandRows_) {
      tasks_.push_back({static_cast<int>(p), top, std::min(bandRows_, height - top)});
    }
    inOrder_ = inOrder_ || pages_[p].source->RowsInOrder();
  }
  firstTask_.push_back(tasks_.size());

  // White rows skip conversion only when the document's tone curves keep white without ink.
  uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t gray[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const HostBitmap colour = Band(PXR_FORMAT_COLOR_RGB32, 32, 0, 1, 1, 4, white);
  HostBitmap level = Band(PXR_FORMAT_GRAY8_HI, 8, 0, 1, 1, 4, gray);
  whiteIsBlank_ = job_.ConvertBitmap(flags_, colour, level) == STATUS_OK && gray[0] == 0;

  const auto count = static_cast<size_t>(std::clamp<int64_t>(
      std::min<int64_t>(workers, static_cast<int64_t>(tasks_.size())), 1, 1024));
  // Twice as many bands as workers: each worker has one to make while the module's thread
  // takes the others.
  slots_.resize(count == 1 ? 1 : 2 * count + 2);
  if (count == 1) return;
  threaded_ = true;  // before any worker starts: they read it
  try {
    for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    StopWorkers();
    throw;
  }
}

BandPipeline::~BandPipeline() { StopWorkers(); }

void BandPipeline::StopWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread &worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

int BandPipeline::BandCount(int page) const {
  return static_cast<int>(firstTask_[size_t(page) + 1] - firstTask_[size_t(page)]);
}

void BandPipeline::Work() {
  Scratch scratch;
  std::unique_lock lock(mutex_);
  for (;;) {
    // The next band, once it has a free slot and its page is near enough.
    for (;;) {
      if (stopping_ || nextTask_ >= tasks_.size() || nextTask_ > failedTask_) return;
      const int takenPage = tasks_[std::min(released_, tasks_.size() - 1)].page;
      if (nextTask_ < released_ + slots_.size() &&
          tasks_[nextTask_].page <= takenPage + PagesAhead) {
        break;
      }
      workReady_.wait(lock);
    }
    const size_t task = nextTask_++;
    Slot &slot = slots_[task % slots_.size()];
    slot.task = task;
    slot.done = false;
    slot.failure = nullptr;
    lock.unlock();

    std::exception_ptr failure;
    try {
      Make(task, scratch, slot);
    } catch (...) {
      failure = std::current_exception();
    }

    lock.lock();
    slot.failure = failure;
    slot.done = true;
    if (failure) failedTask_ = std::min(failedTask_, task);
    bandDone_.notify_all();
  }
}

void BandPipeline::Render(size_t task, Scratch &scratch) {
  const Task &band = tasks_[task];
  const PipelinePage &page = pages_[size_t(band.page)];
  const Strides strides = StridesFor(page.layout.width);
  scratch.pixels.resize(size_t(band.rows) * strides.pixels);
  if (!inOrder_ || !threaded_) {
    page.source->RenderRows(page.index, page.layout, band.top, band.rows, scratch.pixels.data(),
                            strides.pixels);
    return;
  }
  // A source read front to back gets its bands one at a time, in the order they were claimed.
  std::unique_lock turn(renderMutex_);
  renderTurnChanged_.wait(turn, [&] { return renderTurn_ == task; });
  std::exception_ptr failure;
  try {
    page.source->RenderRows(page.index, page.layout, band.top, band.rows, scratch.pixels.data(),
                            strides.pixels);
  } catch (...) {
    failure = std::current_exception();
  }
  ++renderTurn_;
  turn.unlock();
  renderTurnChanged_.notify_all();
  if (failure) std::rethrow_exception(failure);
}

void BandPipeline::Make(size_t task, Scratch &scratch, Slot &slot) {
  Render(task, scratch);
  const Task &band = tasks_[task];
  const int32_t width = pages_[size_t(band.page)].layout.width;
  const int32_t rows = band.rows;
  const Strides strides = StridesFor(width);
  scratch.gray.resize(size_t(rows) * strides.gray);
  scratch.rowInk.assign(size_t(rows), 0);
  uint8_t *pixels = scratch.pixels.data();
  uint8_t *gray = scratch.gray.data();

  // Gray levels for the rows that are not white; white rows have none to convert.
  ForRuns(
      rows,
      [&](int32_t r) {
        return !whiteIsBlank_ || !WhiteRow(pixels + size_t(r) * strides.pixels, width);
      },
      [&](int32_t first, int32_t count) {
        const HostBitmap colour = Band(PXR_FORMAT_COLOR_RGB32, 32, band.top + first, width, count,
                                       strides.pixels, pixels + size_t(first) * strides.pixels);
        HostBitmap levels = Band(PXR_FORMAT_GRAY8_HI, 8, band.top + first, width, count,
                                 strides.gray, gray + size_t(first) * strides.gray);
        job_.ConvertBitmap(flags_, colour, levels);
        for (int32_t r = first; r < first + count; ++r) {
          scratch.rowInk[size_t(r)] = InkedRow(gray + size_t(r) * strides.gray, width) ? 1 : 0;
        }
      });
  slot.ink = std::find(scratch.rowInk.begin(), scratch.rowInk.end(), 1) != scratch.rowInk.end();
  if (!slot.ink) return;  // the band goes without raster

  // Dots for the rows with ink; a row without ink has none, whatever the screen.
  slot.bits.resize(size_t(rows) * strides.bits);
  uint8_t *bits = slot.bits.data();
  ForRuns(
      rows, [&](int32_t r) { return scratch.rowInk[size_t(r)] == 0; },
      [&](int32_t first, int32_t count) {
        std::memset(bits + size_t(first) * strides.bits, 0, size_t(count) * strides.bits);
      });
  ForRuns(
      rows, [&](int32_t r) { return scratch.rowInk[size_t(r)] != 0; },
      [&](int32_t first, int32_t count) {
        const HostBitmap levels = Band(PXR_FORMAT_GRAY8_HI, 8, band.top + first, width, count,
                                       strides.gray, gray + size_t(first) * strides.gray);
        HostBitmap dots = Band(PXR_FORMAT_GRAY1, 1, band.top + first, width, count, strides.bits,
                               bits + size_t(first) * strides.bits);
        const int32_t status = job_.HalftoneBand(flags_, levels, dots);
        if (status != STATUS_OK) {
          throw HostError(FailureKind::Module,
                          "the render module cannot halftone (" + StatusName(status) + ")");
        }
      });
}

HostBitmap BandPipeline::Bits(size_t task, Slot &slot) const {
  const Task &band = tasks_[task];
  const int32_t width = pages_[size_t(band.page)].layout.width;
  HostBitmap bits = Band(PXR_FORMAT_GRAY1, 1, band.top, width, band.rows,
                         StridesFor(width).bits, slot.ink ? slot.bits.data() : nullptr);
  if (!slot.ink) bits.hasData = 0;  // no ink anywhere: the module takes white rows without raster
  return bits;
}

HostBitmap BandPipeline::Next() {
  if (taken_ >= tasks_.size()) throw std::logic_error("BandPipeline::Next past the last band");
  const size_t task = taken_;
  if (!threaded_) {
    Slot &slot = slots_.front();
    Make(task, inline_, slot);
    ++taken_;
    return Bits(task, slot);
  }
  std::unique_lock lock(mutex_);
  // The band handed out last is the module's no more: its slot may take another.
  released_ = task;
  workReady_.notify_all();
  Slot &slot = slots_[task % slots_.size()];
  bandDone_.wait(lock, [&] { return slot.task == task && slot.done; });
  if (slot.failure) {
    stopping_ = true;
    workReady_.notify_all();
    std::rethrow_exception(slot.failure);
  }
  ++taken_;
  return Bits(task, slot);
}

}  // namespace qelhost
