// The engine's T.85 encoder and jbigkit's jbg85 encode the same fuzzed image, fed the same way;
// the target fails on the first byte where their streams differ.
//
// Input: 8 bytes of shape, then the pixels. Shape: width 1 to 2048 (two bytes), height 1 to 512
// (two bytes), band rows 1 to 64, a stride change of -8 to +7 bytes (the stride stays at least 1),
// the rows given (all, or fewer: the encoder completes the image with white), and the output
// buffer size with a flag for null (white) rows. The pixels are the remaining bytes, repeated
// from the start of the image when they run out, so that short inputs make lines equal to the
// ones above. At most 2048 x 512 dots: a run takes a few milliseconds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/t85_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  const uint32_t width = 1 + ((data[0] | data[1] << 8) & 2047);
  const uint32_t height = 1 + ((data[2] | data[3] << 8) & 511);
  const uint32_t bandRows = 1 + data[4] % 64;
  const size_t rowBytes = (width + 7) / 8;
  const int stride0 = static_cast<int>(rowBytes) + static_cast<int>(data[5] % 16) - 8;
  const size_t stride = stride0 < 1 ? 1 : static_cast<size_t>(stride0);
  const uint32_t rowsGiven = data[6] < 192 ? height : data[6] % (height + 1);
  const bool nullRows = (data[7] & 0x80) != 0;
  const uint32_t bufferSize = (data[7] & 0x40) != 0 ? 1 + (data[7] & 0x3f) : 65536;
  const uint8_t *pixels = data + 8;
  const size_t pixelBytes = size - 8;

  std::vector<uint8_t> rows(stride * height, 0);
  if (pixelBytes > 0) {
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = pixels[i % pixelBytes];
  }
  const varneltest::T85Input input{width, height, nullRows ? nullptr : rows.data(), stride,
                                   rowsGiven};
  const std::vector<uint8_t> expected = varneltest::EncodeWithJbg85(input);
  const std::vector<uint8_t> ours = varneltest::EncodeWithEngine(input, bandRows, bufferSize);
  if (ours != expected) {
    size_t at = 0;
    while (at < ours.size() && at < expected.size() && ours[at] == expected[at]) ++at;
    std::fprintf(stderr, "%ux%u: streams differ at byte %zu (jbg85 %zu bytes, engine %zu)\n", width,
                 height, at, expected.size(), ours.size());
    std::abort();
  }
  return 0;
}
