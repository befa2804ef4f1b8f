// Band intake: every band of 1-bit page raster is thinned in place when toner save is on, its
// black dots are counted for the page's DOTCOUNT line, and the bits past each row's last pixel
// are cleared, before the job stream hands the band to the first plane's encoder. This runs over
// every byte of every page, so it works in place, without allocation, a machine word at a time
// where it can.
#include <array>
#include <cstring>

#include "raster/raster.h"

namespace {

// 32 rows of 4 mask bytes; row rowPhase & 31 applies to a whole raster row, byte j of the row
// taking mask byte j & 3: the pattern repeats every 32 pixels across and 32 rows down.
constexpr uint8_t TonerSaveMask[32][4] = {
    {0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0x0F},
    {0x1F, 0x1F, 0x1F, 0x1F}, {0xF1, 0xF0, 0xF1, 0xF0}, {0xF0, 0xF0, 0xF0, 0xF0},
    {0xF0, 0xF0, 0xF0, 0xF0}, {0xF1, 0xF1, 0xF1, 0xF1}, {0x0F, 0x0F, 0x0F, 0x0F},
    {0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0x0F}, {0x1F, 0x1F, 0x1F, 0x1F},
    {0xF0, 0xF1, 0xF0, 0xF1},  // rows 12 and 28 shift the odd dot by one byte against rows 4, 20
    {0xF0, 0xF0, 0xF0, 0xF0}, {0xF0, 0xF0, 0xF0, 0xF0}, {0xF1, 0xF1, 0xF1, 0xF1},
    {0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0x0F},
    {0x1F, 0x1F, 0x1F, 0x1F}, {0xF1, 0xF0, 0xF1, 0xF0}, {0xF0, 0xF0, 0xF0, 0xF0},
    {0xF0, 0xF0, 0xF0, 0xF0}, {0xF1, 0xF1, 0xF1, 0xF1}, {0x0F, 0x0F, 0x0F, 0x0F},
    {0x0F, 0x0F, 0x0F, 0x0F}, {0x0F, 0x0F, 0x0F, 0x0F}, {0x1F, 0x1F, 0x1F, 0x1F},
    {0xF0, 0xF1, 0xF0, 0xF1}, {0xF0, 0xF0, 0xF0, 0xF0}, {0xF0, 0xF0, 0xF0, 0xF0},
    {0xF1, 0xF1, 0xF1, 0xF1},
};

constexpr std::array<int32_t, 256> MakeBitCountTable() {
  std::array<int32_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int bits = 0;
    for (int b = v; b != 0; b >>= 1) bits += b & 1;
    table[static_cast<size_t>(v)] = bits;
  }
  return table;
}
// Entry v: the set bits of byte v, that is its black dots.
constexpr std::array<int32_t, 256> BitCountTable = MakeBitCountTable();

// Indexed by dataWidth & 7: keeps that many leftmost pixels (most significant bits) of a row's
// last, partial byte. Entry 0 is never used: such a row has no partial byte.
constexpr uint8_t TrailingBitMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// Set bits of a 64-bit word, by parallel sums over bit pairs, nibbles and bytes.
inline uint64_t CountWordBits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return (x * 0x0101010101010101ull) >> 56;
}

// Dots in the first bytes bytes of a row, which is left as it is.
uint64_t CountRow(const uint8_t *row, size_t bytes) {
  uint64_t dots = 0;
  size_t j = 0;
  for (; j + 8 <= bytes; j += 8) {
    uint64_t word;
    std::memcpy(&word, row + j, sizeof word);
    dots += CountWordBits(word);
  }
  for (; j < bytes; ++j) dots += static_cast<uint64_t>(BitCountTable[row[j]]);
  return dots;
}

// ANDs the first bytes bytes of a row with the mask row (byte j with mask byte j & 3) and counts
// the dots that remain. A word starts at a multiple of 8, so its 8 bytes take mask bytes 0 to 3
// twice in memory order, whatever the machine's byte order.
uint64_t MaskAndCountRow(uint8_t *row, size_t bytes, const uint8_t (&mask)[4]) {
  const uint8_t maskBytes[8] = {mask[0], mask[1], mask[2], mask[3], mask[0], mask[1], mask[2], mask[3]};
  uint64_t maskWord;
  std::memcpy(&maskWord, maskBytes, sizeof maskWord);
  uint64_t dots = 0;
  size_t j = 0;
  for (; j + 8 <= bytes; j += 8) {
    uint64_t word;
    std::memcpy(&word, row + j, sizeof word);
    word &= maskWord;
    std::memcpy(row + j, &word, sizeof word);
    dots += CountWordBits(word);
  }
  for (; j < bytes; ++j) {
    row[j] = static_cast<uint8_t>(row[j] & mask[j & 3]);
    dots += static_cast<uint64_t>(BitCountTable[row[j]]);
  }
  return dots;
}

// Masks and counts the rows of a band that carries raster.
void IntakeRows(BandIntake *intake, HostBitmap *band, bool tonerSave) {
  // Row layout, most significant bit leftmost:
  //   | whole bytes 0 .. n-1 | partial byte n (dataWidth & 7 pixels) | padding to stride |
  // The padding is never read or written. A width of 0 or less has no pixels at all.
  const int32_t width = band->dataWidth;
  const size_t wholeBytes = width > 0 ? static_cast<size_t>(width >> 3) : 0;
  const uint32_t partialPixels = width > 0 ? static_cast<uint32_t>(width & 7) : 0;
  const uint8_t trailingMask = TrailingBitMask[partialPixels];
  uint64_t dots = 0;
  uint32_t phase = static_cast<uint32_t>(intake->rowPhase);
  for (int32_t r = 0; r < band->dataRows; ++r) {
    uint8_t *row = band->data + static_cast<size_t>(r) * band->stride;
    if (tonerSave) {
      const uint8_t(&mask)[4] = TonerSaveMask[phase & 31u];
      dots += MaskAndCountRow(row, wholeBytes, mask);
      if (partialPixels != 0) row[wholeBytes] = static_cast<uint8_t>(row[wholeBytes] & mask[wholeBytes & 3]);
      ++phase;
    } else {
      dots += CountRow(row, wholeBytes);
    }
    if (partialPixels != 0) {
      row[wholeBytes] = static_cast<uint8_t>(row[wholeBytes] & trailingMask);
      dots += static_cast<uint64_t>(BitCountTable[row[wholeBytes]]);
    }
  }
  intake->rowPhase = static_cast<int32_t>(phase);
  // The count wraps as a 32-bit value would rather than overflow.
  intake->dotCount =
      static_cast<int32_t>(static_cast<uint32_t>(intake->dotCount) + static_cast<uint32_t>(dots));
}

}  // namespace

void IntakeBand(BandIntake *intake, bool tonerSave, HostBitmap *band) {
  if (band->hasData != 0) {
    // A band that claims rows but gives no address has nothing that could be read.
    if (band->data != nullptr) IntakeRows(intake, band, tonerSave);
  } else if (tonerSave) {
    // A band without raster advances the pattern once, whatever its height.
    intake->rowPhase = static_cast<int32_t>(static_cast<uint32_t>(intake->rowPhase) + 1u);
  }
}
