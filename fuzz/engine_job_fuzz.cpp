// Random handler-call sequences over the real engine: its JBIG encoder, halftone screens and
// log, with the job stream going to a sink that fails from a byte chosen by the input on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdio>
#include <span>

#include <varnel/varnel.h>

#include "handler_sequence.h"

namespace {

// Counts what it is given and fails every write once `failAt` bytes have been taken.
class FailingSink : public varnel::JobSink {
 public:
  explicit FailingSink(uint64_t failAt) : failAt_(failAt) {}

 protected:
  int32_t Put(std::span<const uint8_t> bytes) override {
    return BytesWritten() + bytes.size() > failAt_ ? ENOSPC : 0;
  }

 private:
  uint64_t failAt_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Every log level, the trace included, formats its lines; none of them is shown.
  static std::FILE *devNull = std::fopen("/dev/null", "w");
  varnel::SetLogStream(devNull);
  FuzzedDataProvider input(data, size);
  varnel::SetLogLevel(input.ConsumeIntegralInRange<int>(0, 3));
  FailingSink sink(input.ConsumeBool() ? UINT64_MAX : input.ConsumeIntegralInRange<uint64_t>(0, 1 << 16));
  qelfuzz::RunHandlerSequence(input, sink.handle());
  return 0;
}
