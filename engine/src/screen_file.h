// Screen files: a signature, an entry table and the entries' threshold cells. Parsing checks
// every count, offset and size against the bytes at hand before reading them.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnel {

// The signature of a screen file; all six of the module's files carry it.
inline constexpr uint8_t ScreenSignature[4] = {'V', 'H', 'T', 'S'};
// Limits on what a file may ask of the parser: no screen file needs more.
inline constexpr uint32_t MaxScreenEntries = 64;
inline constexpr size_t MaxScreenFileBytes = 16 << 20;

class ScreenFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ScreenEntry {
  uint16_t index = 0;  // j for entry j
  uint16_t kind = 0;   // 1 in every entry
  uint16_t width = 0;  // cells
  uint16_t height = 0;
  std::span<const uint8_t> cells;  // width * height bytes, row by row, inside the file's bytes
};

// The entries of a screen file, in file order. Throws ScreenFileError naming the first fault.
std::vector<ScreenEntry> ParseScreenFile(std::span<const uint8_t> file);

// A threshold tile ready for halftoning: a gray level L (0 white, 255 black) is black where
// L >= the cell, and a cell of 0 counts as 1 so that level 0 stays white.
struct ThresholdTile {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> cells;
};

// The entry that serves a gray plane: the last entry of the file whose key (index, kind)
// appears among the five (n, 1) pairs of entryList; the last entry when entryList is null.
// Throws ScreenFileError when no entry qualifies.
ThresholdTile GrayPlaneTile(const std::vector<ScreenEntry> &entries, const uint32_t *entryList);

// The engine's own screen, for a kind-0 source: a 16 x 16 ordered (Bayer) dither.
ThresholdTile BuiltInTile();

}  // namespace varnel
