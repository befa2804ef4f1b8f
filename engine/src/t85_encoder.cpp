#include "t85_encoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "exported.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VARNEL_WIDE_LINES 1
#endif

namespace varnel {
namespace {

constexpr size_t PadBefore = 8;
constexpr size_t PadAfter = 8;

constexpr uint8_t Esc = 0xff;
constexpr uint8_t Stuff = 0x00;
constexpr uint8_t Sdnorm = 0x02;
// Header option bits: typical prediction on (TPBON); LRLTWO, VLENGTH, TPDON and DPON off.
constexpr uint8_t OptionTypicalPrediction = 0x08;
// The context that codes whether a line is typical; it shares its state with the pixel context
// of the same number, as the coding rules require.
constexpr uint32_t TypicalContext = 0x0e5;

// The probability estimation of the QM coder (T.82 table 24): for each state, Qe, the state
// after an MPS, and the state after an LPS with 0x80 set where the MPS flips.
constexpr uint16_t Qe[113] = {
    0x5a1d, 0x2586, 0x1114, 0x080b, 0x03d8, 0x01da, 0x00e5, 0x006f, 0x0036, 0x001a, 0x000d, 0x0006,
    0x0003, 0x0001, 0x5a7f, 0x3f25, 0x2cf2, 0x207c, 0x17b9, 0x1182, 0x0cef, 0x09a1, 0x072f, 0x055c,
    0x0406, 0x0303, 0x0240, 0x01b1, 0x0144, 0x00f5, 0x00b7, 0x008a, 0x0068, 0x004e, 0x003b, 0x002c,
    0x5ae1, 0x484c, 0x3a0d, 0x2ef1, 0x261f, 0x1f33, 0x19a8, 0x1518, 0x1177, 0x0e74, 0x0bfb, 0x09f8,
    0x0861, 0x0706, 0x05cd, 0x04de, 0x040f, 0x0363, 0x02d4, 0x025c, 0x01f8, 0x01a4, 0x0160, 0x0125,
    0x00f6, 0x00cb, 0x00ab, 0x008f, 0x5b12, 0x4d04, 0x412c, 0x37d8, 0x2fe8, 0x293c, 0x2379, 0x1edf,
    0x1aa9, 0x174e, 0x1424, 0x119c, 0x0f6b, 0x0d51, 0x0bb6, 0x0a40, 0x5832, 0x4d1c, 0x438e, 0x3bdd,
    0x34ee, 0x2eae, 0x299a, 0x2516, 0x5570, 0x4ca9, 0x44d9, 0x3e22, 0x3824, 0x32b4, 0x2e17, 0x56a8,
    0x4f46, 0x47e5, 0x41cf, 0x3c3d, 0x375e, 0x5231, 0x4c0f, 0x4639, 0x415e, 0x5627, 0x50e7, 0x4b85,
    0x5597, 0x504f, 0x5a10, 0x5522, 0x59eb};
constexpr uint8_t NextMps[113] = {
    1,  2,  3,  4,  5,   6,  7,   8,   9,   10, 11,  12,  13,  13,  15,  16,  17,  18, 19,
    20, 21, 22, 23, 24,  25, 26,  27,  28,  29, 30,  31,  32,  33,  34,  35,  9,   37, 38,
    39, 40, 41, 42, 43,  44, 45,  46,  47,  48, 49,  50,  51,  52,  53,  54,  55,  56, 57,
    58, 59, 60, 61, 62,  63, 32,  65,  66,  67, 68,  69,  70,  71,  72,  73,  74,  75, 76,
    77, 78, 79, 48, 81,  82, 83,  84,  85,  86, 87,  71,  89,  90,  91,  92,  93,  94, 86,
    96, 97, 98, 99, 100, 93, 102, 103, 104, 99, 106, 107, 103, 109, 107, 111, 109, 111};
constexpr uint8_t NextLps[113] = {
    129, 14,  16,  18,  20,  23, 25,  28,  30,  33,  35,  9,   10,  12,  143, 36,  38,  39,  40,
    42,  43,  45,  46,  48,  49, 51,  52,  54,  56,  57,  59,  60,  62,  63,  32,  33,  165, 64,
    65,  67,  68,  69,  70,  72, 73,  74,  75,  77,  78,  79,  48,  50,  50,  51,  52,  53,  54,
    55,  56,  57,  58,  59,  61, 61,  193, 80,  81,  82,  83,  84,  86,  87,  87,  72,  72,  74,
    74,  75,  77,  77,  208, 88, 89,  90,  91,  92,  93,  86,  216, 95,  96,  97,  99,  99,  93,
    223, 101, 102, 103, 104, 99, 105, 106, 107, 103, 233, 108, 109, 110, 111, 238, 112, 240};

// A context's entries in T85Encoder::coding_ for each pair 2 * state + MPS (see the layout
// there), and the pair after coding a symbol that renormalises: NextPair[2 * pair + lps].
struct ContextEntries {
  alignas(16) uint64_t entry[2];  // pixel 0, pixel 1
};
constexpr uint32_t Pairs = 2 * 113;
constexpr auto NextPair = [] {
  std::array<uint8_t, 2 * Pairs> table{};
  for (uint32_t pair = 0; pair < Pairs; ++pair) {
    const uint32_t state = pair >> 1;
    const uint32_t mps = pair & 1;
    table[2 * pair] = static_cast<uint8_t>(2 * NextMps[state] + mps);
    const uint32_t flip = (NextLps[state] & 0x80u) != 0 ? 1 : 0;
    table[2 * pair + 1] = static_cast<uint8_t>(2 * (NextLps[state] & 0x7fu) + (mps ^ flip));
  }
  return table;
}();
constexpr auto ContextTable = [] {
  std::array<ContextEntries, Pairs> table{};
  for (uint32_t pair = 0; pair < Pairs; ++pair) {
    const uint32_t qe = Qe[pair >> 1];
    const auto qeShifts = static_cast<uint32_t>(std::countl_zero(qe)) - 16;
    for (uint32_t pixel = 0; pixel < 2; ++pixel) {
      const uint32_t lps = pixel ^ (pair & 1);
      table[pair].entry[pixel] = uint64_t{qe} | uint64_t{lps} << 17 | uint64_t{qeShifts} << 32 |
                                 uint64_t{pair} << 40 | uint64_t{NextPair[2 * pair + lps]} << 48;
    }
  }
  return table;
}();

// Runs of free pixels up to this long are planned pixel by pixel.
constexpr uint32_t ShortRun = 16;
// What one busy chunk may store in the plan: ShortRun white symbols (or a run, which is
// shorter) before its 32 symbols.
constexpr size_t ChunkEntries = ShortRun + 32;
static_assert(T85Encoder::RunEntries <= ShortRun);
// A plan is coded when it holds this many chunks, so that its size does not grow with the
// width.
constexpr size_t PlanChunks = 128;
// The EndToken at a plan's end.
constexpr size_t PlanEndEntries = 1;

// Eight bytes from p, in any order: enough to tell whether they are all zero.
inline uint64_t LoadWord(const uint8_t *p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Eight bytes from p as a big-endian number: the leftmost pixel in the most significant bit.
inline uint64_t LoadWindow(const uint8_t *p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// The coder's symbols of four pixels p .. p+3 at once, from three lookups: each table maps the
// pixels of one row around the four to their part of each pixel's symbol (the context in bits
// 1-10, the pixel itself in bit 0). Row y-1 gives pixels p-2 .. p+5 (8 bits, p-2 the most
// significant), row y-2 pixels p-1 .. p+4 (6 bits), row y pixels p-2 .. p+3 (6 bits).
struct FourSymbols {
  uint16_t symbol[4];
};
constexpr auto AboveSymbols = [] {
  std::array<FourSymbols, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    for (uint32_t k = 0; k < 4; ++k)
      table[i].symbol[k] = static_cast<uint16_t>(((i >> (3 - k)) & 31) << 3);
  }
  return table;
}();
constexpr auto Above2Symbols = [] {
  std::array<FourSymbols, 64> table{};
  for (uint32_t i = 0; i < 64; ++i) {
    for (uint32_t k = 0; k < 4; ++k)
      table[i].symbol[k] = static_cast<uint16_t>(((i >> (3 - k)) & 7) << 8);
  }
  return table;
}();
constexpr auto LineSymbols = [] {
  std::array<FourSymbols, 64> table{};
  for (uint32_t i = 0; i < 64; ++i) {
    for (uint32_t k = 0; k < 4; ++k) {
      table[i].symbol[k] = static_cast<uint16_t>(((i >> (4 - k)) & 3) << 1 | ((i >> (3 - k)) & 1));
    }
  }
  return table;
}();

inline uint64_t Lanes(const FourSymbols &four) {
  uint64_t value;
  std::memcpy(&value, four.symbol, sizeof value);
  return value;
}

// The 32 symbols of the chunk whose windows are w0 (row y), w1 (y-1) and w2 (y-2), stored at
// out: four pixels p = x + 4n at a time, pixel p-2 being bit 49-4n of a window, p-1 bit 48-4n.
struct PlainChunkSymbols {
  void operator()(uint64_t w0, uint64_t w1, uint64_t w2, uint16_t *out) const {
#pragma GCC unroll 8
    for (uint32_t n = 0; n < 8; ++n) {
      const uint64_t four = Lanes(AboveSymbols[(w1 >> (42 - 4 * n)) & 0xff]) |
                            Lanes(Above2Symbols[(w2 >> (43 - 4 * n)) & 0x3f]) |
                            Lanes(LineSymbols[(w0 >> (44 - 4 * n)) & 0x3f]);
      std::memcpy(out + 4 * n, &four, sizeof four);
    }
  }
};

#if defined(VARNEL_WIDE_LINES)
#define VARNEL_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

// The same with the byte-field moves of AVX-512 VBMI: each row's window in every 64-bit lane,
// and for pixel x+i (byte i) the 8 bits from bit c - i of the window, c chosen so that the
// pixel's part of the symbol lands where it belongs: row y-1's five pixels x+i-2 .. x+i+2 in
// bits 7-3, row y's x+i-2 .. x+i in bits 2-0 (the low byte of the symbol), row y-2's
// x+i-1 .. x+i+1 in bits 2-0 of the high byte.
// Byte i of each: c - i, for c = 42 (row y-1), 47 (row y) and 46 (row y-2).
struct alignas(32) FieldOffsets {
  int8_t at[32];
};
constexpr FieldOffsets Offsets(int c) {
  FieldOffsets offsets{};
  for (int i = 0; i < 32; ++i) offsets.at[i] = static_cast<int8_t>(c - i);
  return offsets;
}
constexpr FieldOffsets AboveOffsets = Offsets(42);
constexpr FieldOffsets LineOffsets = Offsets(47);
constexpr FieldOffsets Above2Offsets = Offsets(46);

struct WideChunkSymbols {
  VARNEL_WIDE_TARGET void operator()(uint64_t w0, uint64_t w1, uint64_t w2, uint16_t *out) const {
    // The zero-masking form, all lanes kept: the plain one's undefined source reads as
    // uninitialised to some compilers.
    const __m256i above = _mm256_maskz_multishift_epi64_epi8(
        ~__mmask32{0}, _mm256_load_si256(reinterpret_cast<const __m256i *>(AboveOffsets.at)),
        _mm256_set1_epi64x(static_cast<long long>(w1)));
    const __m256i line = _mm256_maskz_multishift_epi64_epi8(
        ~__mmask32{0}, _mm256_load_si256(reinterpret_cast<const __m256i *>(LineOffsets.at)),
        _mm256_set1_epi64x(static_cast<long long>(w0)));
    const __m256i above2 = _mm256_maskz_multishift_epi64_epi8(
        ~__mmask32{0}, _mm256_load_si256(reinterpret_cast<const __m256i *>(Above2Offsets.at)),
        _mm256_set1_epi64x(static_cast<long long>(w2)));
    // Bits 7-3 from row y-1, bits 2-0 from row y.
    const __m256i low =
        _mm256_ternarylogic_epi32(above, line, _mm256_set1_epi8(static_cast<char>(0xf8)), 0xe4);
    const __m256i high = _mm256_and_si256(above2, _mm256_set1_epi8(7));
    const __m512i symbols = _mm512_or_si512(_mm512_cvtepu8_epi16(low),
                                            _mm512_slli_epi16(_mm512_cvtepu8_epi16(high), 8));
    _mm512_storeu_si512(out, symbols);
  }
};

bool WideLinesSupported() {
  static const bool supported = __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512vbmi");
  return supported;
}
#endif

std::atomic<bool> plainLinesOnly{false};

}  // namespace

void T85Encoder::Start(uint32_t width, uint32_t height, T85Output *output) {
  output_ = output;
  width_ = width;
  height_ = height;
  rowBytes_ = (width + 7) / 8;
  rowsDone_ = 0;
  stripeRow_ = 0;
  typicalBefore_ = false;
#if defined(VARNEL_WIDE_LINES)
  wideLines_ = !plainLinesOnly.load() && WideLinesSupported();
#endif
  for (uint32_t context = 0; context < 1024; ++context)
    std::memcpy(coding_ + 2 * context, ContextTable[0].entry, sizeof ContextTable[0].entry);
  coding_[RunToken] = NotMps;
  coding_[EndToken] = NotMps;
  rowStride_ = PadBefore + rowBytes_ + PadAfter;
  rows_.assign(rowStride_ * 3, 0);
  // Room for PlanChunks busy chunks, the run that may end the line and the plan's end.
  const size_t chunks = std::min<size_t>((width + 31) / 32, PlanChunks);
  plan_.assign(chunks * ChunkEntries + RunEntries + PlanEndEntries, 0);
}

void T85Encoder::PutBytes(const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) PutByte(bytes[i]);
}

void T85Encoder::WriteHeader() {
  const auto be = [](uint32_t v, uint8_t *out) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
  };
  // DL 0, D 0, P 1, a reserved zero; XD, YD, L0; MX 0, MY 0; order bits 0; options.
  uint8_t header[20] = {0, 0, 1, 0};
  be(width_, header + 4);
  be(height_, header + 8);
  be(StripeRows, header + 12);
  header[19] = OptionTypicalPrediction;
  PutBytes(header, sizeof header);
}

