// A halftone screen object: loaded from a screen source, it turns gray bands into 1-bit bands.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qelrender/host_bitmap.h"
#include "qelrender/screen_records.h"
#include "screen_file.h"

namespace varnel {

class Screen {
 public:
  // Loads the gray-plane tile from source; throws ScreenFileError naming what is wrong. A
  // failed load leaves the screen unloaded.
  void Load(const ScreenSource &source, const ScreenFormatBlock *format,
            const uint32_t *entryList);
  bool loaded() const { return tile_.has_value(); }

  // Halftones gray (8-bit ink levels, 0 white, 255 black) into out (PXR_FORMAT_GRAY1, set bit
  // black, most significant bit leftmost). The tile is laid in page coordinates: the band's
  // left and top place it, so consecutive bands join without a seam: a band halftoned in
  // pieces of rows gives the same dots as whole. Every threshold is at least 1, so gray 0 makes
  // no dot. Apply reads only the tile and the two bitmaps and keeps no state between calls:
  // threads may apply one screen to different bitmaps at once. A Status value.
  int32_t Apply(const HostBitmap *gray, HostBitmap *out) const;

 private:
  // Lays each tile row out as a threshold ring (screen_rows.h), the rows ringStride_ apart.
  void Take(ThresholdTile tile);

  std::optional<ThresholdTile> tile_;  // the tile's size; its cells are in rings_
  std::vector<uint8_t> rings_;
  uint32_t ringPeriod_ = 0;
  uint32_t ringStride_ = 0;
};

}  // namespace varnel
