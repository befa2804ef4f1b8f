// The size an encoded image claims in its own header, read before any decoder sees it, so that a
// claim beyond what the printer can use is refused before the decoder allocates for it. Plain
// byte parsing: nothing is allocated, nothing past `size` is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace qelinputs {

struct ImageClaim {
  uint64_t width = 0, height = 0;  // height 0: not stated in the header (a striped JBIG2 page)
  uint32_t components = 1;         // alpha counted
  uint32_t bits = 8;               // a sample
};

// The bytes of the samples as the image's coding has them (MuPDF's readers hold them so,
// whole, before they make 8-bit pixels of them), for a claim within MaxImagePixels.
inline uint64_t DecodedBytes(const ImageClaim &claim) {
  return claim.width * claim.height * claim.components * ((uint64_t{claim.bits} + 7) / 8);
}

// JPEG 2000: a codestream (SIZ marker) or a JP2 file (its image header box, or the codestream
// inside it). nullopt when neither is found within the bytes.
std::optional<ImageClaim> JpxClaim(const uint8_t *data, size_t size);

// JBIG2: the largest page information segment among the segments in the bytes, in the embedded
// form (segments only, as a PDF holds them) or as a file (with its file header). nullopt when
// no page information segment is found before the bytes end or a segment cannot be read.
std::optional<ImageClaim> Jbig2Claim(const uint8_t *data, size_t size);

// JBIG2 symbol dictionaries: a segment that says it makes more symbols than its coded data can
// hold, at most MaxJbig2SymbolsPerByte a byte of the data after its counts (a symbol's height,
// width and bitmap take some bits; real dictionaries spend tens of bytes a glyph). jbig2dec
// decodes the symbols claimed one after another, reading past the data's end as if more came,
// so that 19 bytes claiming six million symbols hold it for minutes. The first such segment,
// or nullopt.
inline constexpr uint64_t MaxJbig2SymbolsPerByte = 8;
struct Jbig2Symbols {
  uint64_t claimed = 0;  // new symbols the segment says it makes
  uint64_t bytes = 0;    // the segment's data
};
std::optional<Jbig2Symbols> Jbig2SymbolsBeyondTheirData(const uint8_t *data, size_t size);

// PNG: the image header chunk's size, channels and bit depth. nullopt when it is not there.
std::optional<ImageClaim> PngClaim(const uint8_t *data, size_t size);

// TIFF: each image file directory's size, samples and bits, in the file's order, handed to
// `each` until it returns false. A directory that lies outside the bytes ends the walk, as does
// one met before (a loop). Returns false when the bytes are no TIFF of 32-bit offsets, or
// when the directories' entries, overlapping, come to more than four times the bytes. (Unlike
// the others, this one allocates: the offsets of the directories met.)
bool EachTiffClaim(const uint8_t *data, size_t size,
                   const std::function<bool(const ImageClaim &)> &each);

}  // namespace qelinputs