// One byte of C is ready (with the carry out of it in bit 8). A byte is held back while a carry
// may still reach it, and 0xff bytes are counted rather than written, since a carry turns them
// into 0x00; a written 0xff is followed by a stuffed 0x00 so that it never reads as a marker.
void T85Encoder::ByteOut(Coder &coder, uint32_t temp) {
  if (temp > 0xff) {
    if (coder.buffer >= 0) {
      ++coder.buffer;
      PutByte(static_cast<uint8_t>(coder.buffer));
      if (coder.buffer == Esc) PutByte(Stuff);
    }
    for (; coder.heldFf > 0; --coder.heldFf) PutByte(0x00);
    coder.buffer = static_cast<int32_t>(temp & 0xff);
  } else if (temp == 0xff) {
    ++coder.heldFf;
  } else {
    if (coder.buffer >= 0) PutByte(static_cast<uint8_t>(coder.buffer));
    for (; coder.heldFf > 0; --coder.heldFf) {
      PutByte(Esc);
      PutByte(Stuff);
    }
    coder.buffer = static_cast<int32_t>(temp);
  }
}

// C collects WideBytes bytes before they go out, so that the coding step meets a byte boundary
// once in 32 shifts instead of 8; the bytes are the ones a byte at a time would give, as the
// carries they took meanwhile are the carries into the held bytes.
void T85Encoder::BytesOut(Coder &coder) {
  const uint64_t temp = coder.c >> 19;
  // Mostly there is no carry, no 0xff byte to hold, and room: the held byte and three of the
  // four go out, the fourth is held.
  const auto bytes = static_cast<uint32_t>(temp);
  const uint32_t ff = (bytes & 0x7f7f7f7fu) + 0x01010101u;  // bit 7 of each: low 7 bits all set
  if ((temp >> 32) == 0 && ((ff & bytes) & 0x80808080u) == 0 && coder.heldFf == 0 &&
      coder.buffer >= 0 && output_->end - output_->next >= 4) [[likely]] {
    uint8_t *at = output_->next;
    at[0] = static_cast<uint8_t>(coder.buffer);
    at[1] = static_cast<uint8_t>(bytes >> 24);
    at[2] = static_cast<uint8_t>(bytes >> 16);
    at[3] = static_cast<uint8_t>(bytes >> 8);
    output_->next = at + 4;
    coder.buffer = static_cast<int32_t>(bytes & 0xff);
    coder.c &= 0x7ffff;
    coder.ct = 8 * WideBytes;
    return;
  }
  ByteOut(coder, static_cast<uint32_t>(temp >> 24));  // with the carry
  ByteOut(coder, static_cast<uint32_t>(temp >> 16) & 0xff);
  ByteOut(coder, static_cast<uint32_t>(temp >> 8) & 0xff);
  ByteOut(coder, static_cast<uint32_t>(temp) & 0xff);
  coder.c &= 0x7ffff;
  coder.ct = 8 * WideBytes;
}

