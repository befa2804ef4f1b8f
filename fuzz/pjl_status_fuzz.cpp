// The reader of a printer's PJL answers on any bytes, fed whole and in two pieces split where the
// first byte says: both must read the same, within the reader's bounds.
#include <cstdlib>

#include "pjl_status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  qelstream::PjlAnswerBounds bounds;
  bounds.maxBytes = 4096;
  qelstream::PjlAnswerReader whole(bounds), split(bounds);
  whole.Feed({data, size});
  const size_t at = size > 0 ? data[0] % (size + 1) : 0;
  split.Feed({data, at});
  split.Feed({data + at, size - at});
  if (whole.Statuses() != split.Statuses() || whole.PageCount() != split.PageCount() ||
      whole.BytesTaken() > bounds.maxBytes) {
    std::abort();
  }
  for (const qelstream::PjlDeviceStatus &status : whole.Statuses()) {
    if (status.display.size() > bounds.maxDisplayBytes) std::abort();
    (void)qelstream::ConditionOf(status);
  }
  return 0;
}
