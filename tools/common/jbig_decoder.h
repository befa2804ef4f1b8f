// Decoding the page images of a job stream: a JBIG (ITU-T T.85) bi-level image entity that
// arrives in chunks, fed one chunk at a time with the chunk's offset in the stream, so that a
// fault is reported where it lies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "bilevel_image.h"

namespace qelhost {

class JbigDecoder {
 public:
  // keepRows: keep the decoded rows (for a picture); otherwise they are only counted.
  explicit JbigDecoder(bool keepRows);
  ~JbigDecoder();
  JbigDecoder(const JbigDecoder &) = delete;
  JbigDecoder &operator=(const JbigDecoder &) = delete;

  // Throws StreamError at the offset of the offending byte.
  void Feed(std::span<const uint8_t> bytes, uint64_t streamOffset);
  // The image, once the entity is complete; throws StreamError (at endOffset) when it is not.
  BilevelImage Finish(uint64_t endOffset);

  // Largest image taken: larger ones are refused rather than allocated.
  static constexpr uint64_t MaxPixels = uint64_t{1} << 31;
  static constexpr uint32_t MaxWidth = 1u << 20;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qelhost
