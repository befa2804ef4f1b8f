// The screen services of the host interface: C entry points over Screen. Nothing thrown inside
// gets past them (c_boundary.h).
#include <new>

#include "c_boundary.h"
#include "exported.h"
#include "log.h"
#include "screen.h"
#include "qelrender/qelrender.h"  // the screen services answer in the module's status codes

extern "C" void *HostScreenCreate(void) {
  return varnel::Guarded("HostScreenCreate", static_cast<void *>(nullptr),
                         []() -> void * { return new (std::nothrow) varnel::Screen(); });
}

extern "C" void HostScreenDestroy(void *screen) { delete static_cast<varnel::Screen *>(screen); }

extern "C" int32_t HostScreenLoad(void *screen, const void *source, void *screenFormat,
                                  int32_t one, const uint32_t *entryList) {
  constexpr const char *Tag = "HostScreenLoad";
  (void)one;  // always 1 from the module; it selects nothing here
  if (screen == nullptr || source == nullptr) {
    varnel::Log(QEL_LOG_ERROR, Tag, "null %s", screen == nullptr ? "screen" : "source");
    return STATUS_FAILED;
  }
  return varnel::Guarded(Tag, int32_t{STATUS_FAILED}, [&] {
    static_cast<varnel::Screen *>(screen)->Load(*static_cast<const ScreenSource *>(source),
                                                static_cast<const ScreenFormatBlock *>(screenFormat),
                                                entryList);
    return int32_t{STATUS_OK};
  });
}

namespace {

int32_t Apply(void *screen, void *gray, void *out) {
  if (screen == nullptr) {
    varnel::Log(QEL_LOG_ERROR, "HostScreenApply", "null screen");
    return STATUS_NO_SCREEN;
  }
  return varnel::Guarded("HostScreenApply", int32_t{STATUS_FAILED}, [&] {
    return static_cast<const varnel::Screen *>(screen)->Apply(
        static_cast<const HostBitmap *>(gray), static_cast<HostBitmap *>(out));
  });
}

}  // namespace

// hostJob is not needed: the output goes into the caller's bitmap.
extern "C" int32_t HostScreenApply(void *screen, void * /*hostJob*/, void *arg1, void *arg2) {
  return Apply(screen, arg1, arg2);
}

// The tag was read by the module to choose the screen; the halftoning is the same.
extern "C" int32_t HostScreenApplyTagged(void *screen, void * /*hostJob*/, void *arg1,
                                         void *arg2) {
  return Apply(screen, arg1, arg2);
}
