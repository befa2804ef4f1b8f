// Colour conversion for the host: RGB to gray ink levels through a tone curve set, 32-bit RGB
// copied row by row, and RGB to CMYK with full black extraction.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "config/config.h"
#include "raster/raster.h"

namespace {

// Source pixels: byte 0 blue, byte 1 green, byte 2 red; a fourth byte is never read.
inline uint8_t GrayLevel(const ToneCurveSet &set, const uint8_t *pixel) {
  const uint32_t sum = static_cast<uint32_t>(set.red[pixel[2]]) + set.green[pixel[1]] +
                       set.blue[pixel[0]];
  // The weights add up to 256: sum >> 8 is the curved luminance; its complement the ink level.
  return static_cast<uint8_t>(~(sum >> 8));
}

inline const ToneCurveSet &ChooseToneCurves(const ToneCurves *tones, uint32_t flags) {
  return (flags & QEL_OBJECT_DARK) != 0 ? tones->toneDark : tones->toneBase;
}

bool IsGrayFormat(uint32_t format) { return (format & PXR_FORMAT_GRAY_MASK) != 0; }

uint32_t SourcePixelStep(const HostBitmap *src) {
  return src->format == PXR_FORMAT_COLOR_BGR24 ? 3 : 4;
}

// Walks both bitmaps row by row, one source pixel of Step bytes to one destination pixel of
// OutStep bytes. Rows of both start stride bytes apart; the pixel routine inlines, so the inner
// loop holds no test of the formats.
template <uint32_t Step, uint32_t OutStep, typename PixelFn>
void ConvertRows(const HostBitmap *src, HostBitmap *dst, PixelFn convertPixel) {
  const size_t width = static_cast<size_t>(src->width);
  const uint8_t *srcRow = src->data;
  uint8_t *dstRow = dst->data;
  for (int32_t row = 0; row < src->height; ++row) {
    const uint8_t *pixel = srcRow;
    uint8_t *out = dstRow;
    for (size_t x = 0; x < width; ++x) {
      convertPixel(pixel, out);
      pixel += Step;
      out += OutStep;
    }
    srcRow += src->stride;
    dstRow += dst->stride;
  }
}

// A pixel's colour as one word: blue in bits 0-7, green 8-15, red 16-23. Its level through
// the curves is GrayLevel's.
constexpr uint32_t WhiteColour = 0x00FFFFFFu;
constexpr bool LittleEndian = std::endian::native == std::endian::little;

inline uint8_t GrayOfColour(const ToneCurveSet &set, uint32_t colour) {
  const uint32_t sum = static_cast<uint32_t>(set.red[colour >> 16]) +
                       set.green[(colour >> 8) & 0xFFu] + set.blue[colour & 0xFFu];
  return static_cast<uint8_t>(~(sum >> 8));
}

inline uint32_t Load32(const uint8_t *bytes) {
  uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The colour of the Step-byte pixel at pixel, reading its three bytes only.
template <uint32_t Step>
inline uint32_t PixelColour(const uint8_t *pixel) {
  if constexpr (Step == 4 && LittleEndian) {
    return Load32(pixel) & WhiteColour;
  } else {
    return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
  }
}

// The colour of pixel i of a whole group from pixel on: a 3-byte pixel is read as a word that
// stays inside the group (the last one with the byte before it, shifted out).
template <uint32_t Step, uint32_t Group>
inline uint32_t GroupPixelColour(const uint8_t *pixel, uint32_t i) {
  if constexpr (Step == 3 && LittleEndian) {
    return i + 1 < Group ? Load32(pixel + 3 * i) & WhiteColour : Load32(pixel + 3 * i - 1) >> 8;
  } else {
    return PixelColour<Step>(pixel + i * Step);
  }
}

// Pixels tested for white at once: sixteen 32-bit pixels (eight words), or eight 3-byte ones
// (three words).
template <uint32_t Step>
inline constexpr uint32_t WhiteGroup = Step == 4 ? 16 : 8;

// True when the WhiteGroup source pixels from pixel on are all white (blue, green and red
// 255). Source row layout: BGR24 is b g r b g r ..., eight pixels in three 64-bit words;
// 32-bit pixels are b g r x, two to a word, and the fourth byte of each is masked off, never
// compared.
template <uint32_t Step>
inline bool AreAllWhite(const uint8_t *pixel) {
  constexpr size_t Words = WhiteGroup<Step> * Step / 8;
  // Word by word into a register: a copy of the whole group into an array on the stack would
  // be read back in halves, which the store cannot forward.
  uint64_t all = ~uint64_t{0};
  for (size_t i = 0; i < Words; ++i) {
    uint64_t word = 0;
    std::memcpy(&word, pixel + 8 * i, sizeof word);
    all &= word;
  }
  if constexpr (Step == 3) {
    return all == ~uint64_t{0};
  } else {
    // b g r of two pixels
    constexpr uint64_t ColourBytes = LittleEndian ? 0x00FFFFFF00FFFFFFull : 0xFFFFFF00FFFFFF00ull;
    return (all & ColourBytes) == ColourBytes;
  }
}

// Text rendered without anti-aliasing: a group of 32-bit pixels that is not all white is most
// often white and black only. With SSE2 such a group is read whole, four pixels a vector, and
// its levels chosen without a branch per pixel and written in one or two stores; true when it
// was such a group, with lastBlack telling the colour of its last pixel. Without SSE2 and for
// 3-byte pixels there is no such step, and these groups go pixel by pixel.
template <uint32_t Step, uint32_t OutStep>
inline bool ConvertTwoToneGroup(const uint8_t *pixel, uint8_t *out, uint8_t whiteLevel,
                                uint8_t blackLevel, bool &lastBlack) {
#if defined(__SSE2__)
  if constexpr (Step == 4) {
    static_assert(WhiteGroup<Step> == 16);
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i black[4];
    __m128i twoTone = _mm_set1_epi32(-1);
    for (int k = 0; k < 4; ++k) {
      const __m128i colour = _mm_and_si128(
          _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixel + 16 * k)), colourMask);
      black[k] = _mm_cmpeq_epi32(colour, zero);
      twoTone = _mm_and_si128(twoTone, _mm_or_si128(black[k], _mm_cmpeq_epi32(colour, colourMask)));
    }
    if (_mm_movemask_epi8(twoTone) != 0xFFFF) return false;
    // One byte a pixel, 0xFF for black, in pixel order.
    const __m128i blackBytes = _mm_packs_epi16(_mm_packs_epi32(black[0], black[1]),
                                               _mm_packs_epi32(black[2], black[3]));
    const __m128i levels =
        _mm_xor_si128(_mm_set1_epi8(static_cast<char>(whiteLevel)),
                      _mm_and_si128(blackBytes, _mm_set1_epi8(static_cast<char>(whiteLevel ^ blackLevel))));
    if constexpr (OutStep == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), levels);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(levels, levels));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi8(levels, levels));
    }
    lastBlack = (_mm_movemask_epi8(blackBytes) & 0x8000) != 0;
    return true;
  }
