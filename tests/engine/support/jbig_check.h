// Decoding helpers for the engine's tests: a page image as rows of packed bits, an output
// collector that follows the module's side of the encoder callback protocol, and two real
// decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelrender/host_services.h"

namespace varneltest {

// Rows of (width + 7) / 8 bytes, most significant bit leftmost, set bit black.
struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bits;
  size_t RowBytes() const { return (width + 7) / 8; }
  bool operator==(const Bitmap &) const = default;
};

// Collects encoder output the way the module's plane chain does: a first buffer of 65556
// bytes, then buffers of 65536, a new one only for a report of 65536 bytes or more.
class ChunkCollector {
 public:
  struct Chunk {
    std::vector<uint8_t> payload;
    uint32_t used = 0;
  };
  static void Callback(void *self, void **buffer, uint32_t *count);
  EncoderOutputFn fn() const { return &ChunkCollector::Callback; }

  std::vector<Chunk> chunks;
  int calls = 0;
  bool protocolError = false;  // a report arrived while no chunk was handed out
  // Number of further buffers to hand out before answering with null (-1: never fail).
  int failAfter = -1;
  // The concatenated used bytes of all chunks.
  std::vector<uint8_t> Bytes() const;
  void Clear() { chunks.clear(); calls = 0; }
};

// Decodes one BIE with libjbig's full decoder; throws std::runtime_error on a decoding error.
Bitmap DecodeWithLibjbig(const std::vector<uint8_t> &bie);
// Decodes one BIE with libjbig's T.85 decoder (jbg85); throws std::runtime_error on an error.
Bitmap DecodeWithJbg85(const std::vector<uint8_t> &bie);
// Decodes one BIE with the jbgtopbm program into a PBM and reads it back.
Bitmap DecodeWithJbgtopbm(const std::vector<uint8_t> &bie, const std::string &scratchName);

}  // namespace varneltest
