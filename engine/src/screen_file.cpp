/*
 * Turns the bytes of a screen file into entries and makes the threshold tile that halftoning works
 * from. ParseScreenFile copies no cells: its entries point into the caller's bytes, which must
 * stay alive until GrayPlaneTile has copied the chosen entry into a tile of its own. BuiltInTile
 * computes a tile without any file. Input that breaks a rule ends in Fault, so no partial result
 * is returned.
 */
#include "screen_file.h"

#include <algorithm>
#include <cstring>

namespace varnel {
namespace {

// Little-endian, with no bounds check: the caller must have made sure that at + 1 lies inside
// bytes.
uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(Read16(bytes, at)) | static_cast<uint32_t>(Read16(bytes, at + 2))
                                                        << 16;
}

[[noreturn]] void Fault(const std::string &what) { throw ScreenFileError(what); }

}  // namespace

std::vector<ScreenEntry> ParseScreenFile(std::span<const uint8_t> file) {
  if (file.size() < 8) Fault("shorter than a screen file header");
  if (file.size() > MaxScreenFileBytes) Fault("larger than any screen file");
  if (std::memcmp(file.data(), ScreenSignature, sizeof ScreenSignature) != 0) {
    Fault("not a screen file (signature)");
  }
  const uint32_t count = Read32(file, 4);
  if (count == 0 || count > MaxScreenEntries) {
    Fault("entry count " + std::to_string(count) + " out of range");
  }
  // Computed in 64 bits and checked before the loop, so every 12-byte row can be read. Two entries
  // give 8 + 24 = 32, where the first entry's data must start.
  const uint64_t tableEnd = 8 + 12 * uint64_t{count};
  if (tableEnd > file.size()) Fault("entry table runs past the end of the file");

  // The entries' data follow the table back to back in index order, and the file ends with
  // the last one: each entry's offset is therefore known before it is read.
  std::vector<ScreenEntry> entries;
  uint64_t expectedOffset = tableEnd;
  for (uint32_t j = 0; j < count; ++j) {
    const size_t row = 8 + 12 * size_t{j};
    const std::string name = "entry " + std::to_string(j);
    ScreenEntry entry;
    entry.index = Read16(file, row);
    entry.kind = Read16(file, row + 2);
    const uint32_t offset = Read32(file, row + 4);
    const uint32_t size = Read32(file, row + 8);
    if (entry.index != j) Fault(name + ": index " + std::to_string(entry.index));
    if (entry.kind != 1) Fault(name + ": kind " + std::to_string(entry.kind));
    if (offset != expectedOffset) Fault(name + ": data not where the previous entry ends");
    // The minimum of 8 makes the four header words below readable, and the 64-bit sum cannot wrap
    // for a huge size.
    if (size < 8 || uint64_t{offset} + size > file.size()) {
      Fault(name + ": data size " + std::to_string(size) + " does not fit the file");
    }
    entry.width = Read16(file, offset);
    entry.height = Read16(file, offset + 2);
    if (Read16(file, offset + 4) != 1 || Read16(file, offset + 6) != 1) {
      Fault(name + ": data header words are not 1, 1");
    }
    // A 16 x 16 entry must have size 16 * 16 + 8 = 264.
    if (entry.width == 0 || entry.height == 0 ||
        uint64_t{entry.width} * entry.height + 8 != size) {
      Fault(name + ": " + std::to_string(entry.width) + " x " + std::to_string(entry.height) +
            " cells do not match its size " + std::to_string(size));
    }
    entry.cells = file.subspan(offset + 8, size - 8);
    entries.push_back(entry);
    expectedOffset += size;
  }
  if (expectedOffset != file.size()) Fault("bytes after the last entry");
  return entries;
}

ThresholdTile GrayPlaneTile(const std::vector<ScreenEntry> &entries, const uint32_t *entryList) {
  // Searched from the back, so the first match is the file's last listed entry.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    bool listed = entryList == nullptr;
    // Stops at the first matching pair; without a match all ten values are read, so a non-null
    // list must hold that many.
    for (int pair = 0; pair < 5 && !listed; ++pair) {
      listed = entryList[2 * pair] == entry->index && entryList[2 * pair + 1] == entry->kind;
    }
    if (!listed) continue;
    ThresholdTile tile{entry->width, entry->height, {entry->cells.begin(), entry->cells.end()}};
    std::replace(tile.cells.begin(), tile.cells.end(), uint8_t{0}, uint8_t{1});
    return tile;
  }
  Fault("no entry of the file is in the entry list");
}

ThresholdTile BuiltInTile() {
  // Cell (x, y) of rank Bayer(x, y) out of 256 gets rank * 255 / 256 + 1, so that every level
  // L blackens ceil(256 * L / 255) cells: within 0.4 % of L / 255.
  ThresholdTile tile{16, 16, std::vector<uint8_t>(256)};
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      uint32_t rank = 0;
      for (int bit = 0; bit < 4; ++bit) {
        // The lowest bits of x and y end up as the highest of rank, which sets neighbouring cells
        // far apart: (1, 0) gives rank 128 and threshold 128, (0, 1) gives 192 and 192. Rank 255
        // gives 255, so the cast loses nothing.
        rank = (rank << 2) | ((((x ^ y) >> bit) & 1u) << 1) | ((y >> bit) & 1u);
      }
      tile.cells[y * 16 + x] = static_cast<uint8_t>(rank * 255 / 256 + 1);
    }
  }
  return tile;
}

}  // namespace varnel