// Back to one byte at a time for the end of a stripe: the whole bytes C has collected go out,
// and ct counts the shifts to the next byte.
void T85Encoder::Narrow(Coder &coder) {
  // Bytes fall due when ct reaches 24, 16, 8 (and 0, which BytesOut takes).
  const int32_t due = coder.ct > 24 ? 0 : 3 - (coder.ct - 1) / 8;
  const int32_t ct = coder.ct - 8 * (3 - due);
  if (due == 0) {
    coder.ct = ct;
    return;
  }
  const int32_t low = 19 + 8 - ct;  // the lowest bit of the last whole byte
  for (int32_t k = due - 1; k >= 0; --k) {
    const uint32_t mask = k == due - 1 ? 0x1ff : 0xff;
    ByteOut(coder, static_cast<uint32_t>(coder.c >> (low + 8 * k)) & mask);
  }
  coder.c &= (uint64_t{1} << low) - 1;
  coder.ct = ct;
}

// Doubles A until it is at least 0x8000, all shifts at once between the bytes that fall due.
void T85Encoder::Renormalise(Coder &coder) {
  auto shifts = static_cast<int32_t>(std::countl_zero(coder.a)) - 16;
  while (shifts >= coder.ct) {
    coder.a <<= coder.ct;
    coder.c <<= coder.ct;
    shifts -= coder.ct;
    BytesOut(coder);
  }
  coder.a <<= shifts;
  coder.c <<= shifts;
  coder.ct -= shifts;
}

