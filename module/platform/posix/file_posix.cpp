#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

PlatformFile PlatformFileOpenRead(const char *path) {
  if (path == nullptr) {
    errno = EINVAL;
    return PlatformInvalidFile;
  }
  // Read-only and never created; O_CLOEXEC keeps it out of any child the host starts.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return PlatformInvalidFile;
  return fd;
}

int32_t PlatformFileSize(PlatformFile file, uint32_t *size) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0) return 0;
  if (!S_ISREG(info.st_mode)) {
    errno = EISDIR;  // a directory or device has no file size to read by
    if (!S_ISDIR(info.st_mode)) errno = EINVAL;
    return 0;
  }
  // The size is a 32-bit count and the reader adds 2 bytes to it: anything larger is refused
  // rather than read short.
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > UINT32_MAX - 2u) {
    errno = EFBIG;
    return 0;
  }
  *size = static_cast<uint32_t>(info.st_size);
  return 1;
}

int32_t PlatformFileRead(PlatformFile file, void *buffer, uint32_t count, uint32_t *got) {
  auto *bytes = static_cast<char *>(buffer);
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(static_cast<int>(file), bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return 0;
    }
    if (n == 0) break;  // the file shrank since its size was taken: a short read, not a failure
    done += static_cast<uint32_t>(n);
  }
  *got = done;
  return 1;
}

void PlatformFileClose(PlatformFile file) { ::close(static_cast<int>(file)); }

int32_t PlatformLastError(void) { return errno; }
