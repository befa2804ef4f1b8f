#include "turned_pages.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace qelhost {
namespace {

// The rows of the source that rows [firstRow, firstRow + rows) of the turned page are made of.
int32_t MirroredFirstRow(const qelbase::RasterLayout &layout, int32_t firstRow, int32_t rows) {
  if (firstRow < 0 || rows < 0 || firstRow + rows > layout.height) {
    throw std::logic_error("a band outside the turned page");
  }
  return layout.height - firstRow - rows;
}

template <uint32_t Bytes>
void TurnPixels(uint8_t *pixels, size_t stride, size_t width, size_t rows) {
  const auto swap = [](uint8_t *one, uint8_t *other) {
    uint8_t held[Bytes];
    std::memcpy(held, one, Bytes);
    std::memcpy(one, other, Bytes);
    std::memcpy(other, held, Bytes);
  };
  // Row a from the top and row b from the bottom trade places, each read backwards.
  for (size_t a = 0; a < rows / 2; ++a) {
    uint8_t *top = pixels + a * stride, *bottom = pixels + (rows - 1 - a) * stride;
    for (size_t x = 0; x < width; ++x) swap(top + x * Bytes, bottom + (width - 1 - x) * Bytes);
  }
  // The middle row of an odd count is read backwards in its place.
  if (rows % 2 == 1) {
    uint8_t *middle = pixels + rows / 2 * stride;
    for (size_t x = 0; x < width / 2; ++x) {
      swap(middle + x * Bytes, middle + (width - 1 - x) * Bytes);
    }
  }
}

// Gray marks, a byte a pixel: eight pixels at a time, each eight read backwards in one word.
void TurnGray(uint8_t *pixels, size_t stride, size_t width, size_t rows) {
  const auto load = [](const uint8_t *at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return __builtin_bswap64(word);
  };
  const auto store = [](uint8_t *at, uint64_t word) { std::memcpy(at, &word, sizeof word); };
  for (size_t a = 0; a < rows / 2; ++a) {
    uint8_t *top = pixels + a * stride, *bottom = pixels + (rows - 1 - a) * stride;
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const uint64_t upper = load(top + x), lower = load(bottom + width - 8 - x);
      store(top + x, lower);
      store(bottom + width - 8 - x, upper);
    }
    for (; x < width; ++x) std::swap(top[x], bottom[width - 1 - x]);
  }
  if (rows % 2 == 1) {
    uint8_t *middle = pixels + rows / 2 * stride;
    size_t left = 0, right = width;  // [left, right) is still to turn
    for (; right - left >= 16; left += 8, right -= 8) {
      const uint64_t first = load(middle + left), last = load(middle + right - 8);
      store(middle + left, last);
      store(middle + right - 8, first);
    }
    std::reverse(middle + left, middle + right);
  }
}

}  // namespace

void TurnRows(uint8_t *pixels, size_t stride, int32_t width, int32_t rows, uint32_t pixelBytes) {
  if (width <= 0 || rows <= 0) return;
  const size_t w = size_t(width), n = size_t(rows);
  switch (pixelBytes) {
    case 1: return TurnGray(pixels, stride, w, n);
    case 2: return TurnPixels<2>(pixels, stride, w, n);
    case 3: return TurnPixels<3>(pixels, stride, w, n);
    case 4: return TurnPixels<4>(pixels, stride, w, n);
    default: throw std::logic_error("a pixel of neither 1, 2, 3 nor 4 bytes to turn");
  }
}

void TurnedPages::RenderRows(int page, const qelbase::RasterLayout &layout, int32_t firstRow,
                             int32_t rows, uint8_t *pixels, size_t stride) {
  source_.RenderRows(page, layout, MirroredFirstRow(layout, firstRow, rows), rows, pixels, stride);
  TurnRows(pixels, stride, layout.width, rows, 4);
}

uint32_t TurnedPages::BandMarkPixelBytes(int page, const qelbase::RasterLayout &layout,
                                         int32_t firstRow, int32_t rows) {
  return source_.BandMarkPixelBytes(page, layout, MirroredFirstRow(layout, firstRow, rows), rows);
}

void TurnedPages::RenderMarks(int page, const qelbase::RasterLayout &layout, int32_t firstRow,
                              int32_t rows, uint32_t pixelBytes, uint8_t *pixels, size_t stride) {
  // The rows are white on entry, so white turned is white: only the marks move.
  source_.RenderMarks(page, layout, MirroredFirstRow(layout, firstRow, rows), rows, pixelBytes,
                      pixels, stride);
  TurnRows(pixels, stride, layout.width, rows, pixelBytes);
}

}  // namespace qelhost
