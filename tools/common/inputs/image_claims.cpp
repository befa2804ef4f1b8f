#include "image_claims.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace qelinputs {
namespace {

uint32_t Big32(const uint8_t *p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Big16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// The SIZ marker segment that follows SOC: the grid's size less its offsets, the components.
std::optional<ImageClaim> CodestreamClaim(const uint8_t *data, size_t size) {
  // SOC, SIZ, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz (then tile sizes, Csiz).
  if (size < 4 + 2 + 2 + 16 + 16 + 2 || Big16(data) != 0xFF4F || Big16(data + 2) != 0xFF51) {
    return std::nullopt;
  }
  const uint8_t *siz = data + 6;
  const uint32_t xsiz = Big32(siz + 2), ysiz = Big32(siz + 6);
  const uint32_t xo = Big32(siz + 10), yo = Big32(siz + 14);
  ImageClaim claim;
  claim.width = xsiz > xo ? xsiz - xo : 0;
  claim.height = ysiz > yo ? ysiz - yo : 0;
  claim.components = Big16(siz + 34);
  return claim;
}

}  // namespace

std::optional<ImageClaim> JpxClaim(const uint8_t *data, size_t size) {
  if (size >= 2 && Big16(data) == 0xFF4F) return CodestreamClaim(data, size);
  // JP2: boxes of length, type; the image header box (in the header superbox) gives height,
  // width and components; the contiguous codestream box holds the codestream.
  size_t at = 0;
  while (at + 8 <= size) {
    uint64_t length = Big32(data + at);
    const uint8_t *type = data + at + 4;
    size_t header = 8;
    if (length == 1) {
      if (at + 16 > size) return std::nullopt;
      length = uint64_t{Big32(data + at + 8)} << 32 | Big32(data + at + 12);
      header = 16;
    } else if (length == 0) {
      length = size - at;  // to the end of the file
    }
    if (length < header) return std::nullopt;
    if (std::memcmp(type, "jp2h", 4) == 0) {
      at += header;  // into the superbox
      continue;
    }
    if (std::memcmp(type, "ihdr", 4) == 0) {
      if (at + header + 10 > size) return std::nullopt;
      const uint8_t *ihdr = data + at + header;
      return ImageClaim{Big32(ihdr + 4), Big32(ihdr), Big16(ihdr + 8)};
    }
    if (std::memcmp(type, "jp2c", 4) == 0) return CodestreamClaim(data + at + header, size - at - header);
    if (length > size - at) return std::nullopt;
    at += static_cast<size_t>(length);
  }
  return std::nullopt;
}

namespace {

// Each segment of JBIG2 bytes, embedded (segments only) or a file (its header first), in order:
// its type, the start of its data and the data's length in the bytes (the stated length, or
// what is left of the bytes when that is shorter). In a file of random-access organisation the
// data come after all the headers: what follows the header is handed on, with `inPlace` false.
// Stops at the end of the bytes, at a segment that cannot be read, at the end of file segment,
// or after `each` returns false.
void EachJbig2Segment(
    const uint8_t *data, size_t size,
    const std::function<bool(uint8_t, const uint8_t *, size_t, bool inPlace)> &each) {
  static const uint8_t FileId[8] = {0x97, 'J', 'B', '2', 0x0D, 0x0A, 0x1A, 0x0A};
  size_t at = 0;
  bool sequential = true;
  if (size >= 9 && std::memcmp(data, FileId, 8) == 0) {
    const uint8_t flags = data[8];
    // Bit 0: sequential organisation (else all headers come first, which reads the same here);
    // bit 1 clear: a page count follows.
    sequential = (flags & 1) != 0;
    at = 9 + ((flags & 2) != 0 ? 0 : 4);
  }
  // Segment headers: number, flags, referred-to segments, page association, data length.
  while (at + 6 <= size) {
    const uint32_t number = Big32(data + at);
    const uint8_t flags = data[at + 4];
    const uint8_t type = flags & 63;
    size_t p = at + 5;
    uint64_t referred = data[p] >> 5;
    if (referred == 7) {
      if (p + 4 > size) break;
      referred = Big32(data + p) & 0x1FFFFFFF;
      p += 4 + (referred + 1 + 7) / 8;
    } else {
      p += 1;
    }
    const size_t referredSize = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    if (referred > size) break;
    p += static_cast<size_t>(referred) * referredSize;
    p += (flags & 64) != 0 ? 4 : 1;
    if (p + 4 > size) break;
    const uint32_t length = Big32(data + p);
    p += 4;
    const size_t held = sequential ? std::min<size_t>(length, size - p) : size - p;
    if (!each(type, data + p, held, sequential)) break;
    if (type == 51) break;  // end of file
    if (!sequential) {
      at = p;
      continue;
    }
    // A length of all ones is an immediate generic region of unknown length: stop there.
    if (length == 0xFFFFFFFF || length > size - p) break;
    at = p + length;
  }
}

}  // namespace

std::optional<ImageClaim> Jbig2Claim(const uint8_t *data, size_t size) {
  std::optional<ImageClaim> largest;
  EachJbig2Segment(data, size, [&](uint8_t type, const uint8_t *p, size_t length, bool) {
    if (type == 48 && length >= 8) {  // page information: width, height first
      const ImageClaim page{Big32(p), Big32(p + 4) == 0xFFFFFFFF ? 0 : Big32(p + 4), 1};
      if (!largest || page.width * std::max<uint64_t>(page.height, 1) >
                          largest->width * std::max<uint64_t>(largest->height, 1)) {
        largest = page;
      }
    }
    return true;
  });
  return largest;
}

std::optional<Jbig2Symbols> Jbig2SymbolsBeyondTheirData(const uint8_t *data, size_t size) {
  std::optional<Jbig2Symbols> beyond;
  EachJbig2Segment(data, size, [&](uint8_t type, const uint8_t *p, size_t length, bool inPlace) {
    if (type != 0 || !inPlace || length < 2) return true;  // symbol dictionaries, their data here
    // Flags: bit 0 Huffman coding, bit 1 refinement or aggregation, bits 10-11 the generic
    // template, bit 12 the refinement template; then the adaptive pixels each coding has, then
    // the counts of exported and new symbols.
    const uint16_t flags = static_cast<uint16_t>(p[0] << 8 | p[1]);
    size_t counts = 2;
    if ((flags & 1) == 0) counts += ((flags >> 10) & 3) == 0 ? 8 : 2;
    if ((flags & 2) != 0 && (flags & 0x1000) == 0) counts += 4;
    if (counts + 8 > length) return true;
    const uint32_t made = Big32(p + counts + 4);
    if (made > MaxJbig2SymbolsPerByte * (length - counts - 8)) {
      beyond = Jbig2Symbols{made, length};
      return false;
    }
    return true;
  });
  return beyond;
}

std::optional<ImageClaim> PngClaim(const uint8_t *data, size_t size) {
  // The signature, then IHDR: length, type, width, height, bit depth, colour type.
  if (size < 8 + 8 + 10 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0 ||
      std::memcmp(data + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  const uint8_t *ihdr = data + 16;
  uint32_t channels = 1;
  switch (ihdr[9]) {
    case 2: channels = 3; break;  // RGB
    case 4: channels = 2; break;  // gray and alpha
    case 6: channels = 4; break;  // RGB and alpha
    default: break;               // gray, palette
  }
  return ImageClaim{Big32(ihdr), Big32(ihdr + 4), channels, ihdr[8]};
}

bool EachTiffClaim(const uint8_t *data, size_t size,
                   const std::function<bool(const ImageClaim &)> &each) {
  if (size < 8) return false;
  const bool little = data[0] == 'I' && data[1] == 'I';
  if (!little && !(data[0] == 'M' && data[1] == 'M')) return false;
  const auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(data[at] | data[at + 1] << 8) : Big16(data + at);
  };
  const auto u32 = [&](size_t at) -> uint32_t {
    return little ? uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 |
                        uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24
                  : Big32(data + at);
  };
  if (u16(2) != 42) return false;
  uint64_t directory = u32(4);
  // Directories may overlap, each at an offset of its own (MuPDF refuses a loop); the entries
  // read are bounded by the bytes, four times over.
  std::unordered_set<uint64_t> seen;
  uint64_t read = 0;
  while (directory != 0 && seen.insert(directory).second) {
    if (directory + 2 > size) break;
    const uint32_t entries = u16(size_t(directory));
    if (directory + 2 + uint64_t{entries} * 12 + 4 > size) break;
    read += entries;
    if (read > uint64_t{size} * 4) return false;
    ImageClaim claim;
    for (uint32_t i = 0; i < entries; ++i) {
      const size_t entry = size_t(directory) + 2 + size_t{i} * 12;
      const uint32_t tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
      // A SHORT or a LONG value, in the entry itself when it fits (the first of several
      // SHORTs; more than two are elsewhere, the first read from there).
      uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
      if (type == 3 && count > 2) {
        const uint32_t at = u32(entry + 8);
        value = uint64_t{at} + 2 <= size ? u16(at) : 0;
      }
      switch (tag) {
        case 256: claim.width = value; break;
        case 257: claim.height = value; break;
        case 258: claim.bits = value; break;
        case 277: claim.components = value; break;
        default: break;
      }
    }
    if (!each(claim)) return true;
    directory = u32(size_t(directory) + 2 + size_t{entries} * 12);
  }
  return true;
}

}  // namespace qelinputs
