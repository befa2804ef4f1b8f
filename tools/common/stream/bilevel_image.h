// A decoded page image: 1 bit a pixel, most significant bit leftmost, a set bit a black dot,
// rows `stride` bytes apart, bits past the last pixel of a row clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qelhost {

struct BilevelImage {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bits;  // empty when the rows were only counted
  uint64_t blackDots = 0;

  std::span<const uint8_t> Row(uint32_t y) const { return {bits.data() + y * stride, stride}; }
};

// Black dots of one row of `widthDots` pixels; bits past the last pixel are not counted.
uint64_t CountBlackDots(std::span<const uint8_t> row, uint32_t widthDots);

// Writes the image as a 1-bit gray PNG (black 0, white 1) with its resolution recorded, through
// a temporary file beside `path` that is renamed into place. Throws HostError (Output).
void WriteBilevelPng(const std::string &path, const BilevelImage &image, int dpiX, int dpiY);

}  // namespace qelhost