// The whole QM coding step for one symbol (EncodeLine has the same step inline): an MPS that
// leaves A at 0x8000 or above is a subtraction; otherwise the conditional exchange of the two
// intervals, the context's next state, and renormalisation.
void T85Encoder::EncodeSlow(Coder &coder, uint32_t symbol) {
  const uint64_t entry = coding_[symbol];
  const uint32_t qe = static_cast<uint32_t>(entry) & 0xffff;
  const uint32_t lps = static_cast<uint32_t>(entry >> 17) & 1;
  coder.a -= qe;
  if (lps == 0 && coder.a >= 0x8000) return;
  // The conditional exchange: the LPS takes the upper part of the interval unless that part
  // would be the larger one; the MPS takes the lower part on the same condition.
  if ((coder.a < qe) != (lps != 0)) {
    coder.c += coder.a;
    coder.a = qe;
  }
  NextState(symbol, entry);
  Renormalise(coder);
}

// The context of symbol moves on from the state in its entry, as after a renormalisation.
void T85Encoder::NextState(uint32_t symbol, uint64_t entry) {
  std::memcpy(coding_ + (symbol & ~1u), ContextTable[(entry >> 48) & 0xff].entry,
              sizeof(ContextEntries::entry));
}

// count symbols of one context and value (white in context 0, black in context 1023), while
// that value is the context's MPS: each is A -= Qe, and only the one that brings A below 0x8000
// changes the state, so the steps in between are one subtraction.
void T85Encoder::EncodeRun(Coder &coder, uint32_t symbol, uint32_t count) {
  while (count > 0) {
    const uint64_t entry = coding_[symbol];
    if ((entry & 0x20000) != 0) {
      for (; count > 0; --count) EncodeSlow(coder, symbol);
      return;
    }
    const uint32_t qe = static_cast<uint32_t>(entry) & 0xffff;
    const uint32_t room = coder.a - 0x8000;
    if (static_cast<uint64_t>(count) * qe <= room) {
      coder.a -= count * qe;
      return;
    }
    const uint32_t quiet = room / qe;  // MPS steps that leave A >= 0x8000
    coder.a -= quiet * qe;
    count -= quiet + 1;
    EncodeSlow(coder, symbol);
  }
}

