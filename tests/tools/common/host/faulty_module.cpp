// A render module that is the real one with one handler refusing: it loads the module named by
// QEL_MODULE_PATH and hands its host the real handler table, except that the slot named by the
// environment's QEL_FAULTY_SLOT (a number) returns STATUS_JOB_ERROR without calling the
// module. Hosts meet a refusal of any step this way, which the real module gives only on
// failures that are hard to bring about at that step.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include "qelrender/qelrender.h"

namespace {

void *RealModule() {
  static void *const handle = dlopen(QEL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

int FaultySlot() {
  const char *slot = std::getenv("QEL_FAULTY_SLOT");
  return slot != nullptr ? std::atoi(slot) : -1;
}

int32_t EndPageRefused(JobContext *) { return STATUS_JOB_ERROR; }
int32_t ConvertBitmapRefused(JobContext *, uint32_t, const HostBitmap *, HostBitmap *) {
  return STATUS_JOB_ERROR;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t QelInitialize(
    const char *initString, void *hostJob, void **handlerTable, JobContext **contextOut) {
  if (RealModule() == nullptr) return STATUS_JOB_ERROR;
  const auto initialize =
      reinterpret_cast<QelInitializeFn>(dlsym(RealModule(), QelInitializeName));
  if (initialize == nullptr) return STATUS_JOB_ERROR;
  const int32_t status = initialize(initString, hostJob, handlerTable, contextOut);
  if (status != STATUS_OK) return status;
  switch (FaultySlot()) {
    case SLOT_END_PAGE:
      handlerTable[SLOT_END_PAGE] = reinterpret_cast<void *>(&EndPageRefused);
      break;
    case SLOT_CONVERT_BITMAP:
      handlerTable[SLOT_CONVERT_BITMAP] = reinterpret_cast<void *>(&ConvertBitmapRefused);
      break;
    default:
      break;
  }
  return STATUS_OK;
}

extern "C" __attribute__((visibility("default"))) int32_t QelDeinitialize(JobContext *context) {
  const auto deinitialize =
      reinterpret_cast<QelDeinitializeFn>(dlsym(RealModule(), QelDeinitializeName));
  return deinitialize != nullptr ? deinitialize(context) : STATUS_JOB_ERROR;
}
