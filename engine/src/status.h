// Results of the screen services; the values are those of the module's own status codes, so
// that a result handed back through a halftoning handler reads the same to the host.
#pragma once

#include <cstdint>

namespace varnel {

enum Status : int32_t {
  kStatusOk = 0,
  kStatusFailed = 1,          // a screen could not be loaded
  kStatusNoScreen = -3,       // no screen handle, or a screen never loaded
  kStatusBadInputSize = -4,   // a missing, undersized or mismatched bitmap
  kStatusBadFormat = -10,     // a bitmap format the halftoner does not take
};

}  // namespace varnel
