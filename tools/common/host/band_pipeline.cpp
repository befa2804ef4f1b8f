#include "band_pipeline.h"

#if !defined(_WIN32)
#include <sched.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "qelrender/qelrender.h"
#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::MarkedSpan;
using qelbase::RasterLayout;
using qelbase::RowSpan;

namespace qelhost {
namespace {

// A conversion the module refuses leaves its gray levels unmade: the job ends with the reason
// rather than print what the buffer held.
void CheckConversion(int32_t status) {
  if (status != STATUS_OK) {
    throw HostError(FailureKind::Module,
                    "the render module cannot convert colour to gray (" + StatusName(status) + ")");
  }
}

// Pixels of RenderRows: blue, green, red and a byte that is not the source's to set.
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

using Span = RowSpan;

// Gray levels of the pixels [0, count) of a row of gray pixels, Step bytes apart (the gray the
// first), through the document's table. Sixteen pixels that are all black or white (text, line
// art: anti-aliasing is off) take their two levels in one step.
template <uint32_t Step>
void GrayLevels(const uint8_t *pixels, size_t count, const std::array<uint8_t, 256> &table,
                uint8_t *levels) {
  size_t x = 0;
#if defined(__SSE2__)
  const __m128i black = _mm_set1_epi8(static_cast<char>(table[0]));
  const __m128i white = _mm_set1_epi8(static_cast<char>(table[0xFF]));
  const __m128i ones = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
  for (; x + 16 <= count; x += 16) {
    const uint8_t *at = pixels + x * Step;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    if constexpr (Step == 2) {
      // The gray bytes of 16 pixels: the even bytes of 32.
      const __m128i low = _mm_set1_epi16(0xFF);
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
      v = _mm_packus_epi16(_mm_and_si128(v, low), _mm_and_si128(next, low));
    }
    const __m128i isWhite = _mm_cmpeq_epi8(v, ones), isBlack = _mm_cmpeq_epi8(v, zero);
    if (_mm_movemask_epi8(_mm_or_si128(isWhite, isBlack)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(levels + x),
                       _mm_or_si128(_mm_and_si128(isWhite, white), _mm_and_si128(isBlack, black)));
    } else {
      for (size_t k = 0; k < 16; ++k) levels[x + k] = table[at[k * Step]];
    }
  }
#endif
  for (; x < count; ++x) levels[x] = table[pixels[x * Step]];
}

// The span widened to whole bytes of 1-bit rows (groups of eight pixels), within the row.
Span ByteSpan(Span span, int32_t width) {
  return {span.first & ~int32_t{7}, std::min(width, (span.end + 7) & ~int32_t{7})};
}

// True when some gray level of the row's span is not 0.
bool InkedRow(const uint8_t *row, Span span) {
  const uint8_t *x = row + span.first;
  const uint8_t *const end = row + span.end;
  for (; x + 64 <= end; x += 64) {
    uint64_t any = 0;
    for (size_t j = 0; j < 64; j += 8) {
      uint64_t word;
      std::memcpy(&word, x + j, sizeof word);
      any |= word;
    }
    if (any != 0) return true;
  }
  for (; x < end; ++x) {
    if (*x != 0) return true;
  }
  return false;
}

// Calls each(first, count) for every run of consecutive rows in [begin, rows) for which pick
// holds.
template <typename Pick, typename Each>
void ForRuns(int32_t begin, int32_t rows, Pick pick, Each each) {
  for (int32_t r = begin; r < rows;) {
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
  const auto rows = size_t(std::max(1, bandRows));
  const size_t perWorker = rows * strides.pixels +
                           std::min(rows, size_t(BandPipeline::ChunkRows)) * strides.gray;
  const size_t fit = std::max<size_t>(1, WorkerBufferBudget / perWorker);
  return static_cast<int>(std::min<size_t>({size_t(OnlineCores()), size_t(MaxDefaultWorkers), fit}));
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
  claimed_.assign(tasks_.size(), 0);

  // The gray levels of gray pixels, from the module's conversion of the same gray as blue,
  // green and red: a page drawn in gray converts through this table to the very levels of its
  // pixels drawn in colour.
  {
    std::array<uint8_t, 3 * 256> ramp{};
    for (size_t v = 0; v < 256; ++v) ramp[3 * v] = ramp[3 * v + 1] = ramp[3 * v + 2] = uint8_t(v);
    const HostBitmap colour = Band(PXR_FORMAT_COLOR_BGR24, 24, 0, 256, 1, 3 * 256, ramp.data());
    HostBitmap levels = Band(PXR_FORMAT_GRAY8_HI, 8, 0, 256, 1, 256, grayLevels_.data());
    CheckConversion(job_.ConvertBitmap(flags_, colour, levels));
  }
  // White rows skip conversion only when the document's tone curves keep white without ink.
  uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t gray[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const HostBitmap colour = Band(PXR_FORMAT_COLOR_RGB32, 32, 0, 1, 1, 4, white);
  HostBitmap level = Band(PXR_FORMAT_GRAY8_HI, 8, 0, 1, 1, 4, gray);
  whiteIsBlank_ = job_.ConvertBitmap(flags_, colour, level) == STATUS_OK && gray[0] == 0;

  const auto count = static_cast<size_t>(std::clamp<int64_t>(
      std::min<int64_t>(workers, static_cast<int64_t>(tasks_.size())), 1, 1024));
  // Twice as many bands as workers at the least, each worker having one to make while the
  // module's thread takes the others; and as many more as MadeBandBytes of 1-bit bands hold,
  // so that the workers keep on through a run of bands the module's thread takes slowly (the
  // rows of a dense page) and it through a run they make slowly.
  int32_t widest = 1;
  for (const PipelinePage &page : pages_) widest = std::max(widest, page.layout.width);
  const size_t bandBytes = size_t(bandRows_) * StridesFor(widest).bits;
  slots_.resize(count == 1 ? 1 : std::max(2 * count + 2, MadeBandBytes / bandBytes));
  if (count == 1) return;
  threaded_ = true;  // before any worker starts: they read it
  encodeAhead_ = true;
  aheadPool_ = std::make_shared<varnel::AheadPool>();
  ahead_.resize(pages_.size());
  for (size_t p = 0; p < pages_.size(); ++p) ahead_[p].next = firstTask_[p];
  fallbacksBefore_ = varnel::AheadCountsOnThisThread().fallbacks;
  try {
    for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    StopWorkers();
    throw;
  }
}

BandPipeline::~BandPipeline() {
  StopWorkers();
  varnel::DropAhead();  // bands the module did not take, if it stopped early
}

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
    size_t task = SIZE_MAX;
    for (;;) {
      SkipClaimed();
      if (stopping_ || nextTask_ >= tasks_.size() || nextTask_ > failedTask_) return;
      task = NextClaim();
      if (task != SIZE_MAX) break;
      ++idleWorkers_;
      workReady_.wait(lock);
      --idleWorkers_;
    }
    const bool early = task != nextTask_;
    claimed_[task] = 1;
    if (early) {
      earlyBusy_ = true;
    } else {
      ++nextTask_;
    }
    // One waking at a time: a worker woken for a band wakes another if there is one more.
    if (idleWorkers_ > 0 && NextClaim() != SIZE_MAX) WakeOutside(lock, workReady_);
    Slot &slot = slots_[task % slots_.size()];
    slot.task = task;
    slot.done = false;
    slot.encoded = false;
    slot.failure = nullptr;
    slot.ahead.reset();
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
    if (early) {
      earlyBusy_ = false;
      if (idleWorkers_ > 0 && NextClaim() != SIZE_MAX) WakeOutside(lock, workReady_);
    }
    WakeNextIfReady(lock);
    if (encodeAhead_ && !failure) EncodeAhead(lock, size_t(tasks_[task].page));
  }
}

void BandPipeline::EncodeAhead(std::unique_lock<std::mutex> &lock, size_t page) {
  PageAhead &ahead = ahead_[page];
  while (!ahead.busy && !ahead.skip && !stopping_ && ahead.next < firstTask_[page + 1]) {
    const size_t task = ahead.next;
    Slot &slot = slots_[task % slots_.size()];
    if (slot.task != task || !slot.done || slot.failure) return;
    if (task == firstTask_[page] && leaveToModule_) {
      ahead.skip = true;
      WakeNextIfReady(lock);
      return;
    }
    ahead.busy = true;
    lock.unlock();
    std::exception_ptr failure;
    try {
      const RasterLayout &layout = pages_[page].layout;
      if (ahead.encoder == nullptr) {
        ahead.encoder =
            std::make_unique<varnel::AheadEncoder>(layout.width, layout.height, aheadPool_);
      }
      slot.ahead = ahead.encoder->Encode(slot.ink ? std::move(slot.bits) : std::vector<uint8_t>{},
                                         tasks_[task].rows, StridesFor(layout.width).bits);
      if (task + 1 == firstTask_[page + 1]) ahead.encoder.reset();
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    ahead.busy = false;
    ahead.next = task + 1;
    slot.encoded = true;
    if (failure) {
      // Ends the job at this band, as a failure to make it would.
      slot.failure = failure;
      failedTask_ = std::min(failedTask_, task);
    }
    WakeNextIfReady(lock);
    if (failure) return;
  }
}

bool BandPipeline::WaitsForAhead(size_t task) const {
  return encodeAhead_ && !ahead_[size_t(tasks_[task].page)].skip;
}

bool BandPipeline::Claimable(size_t task) const {
  const int takenPage = tasks_[std::min(released_, tasks_.size() - 1)].page;
  return task < tasks_.size() && task < released_ + slots_.size() &&
         tasks_[task].page <= takenPage + PagesAhead;
}

void BandPipeline::SkipClaimed() {
  while (nextTask_ < tasks_.size() && claimed_[nextTask_] != 0) ++nextTask_;
}

size_t BandPipeline::NextClaim() {
  SkipClaimed();
  if (nextTask_ >= tasks_.size() || nextTask_ > failedTask_) return SIZE_MAX;
  // The first band of the next page not begun, while no other is made out of turn: its
  // display list is then made while the other workers still render the pages before it, and
  // the page's encoding ahead starts.
  if (!inOrder_ && !earlyBusy_) {
    while (earlyPage_ < pages_.size() && firstTask_[earlyPage_] < nextTask_) ++earlyPage_;
    for (size_t page = earlyPage_; page < pages_.size(); ++page) {
      const size_t first = firstTask_[page];
      if (first == firstTask_[page + 1] || claimed_[first] != 0) continue;  // a page of no bands
      if (first > failedTask_ || !Claimable(first)) break;
      return first;
    }
  }
  return Claimable(nextTask_) ? nextTask_ : SIZE_MAX;
}

bool BandPipeline::Ready(size_t task) const {
  const Slot &slot = slots_[task % slots_.size()];
  return slot.task == task && slot.done &&
         (slot.failure != nullptr || slot.encoded || !WaitsForAhead(task));
}

void BandPipeline::WakeOutside(std::unique_lock<std::mutex> &lock,
                               std::condition_variable &waiters) {
  lock.unlock();
  waiters.notify_one();
  lock.lock();
}

void BandPipeline::WakeNextIfReady(std::unique_lock<std::mutex> &lock) {
  if (nextWaiting_ && Ready(taken_)) WakeOutside(lock, bandDone_);
}

void BandPipeline::Render(size_t task, Scratch &scratch) {
  const Task &band = tasks_[task];
  const PipelinePage &page = pages_[size_t(band.page)];
  const bool marksOnly = page.source->MarkPixelBytes(page.index) != 0;
  // A band of a page with colour may be drawn in gray, when it has none.
  const uint32_t pixelBytes =
      marksOnly ? page.source->BandMarkPixelBytes(page.index, page.layout, band.top, band.rows)
                : PixelBytes;
  const uint32_t stride = uint32_t(std::max(1, page.layout.width)) * pixelBytes;
  const size_t rows = size_t(band.rows);
  // A page drawn as marks only gets white rows: those the last band left white stay so, and
  // only the spans it marked (in its own stride) are made white again; the rows are then white
  // in any stride that fits them. Rows left by a page drawn whole or by a failed render are
  // made white whole.
  if (marksOnly && scratch.white) {
    const uint32_t lastStride = scratch.pixelStride, lastBytes = scratch.pixelBytes;
    for (size_t r = 0; r < scratch.spans.size(); ++r) {
      const Span span = scratch.spans[r];
      if (span.Empty()) continue;
      std::memset(scratch.pixels.data() + r * lastStride + size_t(span.first) * lastBytes, 0xFF,
                  size_t(span.end - span.first) * lastBytes);
    }
    scratch.pixels.resize(std::max(scratch.pixels.size(), size_t(bandRows_) * stride), 0xFF);
  } else if (marksOnly) {
    scratch.pixels.assign(size_t(bandRows_) * stride, 0xFF);  // as many rows as any band has
  } else {
    scratch.pixels.resize(size_t(bandRows_) * stride);
  }
  scratch.spans.assign(size_t(bandRows_), Span{});
  scratch.pixelStride = stride;
  scratch.pixelBytes = pixelBytes;
  scratch.white = false;  // until the band's marks are known
  uint8_t *pixels = scratch.pixels.data();
  const auto render = [&] {
    if (marksOnly) {
      page.source->RenderMarks(page.index, page.layout, band.top, band.rows, pixelBytes, pixels,
                               stride);
    } else {
      page.source->RenderRows(page.index, page.layout, band.top, band.rows, pixels, stride);
    }
  };
  if (!inOrder_ || !threaded_) {
    render();
  } else {
    // A source read front to back gets its bands one at a time, in the order they were claimed.
    std::unique_lock turn(renderMutex_);
    renderTurnChanged_.wait(turn, [&] { return renderTurn_ == task; });
    std::exception_ptr failure;
    try {
      render();
    } catch (...) {
      failure = std::current_exception();
    }
    ++renderTurn_;
    turn.unlock();
    renderTurnChanged_.notify_all();
    if (failure) std::rethrow_exception(failure);
  }
  // Where each row has marks.
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t *row = pixels + r * stride;
    const int32_t width = page.layout.width;
    // Marks drawn onto white rows are all their bytes, so that the next band's rows are white
    // to the last one; RenderRows' fourth byte is not the source's to set.
    scratch.spans[r] = pixelBytes == 1   ? MarkedSpan<1, true>(row, width)
                       : pixelBytes == 2 ? MarkedSpan<2, true>(row, width)
                       : pixelBytes == 3 ? MarkedSpan<3, true>(row, width)
                       : marksOnly       ? MarkedSpan<4, true>(row, width)
                                         : MarkedSpan<4, false>(row, width);
  }
  scratch.white = marksOnly;
}

void BandPipeline::Make(size_t task, Scratch &scratch, Slot &slot) {
  Render(task, scratch);
  const Task &band = tasks_[task];
  const int32_t width = pages_[size_t(band.page)].layout.width;
  const int32_t rows = band.rows;
  const Strides strides = StridesFor(width);
  // The band goes ChunkRows rows at a time through conversion, the test for ink and
  // halftoning, so that a chunk's gray levels are still in the cache when they are halftoned.
  const int32_t chunkRows = std::min(rows, ChunkRows);
  scratch.gray.resize(size_t(chunkRows) * strides.gray);
  // Per row, the pixels converted and halftoned, in whole bytes of dots; its gray levels
  // elsewhere are not made (they would be 0: white under curves that keep white without ink).
  scratch.levelSpans.assign(size_t(rows), Span{});
  scratch.rowInk.assign(size_t(rows), 0);
  slot.ink = false;
  const uint8_t *pixels = scratch.pixels.data();
  const Span whole{0, width};
  const auto marked = [&](int32_t r) { return !scratch.spans[size_t(r)].Empty(); };
  for (int32_t chunk = 0; chunk < rows; chunk += chunkRows) {
    const int32_t chunkEnd = std::min(rows, chunk + chunkRows);
    // Gray levels of row r of the band, in the chunk's rows.
    const auto grayRow = [&](int32_t r) {
      return scratch.gray.data() + size_t(r - chunk) * strides.gray;
    };
    // Gray levels for the marked part of the rows that have marks, a run of such rows at a
    // time over the span of all their marks; white rows have none to convert.
    ForRuns(
        chunk, chunkEnd, [&](int32_t r) { return !whiteIsBlank_ || marked(r); },
        [&](int32_t first, int32_t count) {
          Span span = whole;
          if (whiteIsBlank_) {
            span = scratch.spans[size_t(first)];
            for (int32_t r = first + 1; r < first + count; ++r) {
              span.first = std::min(span.first, scratch.spans[size_t(r)].first);
              span.end = std::max(span.end, scratch.spans[size_t(r)].end);
            }
            span = ByteSpan(span, width);
          }
          const uint32_t pixelBytes = scratch.pixelBytes, pixelStride = scratch.pixelStride;
          if (pixelBytes <= 2) {
            // Gray pixels, through the document's table.
            for (int32_t r = first; r < first + count; ++r) {
              const uint8_t *from =
                  pixels + size_t(r) * pixelStride + size_t(span.first) * pixelBytes;
              uint8_t *to = grayRow(r) + size_t(span.first);
              const auto n = size_t(span.end - span.first);
              if (pixelBytes == 1) {
                GrayLevels<1>(from, n, grayLevels_, to);
              } else {
                GrayLevels<2>(from, n, grayLevels_, to);
              }
              scratch.levelSpans[size_t(r)] = span;
              scratch.rowInk[size_t(r)] = InkedRow(grayRow(r), span) ? 1 : 0;
            }
            return;
          }
          HostBitmap colour = Band(
              pixelBytes == 3 ? PXR_FORMAT_COLOR_BGR24 : PXR_FORMAT_COLOR_RGB32,
              static_cast<uint8_t>(8 * pixelBytes), band.top + first, span.end - span.first,
              count, pixelStride,
              const_cast<uint8_t *>(pixels) + size_t(first) * pixelStride +
                  size_t(span.first) * pixelBytes);
          HostBitmap levels = Band(PXR_FORMAT_GRAY8_HI, 8, band.top + first,
                                   span.end - span.first, count, strides.gray,
                                   grayRow(first) + size_t(span.first));
          colour.left = levels.left = span.first;
          CheckConversion(job_.ConvertBitmap(flags_, colour, levels));
          for (int32_t r = first; r < first + count; ++r) {
            scratch.levelSpans[size_t(r)] = span;
            scratch.rowInk[size_t(r)] = InkedRow(grayRow(r), span) ? 1 : 0;
          }
        });
    if (std::find(scratch.rowInk.begin() + chunk, scratch.rowInk.begin() + chunkEnd, 1) ==
        scratch.rowInk.begin() + chunkEnd) {
      continue;
    }
    // Dots for the rows with ink, over the span converted; a row or a part of one without ink
    // has none, whatever the screen. A band without ink at all goes without raster.
    if (!slot.ink) {
      slot.ink = true;
      const size_t bitBytes = size_t(rows) * strides.bits;
      // Rows handed to the engine come back to its pool once the module's encoder is done
      // with them.
      if (slot.bits.capacity() < bitBytes && aheadPool_ != nullptr) {
        slot.bits = aheadPool_->Rows();
      }
      slot.bits.assign(bitBytes, 0);
    }
    uint8_t *bits = slot.bits.data();
    for (int32_t r = chunk; r < chunkEnd;) {
      if (scratch.rowInk[size_t(r)] == 0) {
        ++r;
        continue;
      }
      const Span span = scratch.levelSpans[size_t(r)];
      int32_t end = r + 1;
      while (end < chunkEnd && scratch.rowInk[size_t(end)] != 0 &&
             scratch.levelSpans[size_t(end)] == span) {
        ++end;
      }
      HostBitmap levels =
          Band(PXR_FORMAT_GRAY8_HI, 8, band.top + r, span.end - span.first, end - r,
               strides.gray, grayRow(r) + size_t(span.first));
      HostBitmap dots =
          Band(PXR_FORMAT_GRAY1, 1, band.top + r, span.end - span.first, end - r, strides.bits,
               bits + size_t(r) * strides.bits + size_t(span.first / 8));
      levels.left = dots.left = span.first;
      const int32_t status = job_.HalftoneBand(flags_, levels, dots);
      if (status != STATUS_OK) {
        throw HostError(FailureKind::Module,
                        "the render module cannot halftone (" + StatusName(status) + ")");
      }
      r = end;
    }
  }
}

HostBitmap BandPipeline::Bits(size_t task, Slot &slot, uint8_t *rows) const {
  const Task &band = tasks_[task];
  const int32_t width = pages_[size_t(band.page)].layout.width;
  HostBitmap bits = Band(PXR_FORMAT_GRAY1, 1, band.top, width, band.rows,
                         StridesFor(width).bits, slot.ink ? rows : nullptr);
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
    return Bits(task, slot, slot.bits.data());
  }
  std::unique_lock lock(mutex_);
  // The band handed out last is the module's no more: its slot may take another.
  released_ = task;
  if (idleWorkers_ > 0 && NextClaim() != SIZE_MAX) WakeOutside(lock, workReady_);
  // Once the module has changed rows encoded ahead, it will change those of later pages too.
  if (!leaveToModule_ && varnel::AheadCountsOnThisThread().fallbacks != fallbacksBefore_) {
    leaveToModule_ = true;
  }
  Slot &slot = slots_[task % slots_.size()];
  if (!Ready(task)) {
    nextWaiting_ = true;
    bandDone_.wait(lock, [&] { return Ready(task); });
    nextWaiting_ = false;
  }
  if (slot.failure) {
    stopping_ = true;
    workReady_.notify_all();
    std::rethrow_exception(slot.failure);
  }
  ++taken_;
  varnel::AheadBandPtr ahead = std::move(slot.ahead);
  lock.unlock();
  if (ahead == nullptr) return Bits(task, slot, slot.bits.data());
  // The module gets a copy of the rows encoded: the engine compares what it is given, after
  // the module's intake, with the band's own.
  const std::span<const uint8_t> rows = varnel::AheadRows(*ahead);
  handedOut_.assign(rows.begin(), rows.end());
  varnel::OfferAhead(std::move(ahead));
  return Bits(task, slot, handedOut_.data());
}

}  // namespace qelhost