// One line that is not typical, pixel by pixel with the three-row template:
//
//   row y-2:        j-1 j j+1          context bits 9 8 7
//   row y-1:    j-2 j-1 j j+1 j+2      context bits 6 5 4 3 2
//   row y:      j-2 j-1 [j]            context bits 1 0
//
// In two passes: the first makes a plan of the line, which the second (CodePlan) codes in one
// tight loop, with the coder's registers in registers and one mispredicted branch a line
// rather than one a chunk; the plan is coded in parts when the line is longer than it.
// Pixels are taken 32 at a time from 64-bit windows of each row, the window's most significant
// bit being pixel x-16 of a chunk starting at x, so pixel x+i sits at bit 47-i. A pixel whose
// template and own value are all white is "free": it is coded in context 0 as a white MPS, and
// runs of free pixels (whole chunks, and the ends of the others) longer than ShortRun are
// one run in the plan. In a chunk with busy pixels the symbols are looked up four at a time
// and planned up to the last busy pixel, free ones too (symbol 0: context 0, white).
template <typename ChunkSymbols>
[[gnu::always_inline]] inline void T85Encoder::PlanLine(Coder &coder, const uint8_t *line,
                                                        const uint8_t *above,
                                                        const uint8_t *above2,
                                                        ChunkSymbols chunkSymbols) {
  uint16_t *out = plan_.data();
  uint16_t *const codeFrom = plan_.data() + plan_.size() - PlanEndEntries - RunEntries - ChunkEntries;
  uint32_t run = 0;  // free pixels not planned yet
  const auto PlanRun = [&] {
    out[0] = RunToken;
    out[1] = static_cast<uint16_t>(run);
    out[2] = static_cast<uint16_t>(run >> 16);
    out += 3;
  };
  for (uint32_t x = 0; x < width_; x += 32) {
    // From two bytes before the chunk: the padding before each row covers the first chunk.
    const size_t at = x / 8;
    const uint64_t w0 = LoadWindow(line + at - 2);
    const uint64_t w1 = LoadWindow(above + at - 2);
    const uint64_t w2 = LoadWindow(above2 + at - 2);
    // Bit 47-i: pixel x+i is busy. Shifting left by d brings the pixel at offset +d to the
    // pixel's own bit, shifting right the one at offset -d.
    const uint64_t all = w0 | w1 | w2;
    const uint64_t near = all | (all >> 1) | ((w1 | w2) << 1) | (w1 << 2) | ((w1 | w0) >> 2);
    const uint32_t limit = std::min<uint32_t>(32, width_ - x);
    // Bit 31-i: pixel x+i is busy; pixels past the width are never coded.
    uint32_t busy = static_cast<uint32_t>(near >> 16);
    if (limit < 32) busy &= ~(0xffffffffu >> limit);
    if (busy == 0) {
      run += limit;
      // Then whole free stretches three chunks at a time: the chunks from x' to x' + 96 are
      // free when all three rows are white on the bytes x'/8 - 1 to x'/8 + 12, which the two
      // words at x'/8 - 1 and x'/8 + 7 of each row cover.
      while (x + 32 + 96 <= width_) {
        const size_t from = (x + 32) / 8 - 1;
        if ((LoadWord(line + from) | LoadWord(line + from + 8) | LoadWord(above + from) |
             LoadWord(above + from + 8) | LoadWord(above2 + from) |
             LoadWord(above2 + from + 8)) != 0)
          break;
        run += 96;
        x += 96;
      }
      continue;
    }
    const uint32_t end = 32 - static_cast<uint32_t>(std::countr_zero(busy));
    // A short run is planned as its white symbols, each one subtraction in CodePlan, which is
    // cheaper than the token's mispredicted branch there.
    std::memset(out, 0, ShortRun * sizeof *out);
    if (run <= ShortRun) {
      out += run;
    } else {
      PlanRun();
    }
    // All 32 are stored; the plan moves on to just after the last busy pixel, and what was
    // stored past it is overwritten next.
    chunkSymbols(w0, w1, w2, out);
    out += end;
    run = limit - end;
    if (out > codeFrom) {
      CodePlan(coder, plan_.data(), out);
      out = plan_.data();
    }
  }
  if (run > 0) PlanRun();
  CodePlan(coder, plan_.data(), out);
}

