// The attach hook: Windows calls it when the process loads the library. It keeps the instance
// handle, through which the host's screen loader reaches the embedded halftone resources.
#include <windows.h>

#include "platform/platform.h"

void *moduleHandle = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    moduleHandle = instance;
    // The module keeps no per-thread state: thread start and exit need not reach it.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
