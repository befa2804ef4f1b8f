// The engine's T.85 encoder and jbigkit's jbg85 encode the same fuzzed image, fed the same way;
// the target fails on the first byte where their streams differ.
//
// Input: 8 bytes of shape, then the pixels. Shape: width 1 to 2048 (two bytes), height 1 to 512
// (two bytes), band rows 1 to 64, a stride change of -8 to +7 bytes (the stride stays at least 1),
// the rows given (all, or fewer: the encoder completes the image with white), and the output
// buffer size with a flag for null (white) rows. The pixels are the remaining bytes, repeated
// from the start of the image when they run out, so that short inputs make lines equal to the
// ones above. At most 2048 x 512 dots: a run takes a few milliseconds.
//
// The engine encodes it a second time with its plain plans of a line (no AVX-512 VBMI), which
// must give the same bytes. It then encodes the image again with an image encoded ahead
// (varnel::AheadEncoder) in the same bands: the given pixels (white rows too), with every row
// from one row on (which the input's length picks) changed, as a module's band intake may change
// them; its stream must be jbg85's too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <varnel/varnel.h>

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
  varnel::UsePlainEncoderLines(true);
  const std::vector<uint8_t> plain = varneltest::EncodeWithEngine(input, bandRows, bufferSize);
  varnel::UsePlainEncoderLines(false);
  std::vector<uint8_t> changed = rows;
  const size_t from = (pixelBytes * 7 + width) % (height + 1);  // height: nothing changed
  for (size_t r = from; r < height; ++r) changed[r * stride] ^= static_cast<uint8_t>(0x80 >> (r % 8));
  const varneltest::T85Input ahead{width, height, changed.data(), stride, rowsGiven};
  const std::vector<uint8_t> replayed =
      varneltest::EncodeWithEngineAhead(input, ahead, bandRows, bufferSize);
  for (const std::vector<uint8_t> *stream : {&ours, &plain, &replayed}) {
    if (*stream != expected) {
      size_t at = 0;
      while (at < stream->size() && at < expected.size() && (*stream)[at] == expected[at]) ++at;
      std::fprintf(stderr, "%ux%u%s: streams differ at byte %zu (jbg85 %zu bytes, engine %zu)\n",
                   width, height,
                   stream == &ours ? "" : stream == &plain ? " plain lines" : " encoded ahead", at,
                   expected.size(),
                   stream->size());
      std::abort();
    }
  }
  return 0;
}