void T85Encoder::EncodeLine(Coder &coder, const uint8_t *line, const uint8_t *above,
                            const uint8_t *above2) {
  PlanLine(coder, line, above, above2, PlainChunkSymbols{});
}

#if defined(VARNEL_WIDE_LINES)
VARNEL_WIDE_TARGET void T85Encoder::EncodeLineWide(Coder &coder, const uint8_t *line,
                                                   const uint8_t *above, const uint8_t *above2) {
  PlanLine(coder, line, above, above2, WideChunkSymbols{});
}
#endif

void UsePlainEncoderLines(bool plain) noexcept { plainLinesOnly.store(plain); }

// Codes the symbols of a plan, up to the EndToken it puts at planEnd. The registers are in
// locals, so that they stay in registers; coder has them around calls.
void T85Encoder::CodePlan(Coder &coder, const uint16_t *plan, uint16_t *planEnd) {
  *planEnd = EndToken;
  uint32_t a = coder.a;
  uint64_t c = coder.c;
  int32_t ct = coder.ct;
  const uint16_t *p = plan;
  for (;;) {
    // An MPS that leaves A at 0x8000 or above is one subtraction; anything else (an LPS
    // subtracts a number too large for A, and so do RunToken and EndToken) takes A below
    // 0x8000, as A never grows here. So the common case is a subtraction from room (A less
    // 0x8000) and a test of its sign. The end of the plan is such a symbol too, so that the
    // loop needs no other test; eight symbols a turn, so that it takes no branch.
    auto room = static_cast<int32_t>(a - 0x8000);
    uint32_t symbol;
    uint64_t entry;
    // Codes the symbol at p + k when it is the common case; otherwise points p at it.
    const auto common = [&](size_t k) {
      symbol = p[k];
      entry = coding_[symbol];
      const int32_t next = room - static_cast<int32_t>(entry);
      if (next < 0) {
        p += k;
        return false;
      }
      room = next;
      return true;
    };
    while (common(0) && common(1) && common(2) && common(3) && common(4) && common(5) &&
           common(6) && common(7)) {
      p += 8;
    }
    a = static_cast<uint32_t>(room) + 0x8000;
    ++p;
    if (symbol >= RunToken) [[unlikely]] {
      if (symbol == EndToken) break;
      const uint32_t count = p[0] | static_cast<uint32_t>(p[1]) << 16;
      p += RunEntries - 1;
      // Most runs need no renormalisation at all: EncodeRun's first step, inline.
      // The white symbol's subtrahend is Qe while white is the MPS, and a number too
      // large for any run to pass the test while it is not.
      const auto white = static_cast<uint32_t>(coding_[0]);
      if (static_cast<uint64_t>(count) * white <= a - 0x8000) {
        a -= count * white;
        continue;
      }
      coder.a = a;
      coder.c = c;
      coder.ct = ct;
      EncodeRun(coder, 0, count);
      a = coder.a;
      c = coder.c;
      ct = coder.ct;
      continue;
    }
    // The new A is Qe (the exchange, or an LPS that takes the upper part), with the shifts
    // that renormalise it in the entry, or A - Qe, which needs 1 or 2 (A >= 0x8000 and
    // Qe < 0x5c00, and this A is below 0x8000): no zeros to count. Both renormalised values
    // are made before the choice, which is a mask from sign bits (every number here is below
    // 0x20000), so that no branch depends on it and the next symbol's test waits for little
    // more than the subtraction.
    const uint32_t qe = static_cast<uint32_t>(entry) & 0xffff;
    const uint32_t lpsMask = 0u - (static_cast<uint32_t>(entry >> 17) & 1);
    const uint32_t qeShifts = static_cast<uint32_t>(entry >> 32) & 15;
    const uint32_t lower = a - qe;
    // All ones when A becomes Qe: the LPS unless its part would be the smaller, the MPS when
    // it would.
    const auto toQe = static_cast<uint32_t>(static_cast<int32_t>((lower - qe) ^ lpsMask) >> 31);
    const uint32_t lowerShifts = 1 + ((lower - 0x4000) >> 31);
    const uint32_t lowerNormal = lower << lowerShifts;
    const uint32_t shifts = lowerShifts ^ ((lowerShifts ^ qeShifts) & toQe);
    const uint32_t unshifted = lower ^ ((lower ^ qe) & toQe);
    a = lowerNormal ^ ((lowerNormal ^ (qe << qeShifts)) & toQe);
    c += lower & toQe;
    NextState(symbol, entry);
    if (static_cast<int32_t>(shifts) < ct) [[likely]] {
      c <<= shifts;
      ct -= static_cast<int32_t>(shifts);
    } else {
      coder.a = unshifted;
      coder.c = c;
      coder.ct = ct;
      Renormalise(coder);
      a = coder.a;
      c = coder.c;
      ct = coder.ct;
    }
  }
  coder.a = a;
  coder.c = c;
  coder.ct = ct;
}

