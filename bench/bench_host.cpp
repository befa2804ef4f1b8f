#include "bench_host.h"

#include "entry/qel_entry.h"
#include "qelrender/host_services.h"

namespace qelbench {

BenchHost &Host() {
  static BenchHost host;
  return host;
}

BenchJob::BenchJob() { (void)QelInitialize(nullptr, nullptr, table_, &ctx); }
BenchJob::~BenchJob() { (void)QelDeinitialize(ctx); }

namespace {

// One encoder: its callback and argument, as the module bound them.
struct Encoder {
  EncoderOutputFn callback;
  void *callbackArg;
};

}  // namespace
}  // namespace qelbench

using qelbench::Host;

extern "C" {

int32_t HostWrite(void *, const void *, uint32_t count) {
  Host().bytesWritten += count;
  ++Host().writeCalls;
  return 0;
}
void HostLog(int32_t, const char *, const char *, ...) {}
// Screens exist and load, so that a document always starts; the benchmarks never apply one.
void *HostScreenCreate(void) {
  static int screen;
  return &screen;
}
void HostScreenDestroy(void *) {}
int32_t HostScreenLoad(void *, const void *, void *, int32_t, const uint32_t *) { return 0; }
int32_t HostScreenApply(void *, void *, void *, void *) { return 0; }
int32_t HostScreenApplyTagged(void *, void *, void *, void *) { return 0; }

void *HostEncoderCreate(int32_t, int32_t, EncoderOutputFn callback, void *callbackArg) {
  return new qelbench::Encoder{callback, callbackArg};
}
void HostEncoderDestroy(void *encoder) { delete static_cast<qelbench::Encoder *>(encoder); }
void HostEncoderWrite(void *, const void *, int32_t, uint32_t) {}
void HostEncoderSetSize(void *, const void *, int32_t) {}

// Emits the image size through the callback protocol without touching the bytes.
void HostEncoderFinish(void *encoder) {
  auto *e = static_cast<qelbench::Encoder *>(encoder);
  void *buffer = nullptr;
  uint32_t capacity = 0;
  e->callback(e->callbackArg, &buffer, &capacity);
  uint32_t left = Host().bytesPerImage;
  while (buffer != nullptr) {
    uint32_t n = left < capacity ? left : capacity;
    left -= n;
    uint32_t report = n;
    void *before = buffer;
    e->callback(e->callbackArg, &buffer, &report);
    if (left == 0 || buffer == before) break;
    capacity = report;
  }
}

}  // extern "C"
