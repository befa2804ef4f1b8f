#include "exported.h"
#include "log.h"

extern "C" void *HostScreenCreate(void) { return nullptr; }
extern "C" void HostScreenDestroy(void *) {}
extern "C" int32_t HostScreenLoad(void *, const void *, void *, int32_t, const uint32_t *) {
  return 1;
}
extern "C" int32_t HostScreenApply(void *, void *, void *, void *) { return 1; }
extern "C" int32_t HostScreenApplyTagged(void *, void *, void *, void *) { return 1; }
