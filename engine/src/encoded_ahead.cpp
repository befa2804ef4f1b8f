// Page images encoded ahead of the module: AheadEncoder on a host's worker, the bands offered on
// the module's thread and taken there, in order, by the encoder (jbig_encoder.cpp replays them).
#include "encoded_ahead.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "jbig_encoder.h"

namespace varnel {
namespace {

std::atomic<uint64_t> nextImage{1};

// Bands offered on this thread and not taken, in the order offered; made by the first offer, so
// that an encoder on a thread that never had one allocates nothing.
thread_local std::unique_ptr<std::deque<AheadBandPtr>> offered;
thread_local AheadCounts counts;

}  // namespace

// What a pool keeps: bands released, without their rows, and the rows apart, for hosts to fill.
struct AheadPool::Kept {
  std::mutex mutex;
  std::vector<AheadBand *> bands;
  std::vector<std::vector<uint8_t>> rows;

  Kept() = default;
  Kept(const Kept &) = delete;
  Kept &operator=(const Kept &) = delete;
  ~Kept() {
    for (AheadBand *band : bands) delete band;
  }
};

AheadPool::AheadPool() : kept_(std::make_unique<Kept>()) {}
AheadPool::~AheadPool() = default;

std::vector<uint8_t> AheadPool::Rows() {
  const std::lock_guard lock(kept_->mutex);
  if (kept_->rows.empty()) return {};
  std::vector<uint8_t> rows = std::move(kept_->rows.back());
  kept_->rows.pop_back();
  rows.clear();
  return rows;
}

void AheadBandRelease::operator()(AheadBand *band) const noexcept {
  // The pool may have no other owner left: it goes, if it must, after its lock is let go.
  const std::shared_ptr<AheadPool> pool = std::move(band->pool);
  if (pool == nullptr) {
    delete band;
    return;
  }
  AheadPool::Kept &kept = *pool->kept_;
  const std::lock_guard lock(kept.mutex);
  try {
    if (band->bits.capacity() != 0) kept.rows.push_back(std::move(band->bits));
    band->bits = {};
    kept.bands.push_back(band);
  } catch (...) {
    delete band;  // no room to keep it
  }
}

// Collects the encoder's bytes in a vector that grows as they come.
struct AheadEncoder::State final : T85Output {
  uint64_t image = 0;
  uint32_t width = 0, height = 0, rowBytes = 0;
  uint32_t rowsDone = 0;
  T85Encoder t85;
  EncodedBytes bytes;
  std::shared_ptr<AheadPool> pool;

  size_t Used() const { return bytes.empty() ? 0 : size_t(next - bytes.data()); }
  void Refill() override {
    const size_t used = Used();
    bytes.resize(std::max<size_t>(size_t{16} << 10, 2 * bytes.size()));
    next = bytes.data() + used;
    end = bytes.data() + bytes.size();
  }
};

AheadEncoder::AheadEncoder(int32_t width, int32_t height, std::shared_ptr<AheadPool> pool)
    : state_(std::make_unique<State>()) {
  if (width <= 0 || height <= 0 || width > JbigEncoder::MaxWidth ||
      height > JbigEncoder::MaxRows) {
    throw std::invalid_argument("image size refused for encoding ahead");
  }
  State &s = *state_;
  s.image = nextImage.fetch_add(1, std::memory_order_relaxed);
  s.width = static_cast<uint32_t>(width);
  s.height = static_cast<uint32_t>(height);
  s.rowBytes = (s.width + 7) / 8;
  s.pool = std::move(pool);
  s.t85.Start(s.width, s.height, &s);
}

AheadEncoder::~AheadEncoder() = default;

AheadBandPtr AheadEncoder::Encode(std::vector<uint8_t> rows, int32_t count, uint32_t stride) {
  State &s = *state_;
  const uint32_t n = count > 0 ? std::min(static_cast<uint32_t>(count), s.height - s.rowsDone) : 0;
  if (!rows.empty() && n > 0 &&
      (stride < s.rowBytes || rows.size() < size_t(n - 1) * stride + s.rowBytes)) {
    throw std::invalid_argument("rows too short for encoding ahead");
  }
  AheadBandPtr band;
  if (s.pool != nullptr) {
    AheadPool::Kept &kept = *s.pool->kept_;
    const std::lock_guard lock(kept.mutex);
    if (!kept.bands.empty()) {
      band.reset(kept.bands.back());
      kept.bands.pop_back();
    }
  }
  if (band == nullptr) band.reset(new AheadBand);
  band->pool = s.pool;
  band->image = s.image;
  band->width = s.width;
  band->height = s.height;
  band->top = s.rowsDone;
  band->rows = n;
  band->bits = std::move(rows);
  band->stride = stride;
  band->ends.resize(n);
  // The bytes go where a band given back kept its own.
  s.bytes.swap(band->bytes);
  s.bytes.clear();
  s.next = s.end = nullptr;
  for (uint32_t i = 0; i < n; ++i) {
    s.t85.EncodeRow(band->Row(i));
    band->ends[i] = static_cast<uint32_t>(s.Used());
  }
  s.rowsDone += n;
  s.bytes.resize(s.Used());
  band->bytes.swap(s.bytes);
  s.bytes = {};
  s.next = s.end = nullptr;
  band->after = s.t85;
  band->after.SetOutput(nullptr);
  return band;
}

std::span<const uint8_t> AheadRows(const AheadBand &band) noexcept { return band.bits; }

void OfferAhead(AheadBandPtr band) noexcept {
  if (!band) return;
  try {
    if (offered == nullptr) offered = std::make_unique<std::deque<AheadBandPtr>>();
    if (band->top == 0) offered->clear();  // a new image: what is left of others is never taken
    offered->push_back(std::move(band));
  } catch (...) {
    // No room: the band is dropped, and the encoder encodes these rows itself.
  }
}

void DropAhead() noexcept { offered.reset(); }

AheadCounts AheadCountsOnThisThread() noexcept { return counts; }

AheadBandPtr TakeAhead(uint32_t width, uint32_t height, uint32_t row, uint64_t image) noexcept {
  const auto wanted = [&](const AheadBand &band) {
    return band.width == width && band.height == height && band.top == row &&
           (image == 0 || band.image == image);
  };
  if (offered == nullptr) return nullptr;
  std::deque<AheadBandPtr> &queue = *offered;
  if (row == 0) {
    while (!queue.empty() && !wanted(*queue.front())) queue.pop_front();
  }
  if (queue.empty() || !wanted(*queue.front())) return nullptr;
  AheadBandPtr band = std::move(queue.front());
  queue.pop_front();
  return band;
}

void CountReplayed(uint32_t rows) noexcept { counts.rowsReplayed += rows; }

void CountFallback(uint32_t row) noexcept {
  ++counts.fallbacks;
  counts.lastFallbackRow = row;
}

}  // namespace varnel
