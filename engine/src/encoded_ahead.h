// Bands of page images encoded ahead (varnel.h): what one holds, and how the module's encoder on
// the thread they were offered on takes them in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "exported.h"
#include "t85_encoder.h"

namespace varnel {

// An allocator whose elements start undefined when a vector grows: the encoder writes every byte
// it hands out before anyone reads it, so growing its buffer need not clear the new part first.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U> &) noexcept {}
  template <typename U>
  void construct(U *at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void *>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U *at, Args &&...args) {
    ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
  }
};
using EncodedBytes = std::vector<uint8_t, UnclearedAllocator<uint8_t>>;

class AheadBand {
 public:
  uint64_t image = 0;  // which AheadEncoder made it
  uint32_t width = 0, height = 0;
  uint32_t top = 0, rows = 0;  // its rows of the image
  // The rows as given, stride apart; empty for white rows.
  std::vector<uint8_t> bits;
  uint32_t stride = 0;
  // The bytes the rows made, and per row the count of them made through that row.
  EncodedBytes bytes;
  std::vector<uint32_t> ends;
  // The encoder after the band's last row, without an output.
  T85Encoder after;
  // Where the band goes when it is released; none: it is freed.
  std::shared_ptr<AheadPool> pool;

  // Row i of the band as encoded (null: white).
  const uint8_t *Row(uint32_t i) const {
    return bits.empty() ? nullptr : bits.data() + size_t(i) * stride;
  }
};

// The band offered on this thread for row `row` of an image of width x height: of image
// `image`, or of any image when image is 0 (the first row of an image); null when the next band
// offered is not that one. Bands of other images offered before it are dropped at row 0.
AheadBandPtr TakeAhead(uint32_t width, uint32_t height, uint32_t row, uint64_t image) noexcept;

void CountReplayed(uint32_t rows) noexcept;
void CountFallback(uint32_t row) noexcept;

}  // namespace varnel