// Ends the stripe's coded data: C is set to the value in the interval with the most trailing
// zero bits, and only the bytes that carry information are written.
void T85Encoder::Flush(Coder &coder) {
  Narrow(coder);
  const uint64_t temp = (coder.a - 1 + coder.c) & 0xffff0000u;
  coder.c = temp < coder.c ? temp + 0x8000 : temp;
  coder.c <<= coder.ct;
  if ((coder.c & 0xf8000000u) != 0) {
    if (coder.buffer >= 0) {
      PutByte(static_cast<uint8_t>(coder.buffer + 1));
      if (coder.buffer + 1 == Esc) PutByte(Stuff);
    }
    // 0x00 bytes only when more bytes that are not 0x00 follow
    if ((coder.c & 0x7fff800u) != 0) {
      for (; coder.heldFf > 0; --coder.heldFf) PutByte(0x00);
    }
  } else {
    if (coder.buffer >= 0) PutByte(static_cast<uint8_t>(coder.buffer));
    for (; coder.heldFf > 0; --coder.heldFf) {
      PutByte(Esc);
      PutByte(Stuff);
    }
  }
  if ((coder.c & 0x7fff800u) != 0) {
    const auto first = static_cast<uint8_t>(coder.c >> 19);
    PutByte(first);
    if (first == Esc) PutByte(Stuff);
    if ((coder.c & 0x7f800u) != 0) {
      const auto second = static_cast<uint8_t>(coder.c >> 11);
      PutByte(second);
      if (second == Esc) PutByte(Stuff);
    }
  }
}

