// The engine's screen file parser on any bytes, and the choice of the gray plane's tile from
// what it found, with an entry list (five index and kind pairs) from the input's first bytes.
#include <cstring>
#include <vector>

#include "screen_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  uint32_t entryList[10] = {};
  const bool withList = size >= sizeof entryList && (data[0] & 1) != 0;
  if (withList) {
    std::memcpy(entryList, data, sizeof entryList);
    data += sizeof entryList;
    size -= sizeof entryList;
  }
  const std::vector<uint8_t> file(data, data + size);
  try {
    const std::vector<varnel::ScreenEntry> entries = varnel::ParseScreenFile(file);
    const varnel::ThresholdTile tile =
        varnel::GrayPlaneTile(entries, withList ? entryList : nullptr);
    if (tile.cells.size() != size_t{tile.width} * tile.height) __builtin_trap();
  } catch (const varnel::ScreenFileError &) {
  }
  return 0;
}
