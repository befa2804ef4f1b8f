// Decoding the page images of a job stream: a JBIG (ITU-T T.85) bi-level image entity that
// arrives in chunks, fed one chunk at a time with the chunk's offset in the stream, so that a
// fault is reported where it lies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "bilevel_image.h"

namespace qelstream {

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

  // What a page image may cost. An edge is at most the printer's longest sheet (14 in) at
  // twice its highest resolution (2400 dpi), so any resolution the module is set to fits; a
  // header that claims more is refused before anything is decoded or allocated. Beyond
  // FreePixels, the widest such row times the rows of the longest sheet at the printer's row
  // resolution (600 dpi), every PixelsPerByte further pixels must come with a byte of image
  // data: a few bytes of arithmetic-coded stripe can otherwise stand for billions of rows. (A
  // blank Legal page at 1200 x 600 dpi encodes in about 150 bytes, so no honest page comes near.)
  static constexpr uint32_t MaxWidth = 14 * 2400;
  static constexpr uint32_t MaxRows = 14 * 2400;
  static constexpr uint64_t MaxPixels = uint64_t{MaxWidth} * MaxRows;
  static constexpr uint64_t FreePixels = uint64_t{MaxWidth} * (14 * 600);
  static constexpr uint64_t PixelsPerByte = 1u << 16;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qelstream