void T85Encoder::EncodeRow(const uint8_t *row) {
  if (rowsDone_ >= height_) return;
  if (rowsDone_ == 0) WriteHeader();
  if (stripeRow_ == 0) coder_ = Coder{0x10000, 0, 11 + 8 * (WideBytes - 1), -1, 0};

  uint8_t *line = rows_.data() + (rowsDone_ % 3) * rowStride_ + PadBefore;
  const uint8_t *above = rows_.data() + ((rowsDone_ + 2) % 3) * rowStride_ + PadBefore;
  const uint8_t *above2 = rows_.data() + ((rowsDone_ + 1) % 3) * rowStride_ + PadBefore;
  if (row != nullptr) {
    std::memcpy(line, row, rowBytes_);
    // The leftmost pixel is the most significant bit; the mask keeps the width % 8 pixels of
    // the last byte and clears the padding after them.
    if (width_ % 8 != 0) line[rowBytes_ - 1] &= static_cast<uint8_t>(0xff << (8 - width_ % 8));
  } else {
    std::memset(line, 0, rowBytes_);
  }

  // Typical prediction: a line equal to the one above costs one symbol, "same as last time"
  // about whether the line is typical. The rows above the first are white.
  const bool typical = std::memcmp(line, above, rowBytes_) == 0;
  const uint32_t sameAsBefore = typical == typicalBefore_ ? 1 : 0;
  typicalBefore_ = typical;
  EncodeSlow(coder_, TypicalContext << 1 | sameAsBefore);
  if (!typical) {
#if defined(VARNEL_WIDE_LINES)
    if (wideLines_) {
      EncodeLineWide(coder_, line, above, above2);
    } else {
      EncodeLine(coder_, line, above, above2);
    }
#else
    EncodeLine(coder_, line, above, above2);
#endif
  }

  ++rowsDone_;
  if (++stripeRow_ == StripeRows || rowsDone_ == height_) {
    Flush(coder_);
    PutByte(Esc);
    PutByte(Sdnorm);
    stripeRow_ = 0;
  }
}

}  // namespace varnel
