// Halftoning one row of 8-bit ink levels against one row of a threshold tile, eight or sixteen
// pixels at a time. Header-only and free of the engine, so that its tests run both kernels.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

// A tile row laid out for reading without a modulo per pixel: cells[i] is the threshold of
// tile column i % tileWidth for every i < period + ThresholdRingSlack, where period is a
// multiple of the tile width and at least 16. A read of 16 thresholds from any column below
// period stays inside, and the column wraps by one subtraction per step.
inline constexpr uint32_t ThresholdRingSlack = 15;

// The smallest multiple of tileWidth (at least 1) that is at least 16.
constexpr uint32_t ThresholdRingPeriod(uint32_t tileWidth) {
  return tileWidth >= 16 ? tileWidth : tileWidth * ((16 + tileWidth - 1) / tileWidth);
}

enum class RowKernel { Portable, Sse2 };

#if defined(__SSE2__)
inline constexpr RowKernel BestRowKernel = RowKernel::Sse2;
#else
inline constexpr RowKernel BestRowKernel = RowKernel::Portable;
#endif

namespace screen_rows {

// Mask byte with bit i for pixel i (the left one in bit 0) to output byte with the left pixel
// in bit 7.
constexpr std::array<uint8_t, 256> ReversedBits = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t value = 0; value < 256; ++value) {
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) reversed |= ((value >> bit) & 1u) << (7 - bit);
    table[value] = static_cast<uint8_t>(reversed);
  }
  return table;
}();

// Eight pixels, one output byte (bit 7 the leftmost pixel): black where ink >= threshold.
inline uint8_t EightPortable(const uint8_t *ink, const uint8_t *thresholds) {
  if constexpr (std::endian::native == std::endian::little) {
    // Bytes compared unsigned side by side in a word (pixel i in byte i): the low seven bits
    // of each byte are compared by a subtraction that cannot borrow across bytes, and the
    // top bits decide where they differ. Only the top bit of each byte of ge is meaningful.
    constexpr uint64_t High = 0x8080808080808080ull;
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, ink, sizeof a);
    std::memcpy(&b, thresholds, sizeof b);
    const uint64_t lowGe = (a | High) - (b & ~High);
    const uint64_t ge = ((a & ~b) | (~(a ^ b) & lowGe)) & High;
    // Top bit of byte i moved to bit 7 - i of the top byte: each product term lands on its own
    // bit, so nothing carries.
    return static_cast<uint8_t>(((ge >> 7) * 0x8040201008040201ull) >> 56);
  } else {
    uint8_t byte = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      byte = static_cast<uint8_t>(byte | ((ink[i] >= thresholds[i] ? 0x80u : 0u) >> i));
    }
    return byte;
  }
}

}  // namespace screen_rows

// Halftones width pixels of ink into out: (width + 7) / 8 bytes, bit 7 of each the leftmost
// pixel, bits past the last pixel clear. thresholds is a ring row (see above) and column the
// ring column under the first pixel, below period. Reads ink[0, width) and writes only out.
template <RowKernel Kernel>
void HalftoneRow(const uint8_t *ink, uint32_t width, const uint8_t *thresholds, uint32_t period,
                 uint32_t column, uint8_t *out) {
  uint32_t x = 0;
#if defined(__SSE2__)
  if constexpr (Kernel == RowKernel::Sse2) {
    // ink >= threshold as max(ink, threshold) == ink; the mask has pixel i in bit i.
    for (; x + 16 <= width; x += 16, out += 2) {
      const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ink + x));
      const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i *>(thresholds + column));
      const auto mask = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(levels, cells), levels)));
      out[0] = screen_rows::ReversedBits[mask & 0xFFu];
      out[1] = screen_rows::ReversedBits[mask >> 8];
      column += 16;
      if (column >= period) column -= period;
    }
  }
#endif
  for (; x + 8 <= width; x += 8, ++out) {
    *out = screen_rows::EightPortable(ink + x, thresholds + column);
    column += 8;
    if (column >= period) column -= period;
  }
  if (x < width) {
    // Fewer than eight pixels left, all within the ring's slack past column.
    uint8_t byte = 0;
    for (uint32_t bit = 0; x < width; ++x, ++bit) {
      if (ink[x] >= thresholds[column + bit]) byte = static_cast<uint8_t>(byte | (0x80u >> bit));
    }
    *out = byte;
  }
}

}  // namespace varnel