#endif
  (void)pixel;
  (void)out;
  (void)whiteLevel;
  (void)blackLevel;
  (void)lastBlack;
  return false;
}

// One gray sample per source pixel of Step bytes: OutStep 1 is a byte, OutStep 2 a
// little-endian 16-bit word holding the level in both bytes (L x 257). Text rows are mostly
// white paper, so the row goes in groups of WhiteGroup pixels from its first: a white group
// takes the level the curves give white in one store, any other group is converted pixel by
// pixel, and so are the pixels after the last whole group. A pixel of the colour of the one
// converted before it (strokes of text, photographs scaled up to the page, flat fills) takes
// that pixel's level without the curves. Each group is read before it is written, so a bitmap
// converted onto itself keeps its unread pixels.
template <uint32_t Step, uint32_t OutStep>
void GrayRows(const ToneCurveSet &set, const HostBitmap *src, HostBitmap *dst) {
  constexpr uint32_t GroupPixels = WhiteGroup<Step>;
  const uint8_t whiteLevel = GrayOfColour(set, WhiteColour);
  const uint8_t blackLevel = GrayOfColour(set, 0);
  const size_t width = static_cast<size_t>(src->width);
  const size_t groupsEnd = width - width % GroupPixels;
  const uint8_t *srcRow = src->data;
  uint8_t *dstRow = dst->data;
  for (int32_t row = 0; row < src->height; ++row) {
    const uint8_t *pixel = srcRow;
    uint8_t *out = dstRow;
    uint32_t lastColour = WhiteColour;
    uint8_t lastLevel = whiteLevel;
    auto convertPixel = [&](uint32_t colour, uint8_t *to) {
      if (colour != lastColour) {
        lastColour = colour;
        lastLevel = GrayOfColour(set, colour);
      }
      to[0] = lastLevel;
      if constexpr (OutStep == 2) to[1] = lastLevel;
    };
    size_t x = 0;
    for (; x < groupsEnd; x += GroupPixels, pixel += GroupPixels * Step, out += GroupPixels * OutStep) {
      if (pixel[0] == 0xFF && AreAllWhite<Step>(pixel)) {
        std::memset(out, whiteLevel, GroupPixels * OutStep);
        lastColour = WhiteColour;
        lastLevel = whiteLevel;
        continue;
      }
      // Only a group whose first blue byte is 0 or 255 may be black and white.
      bool lastBlack = false;
      if (static_cast<uint8_t>(pixel[0] + 1) <= 1 &&
          ConvertTwoToneGroup<Step, OutStep>(pixel, out, whiteLevel, blackLevel, lastBlack)) {
        lastColour = lastBlack ? 0 : WhiteColour;
        lastLevel = lastBlack ? blackLevel : whiteLevel;
        continue;
      }
      for (uint32_t i = 0; i < GroupPixels; ++i) {
        convertPixel(GroupPixelColour<Step, GroupPixels>(pixel, i), out + i * OutStep);
      }
    }
    for (; x < width; ++x, pixel += Step, out += OutStep) convertPixel(PixelColour<Step>(pixel), out);
    srcRow += src->stride;
    dstRow += dst->stride;
  }
}

