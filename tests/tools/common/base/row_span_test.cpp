// The span of a row's marks (MarkedSpan) against a plain scan of every pixel, for marks on
// either side of each block the scan takes at once, and for every byte of a pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "row_span.h"

namespace qelbase {
namespace {

// The span by looking at every pixel.
RowSpan PlainSpan(const std::vector<uint8_t> &row, uint32_t step, bool fourth, int32_t width) {
  RowSpan span{width, 0};
  for (int32_t x = 0; x < width; ++x) {
    for (uint32_t b = 0; b < step; ++b) {
      if ((b < 3 || fourth) && row[size_t(x) * step + b] != 0xFF) {
        span = {std::min(span.first, x), x + 1};
      }
    }
  }
  return span.Empty() ? RowSpan{} : span;
}

template <uint32_t Step, bool Fourth>
void CheckEveryMarkPlacement() {
  for (const int32_t width : {1, 15, 16, 17, 31, 33, 47, 48, 49, 63, 64, 65, 97, 128, 129, 200}) {
    // Each mark alone, each pair of a mark near the left and one anywhere to its right, and
    // none; a mark in each byte of its pixel in turn.
    std::vector<std::pair<int32_t, int32_t>> marks = {{-1, -1}};
    for (int32_t a = 0; a < width; ++a) marks.push_back({a, -1});
    for (int32_t a = 0; a < std::min(width, 20); ++a) {
      for (int32_t b = a + 1; b < width; ++b) marks.push_back({a, b});
    }
    for (const auto &[a, b] : marks) {
      const uint32_t byte = uint32_t(a + b + 2) % Step;
      std::vector<uint8_t> row(size_t(width) * Step, 0xFF);
      if (!Fourth && Step == 4) {
        for (size_t x = 3; x < row.size(); x += 4) row[x] = 0;  // not the source's to set
      }
      for (const int32_t x : {a, b}) {
        if (x >= 0) row[size_t(x) * Step + byte] = 0x7F;
      }
      SCOPED_TRACE("step " + std::to_string(Step) + ", width " + std::to_string(width) +
                   ", marks at " + std::to_string(a) + " and " + std::to_string(b));
      const RowSpan span = MarkedSpan<Step, Fourth>(row.data(), width);
      const RowSpan plain = PlainSpan(row, Step, Fourth, width);
      EXPECT_TRUE(span == plain) << "[" << span.first << ", " << span.end << ") for ["
                                 << plain.first << ", " << plain.end << ")";
    }
  }
}

TEST(MarkedSpanTest, IsThePlainScansSpanWhereverTheMarksAre) {
  CheckEveryMarkPlacement<1, true>();
  CheckEveryMarkPlacement<2, true>();
  CheckEveryMarkPlacement<3, true>();
  CheckEveryMarkPlacement<4, true>();
  CheckEveryMarkPlacement<4, false>();
}

}  // namespace
}  // namespace qelbase
