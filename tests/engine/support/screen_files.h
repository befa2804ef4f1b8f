// A reader of screen files for the tests, written apart from the engine's parser, and helpers
// for gray and 1-bit bands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qelrender/host_bitmap.h"
#include "qelrender/screen_records.h"

namespace varneltest {

std::vector<uint8_t> ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes);
// module/resources/<name> in the source tree.
std::string CommittedScreenPath(const std::string &name);

struct FileEntry {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> cells;
};
// Entries of a well-formed screen file (no checks beyond what the tests compare).
std::vector<FileEntry> ReadEntries(const std::vector<uint8_t> &file);

// A gray band of 8-bit levels and a 1-bit band of the same size, owning their rows.
struct Band {
  HostBitmap bitmap{};
  std::vector<uint8_t> rows;
  static Band Gray(int32_t width, int32_t height, int32_t left, int32_t top);
  static Band Bits(int32_t width, int32_t height);
  uint8_t &Level(int32_t x, int32_t y) { return rows[y * bitmap.stride + x]; }
  bool Black(int32_t x, int32_t y) const {
    return (rows[y * bitmap.stride + x / 8] >> (7 - x % 8)) & 1;
  }
  uint64_t CountBlack() const;
};

// The module's ScreenEntryList and ScreenFormatBlock as the module passes them.
extern const uint32_t EntryList[10];
ScreenFormatBlock Gray1Format();

ScreenSource FileSource(const char *path);
ScreenSource ResourceSource(const void *moduleHandle, const char *dir, const char *name);

}  // namespace varneltest
