// A decoded page image: 1 bit a pixel, most significant bit leftmost, a set bit a black dot,
// rows `stride` bytes apart, bits past the last pixel of a row clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qelstream {

struct BilevelImage {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bits;  // empty when the rows were only counted
  uint64_t blackDots = 0;
  // The box that holds every black dot, in pixels: [marksLeft, marksRight) x [marksTop,
  // marksBottom); all 0 when there is none.
  uint32_t marksLeft = 0, marksTop = 0, marksRight = 0, marksBottom = 0;

  std::span<const uint8_t> Row(uint32_t y) const { return {bits.data() + y * stride, stride}; }
};

// Black dots of one row of `widthDots` pixels; bits past the last pixel are not counted.
uint64_t CountBlackDots(std::span<const uint8_t> row, uint32_t widthDots);
// Widens the image's box of marks by the black dots of row y (bits past the last pixel clear).
void AddRowMarks(BilevelImage &image, std::span<const uint8_t> row, uint32_t y);

// How a picture's pixels stand for the page image's dots.
enum class PngPixels {
  Dots,    // one pixel a dot, 1-bit gray (black 0, white 1)
  // Square pixels, as viewers show them: where dpiX is a multiple of dpiY (1200 x 600), each
  // run of dpiX / dpiY dots across is one 8-bit pixel, black when all are black, white when
  // none is, gray 128 between; at one resolution both ways the same as Dots.
  Square,
};

// Writes the image as a gray PNG with its resolution recorded, through a temporary file beside
// `path` that is renamed into place. Throws HostError (Output).
void WriteBilevelPng(const std::string &path, const BilevelImage &image, int dpiX, int dpiY,
                     PngPixels pixels = PngPixels::Dots);

}  // namespace qelstream
