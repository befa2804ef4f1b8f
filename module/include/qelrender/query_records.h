// The answer records of the host's information queries, read by the host in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelrender/screen_records.h"

// Query types that QueryInfo answers.
enum : uint32_t {
  QUERY_CAPS = 1,
  QUERY_WATERMARK_PATTERN = 3,
  QUERY_OPTIONS = 4,
  QUERY_RENDER_FORMAT = 5,
  QUERY_SIZE_ONLY = 6,  // only the answer size is written
  QUERY_BRUSH_SCALE_DPI = 7,
  QUERY_PEN_SCALE_DPI = 9,
};

// Type 3: the fill for transparent watermark text, 32 x 32 pixels of one bit, 4 bytes a row.
struct WatermarkPattern {
  uint32_t reserved;     // 0
  uint32_t width;        // 32 pixels
  uint32_t height;       // 32 rows
  uint32_t bytesPerRow;  // 4
  uint8_t bits[128];     // every byte 0x05
};
static_assert(offsetof(WatermarkPattern, reserved) == 0);
static_assert(offsetof(WatermarkPattern, width) == 4);
static_assert(offsetof(WatermarkPattern, height) == 8);
static_assert(offsetof(WatermarkPattern, bytesPerRow) == 12);
static_assert(offsetof(WatermarkPattern, bits) == 16);
static_assert(sizeof(WatermarkPattern) == 144);

// Type 5: how the host is to render and halftone. Bytes 16 to 191 belong to the host and are
// never written.
struct RenderFormatAnswer {
  uint8_t one0;            // 1
  uint8_t one1;            // 1
  uint16_t requestEcho;    // the 16-bit value at byte 4 of the host's request record
  uint32_t mediaFlags;     // ulMediaFlags, plus 0x4 when a screen format is present
  int32_t dpiX;
  int32_t dpiY;
  uint8_t hostArea[176];
  ScreenFormatBlock screenFormat;
};
static_assert(offsetof(RenderFormatAnswer, one0) == 0);
static_assert(offsetof(RenderFormatAnswer, one1) == 1);
static_assert(offsetof(RenderFormatAnswer, requestEcho) == 2);
static_assert(offsetof(RenderFormatAnswer, mediaFlags) == 4);
static_assert(offsetof(RenderFormatAnswer, dpiX) == 8);
static_assert(offsetof(RenderFormatAnswer, dpiY) == 12);
static_assert(offsetof(RenderFormatAnswer, hostArea) == 16);
static_assert(offsetof(RenderFormatAnswer, screenFormat) == 192);
static_assert(sizeof(RenderFormatAnswer) == 368);

// The smallest request record that type 5 reads.
constexpr uint32_t RenderFormatRequestMinSize = 88;
// The answer size of type 6.
constexpr uint32_t SizeOnlyAnswerSize = 8;
