// The two T.85 encoders side by side, for the tests, the fuzz target and the benchmark: jbigkit's
// jbg85 with the engine's options, fed the way the engine feeds its own encoder, and the engine's
// encoder through its host services; and the page images of a job stream, to hold its pages to
// jbg85's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varneltest {

// Rows as the encoder services take them: `rowsGiven` rows of `stride` bytes from `rows` (white
// when rows is null), of which (width + 7) / 8 bytes are read and never more than the stride (a
// shorter row is completed with white); the image is completed with white rows to its height.
struct T85Input {
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t *rows = nullptr;
  size_t stride = 0;
  uint32_t rowsGiven = 0;
};

// jbg85 with typical prediction, 128-row stripes, no adaptive-template moves, the three-row
// template and fixed height: the stream the engine's encoder must reproduce byte for byte.
std::vector<uint8_t> EncodeWithJbg85(const T85Input &input);

// The engine's HostEncoder services: one SetSize, the rows in bands of bandRows (the last band
// shorter), Finish; the output collected from buffers of bufferSize bytes.
std::vector<uint8_t> EncodeWithEngine(const T85Input &input, uint32_t bandRows,
                                      uint32_t bufferSize = 65536);

// The same, with the image `ahead` (of the same size, its rows read as the encoder reads them)
// encoded ahead by varnel::AheadEncoder in the same bands, each band offered on this thread just
// before the encoder gets its rows (and the rest before Finish): the stream must not change.
std::vector<uint8_t> EncodeWithEngineAhead(const T85Input &input, const T85Input &ahead,
                                           uint32_t bandRows, uint32_t bufferSize = 65536);

// The page images in a job stream, each the concatenation of its IMAGELEN chunks, in page order.
std::vector<std::vector<uint8_t>> PageImages(const std::string &stream);

}  // namespace varneltest