// Output pixel: cyan, magenta, yellow, black, with the part common to all three moved into black.
template <uint32_t Step>
void CmykRows(const HostBitmap *src, HostBitmap *dst) {
  ConvertRows<Step, 4>(src, dst, [](const uint8_t *pixel, uint8_t *out) {
    const uint8_t cyan = static_cast<uint8_t>(255 - pixel[2]);
    const uint8_t magenta = static_cast<uint8_t>(255 - pixel[1]);
    const uint8_t yellow = static_cast<uint8_t>(255 - pixel[0]);
    uint8_t black = cyan < magenta ? cyan : magenta;
    if (yellow < black) black = yellow;
    out[0] = static_cast<uint8_t>(cyan - black);
    out[1] = static_cast<uint8_t>(magenta - black);
    out[2] = static_cast<uint8_t>(yellow - black);
    out[3] = black;
  });
}

void CopyRows(const HostBitmap *src, HostBitmap *dst) {
  const size_t rowBytes = static_cast<size_t>(src->bitsPerPixel / 8) * static_cast<size_t>(src->width);
  const uint8_t *srcRow = src->data;
  uint8_t *dstRow = dst->data;
  for (int32_t row = 0; row < src->height; ++row) {
    std::memmove(dstRow, srcRow, rowBytes);  // the host may convert a bitmap onto itself
    srcRow += src->stride;
    dstRow += dst->stride;
  }
}

}  // namespace

uint8_t ConvertPixelToGray(const ToneCurves *tones, uint32_t flags, const uint8_t *pixel) {
  return GrayLevel(ChooseToneCurves(tones, flags), pixel);
}

void ConvertColourBitmap(const ToneCurves *tones, int32_t cmm, uint32_t flags,
                         const HostBitmap *src, HostBitmap *dst) {
  // Empty bitmaps and bitmaps without raster convert nothing.
  if (src->height <= 0 || src->width <= 0 || src->data == nullptr || dst->data == nullptr) return;
  const uint32_t step = SourcePixelStep(src);
  if (IsGrayFormat(dst->format)) {
    const ToneCurveSet &set = ChooseToneCurves(tones, flags);
    if (dst->bitsPerPixel == 8) {
      step == 3 ? GrayRows<3, 1>(set, src, dst) : GrayRows<4, 1>(set, src, dst);
    } else {
      step == 3 ? GrayRows<3, 2>(set, src, dst) : GrayRows<4, 2>(set, src, dst);
    }
  } else if (src->format == PXR_FORMAT_COLOR_RGB32) {
    CopyRows(src, dst);
  } else if (cmm == 0) {
    step == 3 ? CmykRows<3>(src, dst) : CmykRows<4>(src, dst);
  }
}
