// HostBitmap: the host's 344-byte description of a bitmap or band, read and written in place.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void *) == 8, "the host interface is 64-bit");

struct HostBitmap {
  uint32_t format;        // a PXR_FORMAT_* code
  int32_t left;
  int32_t top;
  int32_t width;          // pixels
  int32_t height;         // rows
  uint32_t word20;        // set to 1 in blank bands; never read
  uint8_t reserved24[4];
  uint8_t bitsPerPixel;
  uint8_t reserved29[3];
  uint32_t hasData;       // zero: the band carries no raster, its rows are white
  uint8_t reserved36[4];
  int32_t dataWidth;      // pixels per row of the raster in data
  int32_t dataRows;       // rows of the raster in data
  uint32_t stride;        // bytes from one row to the next
  uint8_t reserved52[4];
  uint8_t *data;          // first row
  uint8_t reserved64[280];
};
static_assert(offsetof(HostBitmap, format) == 0);
static_assert(offsetof(HostBitmap, left) == 4);
static_assert(offsetof(HostBitmap, top) == 8);
static_assert(offsetof(HostBitmap, width) == 12);
static_assert(offsetof(HostBitmap, height) == 16);
static_assert(offsetof(HostBitmap, word20) == 20);
static_assert(offsetof(HostBitmap, bitsPerPixel) == 28);
static_assert(offsetof(HostBitmap, hasData) == 32);
static_assert(offsetof(HostBitmap, dataWidth) == 40);
static_assert(offsetof(HostBitmap, dataRows) == 44);
static_assert(offsetof(HostBitmap, stride) == 48);
static_assert(offsetof(HostBitmap, data) == 56);
static_assert(sizeof(HostBitmap) == 344);

// A band as a host hands it over: rows rows of width pixels from page row top, each stride bytes
// after the one before, the first at data. The fields the module reads are set; all others are 0.
inline HostBitmap HostBand(uint32_t format, uint8_t bitsPerPixel, int32_t top, int32_t width,
                           int32_t rows, uint32_t stride, uint8_t *data) {
  HostBitmap band{};
  band.format = format;
  band.top = top;
  band.width = width;
  band.height = rows;
  band.bitsPerPixel = bitsPerPixel;
  band.hasData = 1;
  band.dataWidth = width;
  band.dataRows = rows;
  band.stride = stride;
  band.data = data;
  return band;
}
