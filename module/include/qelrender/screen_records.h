// Records handed to the host's screen loader: where a screen comes from, which entries to take,
// and the format of the halftoned output.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t {
  SCREEN_SOURCE_NONE = 0,      // all-zero source: no file, no pointers
  SCREEN_SOURCE_FILE = 2,      // a screen file named by path
  SCREEN_SOURCE_RESOURCE = 4,  // one of the module's own embedded screen files
};

struct ScreenSource {
  uint32_t kind;
  uint8_t gap4[4];
  const void *first;         // kind 2: the file name; kind 4: moduleHandle
  const char *resourceDir;   // kind 4: the cRscDir setting
  const char *resourceType;  // kind 4: "Halftones"
  const char *resourceName;  // kind 4: e.g. "PHOTO.600x600.hft"
};
static_assert(offsetof(ScreenSource, kind) == 0);
static_assert(offsetof(ScreenSource, first) == 8);
static_assert(offsetof(ScreenSource, resourceDir) == 16);
static_assert(offsetof(ScreenSource, resourceType) == 24);
static_assert(offsetof(ScreenSource, resourceName) == 32);
static_assert(sizeof(ScreenSource) == 40);

// Ten words: the pairs (n, 1) for n = 0 to 4.
struct ScreenEntryList {
  uint32_t words[10];
};
static_assert(sizeof(ScreenEntryList) == 40);

// 176 bytes describing the halftoned output; the module reads only the first word.
struct ScreenFormatBlock {
  uint32_t words[44];
};
static_assert(offsetof(ScreenFormatBlock, words) == 0);
static_assert(sizeof(ScreenFormatBlock) == 176);
