// Random handler-call sequences over the recording host, with its failures injected from the
// input: failed writes, encoder and screen creations that return null, failed screen loads and
// applies.
#include <fuzzer/FuzzedDataProvider.h>

#include "handler_sequence.h"
#include "recording_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  qeltest::RecordingHost &host = qeltest::host();
  host.Reset();
  for (int i = input.ConsumeIntegralInRange<int>(0, 4); i > 0; --i) {
    host.writeResults.push_back(input.ConsumeIntegral<int32_t>());
  }
  host.failEncoderCreateAt = input.ConsumeIntegralInRange<int>(0, 3);
  host.failScreenCreateAt = input.ConsumeIntegralInRange<int>(0, 4);
  for (int i = input.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
    host.loadResults.push_back(input.ConsumeIntegral<int32_t>());
  }
  host.applyResult = input.ConsumeBool() ? 0 : input.ConsumeIntegral<int32_t>();
  host.bytesPerImage = input.ConsumeIntegralInRange<uint32_t>(0, 70000);
  host.callbackOnEmptyImage = input.ConsumeBool();
  qelfuzz::RunHandlerSequence(input, reinterpret_cast<void *>(0x7e57'0b00));
  if (host.LiveEncoders() != 0 || host.LiveScreens() != 0) __builtin_trap();
  return 0;
}
