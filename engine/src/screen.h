// A halftone screen object: loaded from a screen source, it turns gray bands into 1-bit bands.
#pragma once

#include <cstdint>
#include <optional>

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
  // left and top place it, so consecutive bands join without a seam. A Status value.
  int32_t Apply(const HostBitmap *gray, HostBitmap *out) const;

 private:
  std::optional<ThresholdTile> tile_;
};

}  // namespace varnel
