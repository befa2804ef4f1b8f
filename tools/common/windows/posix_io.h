// The few POSIX file calls of the tools, for the Windows build, where the C runtime has them
// with other shapes or not at all. Included ahead of every tools source (qel_tools_library in
// tools/common/CMakeLists.txt).
// Every file the tools open carries O_CLOEXEC, which Windows lacks; there it stands for binary
// mode instead, so that job streams and images pass without line-end translation.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstddef>

#define O_CLOEXEC O_BINARY

// The runtime's read and write take a 32-bit count; these take the size_t of the callers.
inline long long read(int fd, void *buffer, size_t count) {
  return _read(fd, buffer, static_cast<unsigned>(count < INT_MAX ? count : INT_MAX));
}
inline long long write(int fd, const void *buffer, size_t count) {
  return _write(fd, buffer, static_cast<unsigned>(count < INT_MAX ? count : INT_MAX));
}
inline int fsync(int fd) { return _commit(fd); }
// A new file from a name ending in XXXXXX, created exclusively, opened for reading and writing.
int mkostemp(char *nameTemplate, int flags);
// rename that replaces an existing destination, as POSIX rename does.
int RenameReplacing(const char *from, const char *to);
