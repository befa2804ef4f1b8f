#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace {
HANDLE AsHandle(PlatformFile file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

PlatformFile PlatformFileOpenRead(const char *path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return PlatformInvalidFile;
  }
  // Read-only and never created; others may read the file meanwhile but not write it.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PlatformInvalidFile;
  return reinterpret_cast<PlatformFile>(file);
}

int32_t PlatformFileSize(PlatformFile file, uint32_t *size) {
  DWORD high = 0;
  DWORD low = GetFileSize(AsHandle(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
  // The size is a 32-bit count and the reader adds 2 bytes to it: anything larger is refused
  // rather than read short.
  if (high != 0 || low > UINT32_MAX - 2u) {
    SetLastError(ERROR_FILE_TOO_LARGE);
    return 0;
  }
  *size = low;
  return 1;
}

int32_t PlatformFileRead(PlatformFile file, void *buffer, uint32_t count, uint32_t *got) {
  auto *bytes = static_cast<char *>(buffer);
  uint32_t done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!ReadFile(AsHandle(file), bytes + done, count - done, &n, nullptr)) {
      *got = done;
      return 0;
    }
    if (n == 0) break;  // the file shrank since its size was taken: a short read, not a failure
    done += n;
  }
  *got = done;
  return 1;
}

void PlatformFileClose(PlatformFile file) { CloseHandle(AsHandle(file)); }

int32_t PlatformLastError(void) { return static_cast<int32_t>(GetLastError()); }
