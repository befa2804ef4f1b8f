// The attach hook: runs once when the process loads the library and stores the library's own
// handle, through which the host's screen loader reaches the embedded halftone resources.
#include <dlfcn.h>

#include "platform/platform.h"

void *moduleHandle = nullptr;

namespace {

__attribute__((constructor)) void AttachModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&moduleHandle), &info) != 0 && info.dli_fname != nullptr) {
    // RTLD_NOLOAD only looks the library up; the extra reference is dropped at once so that the
    // host can still unload it. The handle stays valid while the library is loaded.
    void *self = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (self != nullptr) {
      moduleHandle = self;
      dlclose(self);
      return;
    }
  }
  // Linked into a program rather than loaded as a library: the program's own handle.
  moduleHandle = dlopen(nullptr, RTLD_LAZY);
}

}  // namespace
