// The size an encoded image claims in its own header, read before any decoder sees it, so that a
// claim beyond what the printer can use is refused before the decoder allocates for it. Plain
// byte parsing: nothing is allocated, nothing past `size` is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qelhost {

struct ImageClaim {
  uint64_t width = 0, height = 0;  // height 0: not stated in the header (a striped JBIG2 page)
  uint32_t components = 1;
};

// JPEG 2000: a codestream (SIZ marker) or a JP2 file (its image header box, or the codestream
// inside it). nullopt when neither is found within the bytes.
std::optional<ImageClaim> JpxClaim(const uint8_t *data, size_t size);

// JBIG2: the largest page information segment among the segments in the bytes, in the embedded
// form (segments only, as a PDF holds them) or as a file (with its file header). nullopt when
// no page information segment is found before the bytes end or a segment cannot be read.
std::optional<ImageClaim> Jbig2Claim(const uint8_t *data, size_t size);

}  // namespace qelhost
