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

namespace qelbase {

// The pixels [first, end) of a row outside which it is white; empty for a white row.
struct RowSpan {
  int32_t first = 0, end = 0;
  bool Empty() const { return first >= end; }
  bool operator==(const RowSpan &) const = default;
};

namespace row_span {

// A pixel of Step bytes is white when those of its bytes that are looked at are 0xFF.
template <uint32_t Step, bool Fourth>
constexpr uint32_t Looked = Fourth                                         ? 0xFFFFFFFFu
                            : std::endian::native == std::endian::little ? 0x00FFFFFFu
                                                                         : 0xFFFFFF00u;

// True when the Pixels pixels at `at` are white: their bytes ANDed, whole 16-byte words of them.
template <uint32_t Step, bool Fourth, size_t Pixels>
bool WhiteBlock(const uint8_t *at) {
  constexpr size_t Bytes = Pixels * Step;
  static_assert(Bytes % 16 == 0);
  constexpr uint32_t looked = Looked<Step, Fourth>;
#if defined(__SSE2__)
  __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
  for (size_t j = 16; j < Bytes; j += 16) {
    all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + j)));
  }
  if constexpr (Step == 4 && !Fourth) {
    all = _mm_or_si128(all, _mm_set1_epi32(static_cast<int>(~looked)));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
#else
  uint64_t all = ~uint64_t{0};
  for (size_t j = 0; j < Bytes; j += sizeof all) {
    uint64_t word;
    std::memcpy(&word, at + j, sizeof word);
    all &= word;
  }
  const uint64_t lookedWord = Step == 4 ? uint64_t{looked} << 32 | looked : ~uint64_t{0};
  return (all & lookedWord) == lookedWord;
#endif
}

}  // namespace row_span

// The span of a row of `width` pixels of Step bytes, a pixel white when its bytes are 0xFF, but
// for a fourth byte when not Fourth. Rows go from the left until a pixel is not white, then from
// the right: 64 bytes of pixels at a time (48 for pixels of 3), their bytes ANDed, then sixteen
// pixels at a time, then one.
template <uint32_t Step, bool Fourth>
RowSpan MarkedSpan(const uint8_t *row, int32_t width) {
  constexpr uint32_t looked = row_span::Looked<Step, Fourth>;
  constexpr size_t Small = 16;                        // pixels: 16 to 64 bytes
  constexpr size_t Big = Step <= 2 ? 64 / Step : 16;  // pixels: 48 or 64 bytes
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
  auto whiteBig = [&](size_t x) { return row_span::WhiteBlock<Step, Fourth, Big>(row + x * Step); };
  auto whiteSmall = [&](size_t x) {
    return row_span::WhiteBlock<Step, Fourth, Small>(row + x * Step);
  };
  size_t first = 0;
  while (first + Big <= pixels && whiteBig(first)) first += Big;
  if constexpr (Big != Small) {
    while (first + Small <= pixels && whiteSmall(first)) first += Small;
  }
  while (first < pixels && white(first)) ++first;
  if (first == pixels) return {};
  // Pixel `first` is not white: no block that holds it is, and the scan stops there at the latest.
  size_t end = pixels;
  while (end >= first + Big && whiteBig(end - Big)) end -= Big;
  if constexpr (Big != Small) {
    while (end >= first + Small && whiteSmall(end - Small)) end -= Small;
  }
  while (white(end - 1)) --end;
  return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
}

}  // namespace qelbase
