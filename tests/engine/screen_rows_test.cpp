// The row kernels of the halftoner, portable and vector, against a pixel-by-pixel reading of
// the tile: rows that end mid-byte or mid-vector, tiles narrower than a vector or of odd width,
// first columns anywhere in the tile, and levels equal to their threshold.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "screen_rows.h"

namespace varneltest {
namespace {

using varnel::RowKernel;

// A tile row's ring: tile column i % tileWidth at every ring index.
std::vector<uint8_t> Ring(const std::vector<uint8_t> &cells) {
  const auto width = static_cast<uint32_t>(cells.size());
  std::vector<uint8_t> ring(varnel::ThresholdRingPeriod(width) + varnel::ThresholdRingSlack);
  for (size_t i = 0; i < ring.size(); ++i) ring[i] = cells[i % width];
  return ring;
}

// Bit 7 of byte 0 the first pixel; black where ink >= threshold; bits past the row clear.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &ink, const std::vector<uint8_t> &cells,
                              uint32_t column) {
  std::vector<uint8_t> out((ink.size() + 7) / 8, 0);
  for (size_t x = 0; x < ink.size(); ++x) {
    if (ink[x] >= cells[(column + x) % cells.size()]) {
      out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
    }
  }
  return out;
}

template <RowKernel Kernel>
std::vector<uint8_t> Halftone(const std::vector<uint8_t> &ink, const std::vector<uint8_t> &ring,
                              uint32_t period, uint32_t column) {
  // One guard byte past the row's bytes must survive.
  std::vector<uint8_t> out((ink.size() + 7) / 8 + 1, 0xA5);
  varnel::HalftoneRow<Kernel>(ink.data(), static_cast<uint32_t>(ink.size()), ring.data(), period,
                              column, out.data());
  EXPECT_EQ(out.back(), 0xA5) << "wrote past the row";
  out.pop_back();
  return out;
}

TEST(ScreenRows, BothKernelsMatchThePixelByPixelTile) {
  struct Case {
    const char *name;
    uint32_t width;
    uint32_t tileWidth;
  };
  const Case cases[] = {
      {"empty row", 0, 16},
      {"one pixel", 1, 16},
      {"short of a byte", 7, 16},
      {"one byte", 8, 16},
      {"a byte and a bit", 9, 16},
      {"short of a vector", 15, 16},
      {"one vector", 16, 16},
      {"a vector and a byte and some", 27, 16},
      {"page-like row, odd tile", 301, 23},
      {"tile of one cell", 40, 1},
      {"tile of three cells", 45, 3},
      {"tile of seven cells", 53, 7},
      {"tile just past a vector", 70, 17},
      {"wide tile", 200, 150},
  };
  std::mt19937 random(7);
  for (const Case &test : cases) {
    std::vector<uint8_t> cells(test.tileWidth);
    for (uint8_t &cell : cells) cell = static_cast<uint8_t>(1 + random() % 255);
    const std::vector<uint8_t> ring = Ring(cells);
    const uint32_t period = varnel::ThresholdRingPeriod(test.tileWidth);
    // Levels of every kind: ink 0, full ink, a level equal to its threshold, one below it.
    std::vector<uint8_t> ink(test.width);
    for (const uint32_t column : {0u, test.tileWidth / 2, test.tileWidth - 1}) {
      for (uint32_t x = 0; x < test.width; ++x) {
        const uint8_t threshold = cells[(column + x) % test.tileWidth];
        const uint32_t kind = static_cast<uint32_t>(random() % 5);
        ink[x] = kind == 0   ? 0
                 : kind == 1 ? 255
                 : kind == 2 ? threshold
                 : kind == 3 ? static_cast<uint8_t>(threshold - 1)
                             : static_cast<uint8_t>(random());
      }
      SCOPED_TRACE(std::string(test.name) + ", column " + std::to_string(column));
      const std::vector<uint8_t> expected = Expected(ink, cells, column);
      EXPECT_EQ(Halftone<RowKernel::Portable>(ink, ring, period, column), expected);
      EXPECT_EQ(Halftone<RowKernel::Sse2>(ink, ring, period, column), expected);
    }
  }
}

}  // namespace
}  // namespace varneltest
