// Where a row of pixels has marks: the span outside which it is white, found by reading the row
// only up to its marks on either side. The band pipeline keeps its rows' spans with it, and the
// raster spool keeps only the spans of the rows it is given.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qelhost {

// The pixels [first, end) of a row outside which it is white; empty for a white row.
struct RowSpan {
  int32_t first = 0, end = 0;
  bool Empty() const { return first >= end; }
  bool operator==(const RowSpan &) const = default;
};

// The span of a row of `width` pixels of Step bytes, a pixel white when its bytes are 0xFF, but
// for a fourth byte when not Fourth. Rows go sixteen pixels at a time, their bytes ANDed, from
// the left until a pixel is not white, then from the right.
template <uint32_t Step, bool Fourth>
RowSpan MarkedSpan(const uint8_t *row, int32_t width) {
  constexpr uint32_t looked = Fourth                                         ? 0xFFFFFFFFu
                              : std::endian::native == std::endian::little ? 0x00FFFFFFu
                                                                           : 0xFFFFFF00u;
  constexpr size_t Block = 16;                  // pixels
  constexpr size_t BlockBytes = Block * Step;  // 16 to 64: whole 16-byte words
  const auto pixels = static_cast<size_t>(width);
  auto white = [&](size_t x) {
    const uint8_t *pixel = row + x * Step;
    if constexpr (Step == 1) {
      return pixel[0] == 0xFF;
    } else if constexpr (Step == 2) {
      return (pixel[0] & pixel[1]) == 0xFF;
    } else if constexpr (Step == 3) {
      return (pixel[0] & pixel[1] & pixel[2]) == 0xFF;
    } else {
      uint32_t word;
      std::memcpy(&word, pixel, sizeof word);
      return (word & looked) == looked;
    }
  };
  auto whiteBlock = [&](size_t x) {
    const uint8_t *at = row + x * Step;
#if defined(__SSE2__)
    __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    for (size_t j = 16; j < BlockBytes; j += 16) {
      all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + j)));
    }
    if constexpr (Step == 4 && !Fourth) {
      all = _mm_or_si128(all, _mm_set1_epi32(static_cast<int>(~looked)));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
#else
    uint64_t all = ~uint64_t{0};
    for (size_t j = 0; j < BlockBytes; j += sizeof all) {
      uint64_t word;
      std::memcpy(&word, at + j, sizeof word);
      all &= word;
    }
    const uint64_t lookedWord = Step == 4 ? uint64_t{looked} << 32 | looked : ~uint64_t{0};
    return (all & lookedWord) == lookedWord;
#endif
  };
  size_t first = 0;
  while (first + Block <= pixels && whiteBlock(first)) first += Block;
  while (first < pixels && white(first)) ++first;
  if (first == pixels) return {};
  size_t end = pixels;
  while (end > first && (end - first) % Block != 0 && white(end - 1)) --end;
  if ((end - first) % Block == 0) {
    while (end >= first + Block && whiteBlock(end - Block)) end -= Block;
    while (white(end - 1)) --end;  // pixel `first` is not white
  }
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

}  // namespace qelhost
