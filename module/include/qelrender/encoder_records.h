// The parameter block of HostEncoderSetSize.
#pragma once

#include <cstddef>
#include <cstdint>

struct EncoderSizeBlock {
  int32_t width;   // dots
  int32_t height;  // rows
  uint8_t reserved8[120];
};
static_assert(offsetof(EncoderSizeBlock, width) == 0);
static_assert(offsetof(EncoderSizeBlock, height) == 4);
static_assert(sizeof(EncoderSizeBlock) == 128);
