// A host that does as little as possible: it takes every write, gives encoders memory through
// the module's callback and emits a chosen number of bytes per image.
#pragma once

#include <cstdint>

#include "entry/handlers.h"
#include "stream/job_context.h"

namespace qelbench {

struct BenchHost {
  uint64_t bytesWritten = 0;
  uint64_t writeCalls = 0;
  uint32_t bytesPerImage = 0;  // what every encoder emits at HostEncoderFinish
};

BenchHost &Host();

// A job context with the defaults, its handler table filled; released by the destructor.
class BenchJob {
 public:
  BenchJob();
  ~BenchJob();
  BenchJob(const BenchJob &) = delete;
  BenchJob &operator=(const BenchJob &) = delete;
  JobContext *ctx = nullptr;

 private:
  void *table_[HandlerSlotCount] = {};
};

}  // namespace qelbench
