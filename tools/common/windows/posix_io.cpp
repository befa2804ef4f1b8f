#include "posix_io.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Standard input and output carry documents and job streams: bytes, untranslated. Set before
// main runs; this object is linked in with mkostemp, which every print command uses.
struct BinaryStandardStreams {
  BinaryStandardStreams() {
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
  }
} binaryStandardStreams;

}  // namespace

int mkostemp(char *nameTemplate, int flags) {
  const size_t length = std::strlen(nameTemplate);
  if (length < 6 || std::strcmp(nameTemplate + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned value = GetTickCount() ^ static_cast<unsigned>(GetCurrentProcessId() << 8) ^
                     static_cast<unsigned>(attempt * 7919);
    for (size_t i = length - 6; i < length; ++i) {
      nameTemplate[i] = Letters[value % 36];
      value = value / 36 + static_cast<unsigned>(rand());
    }
    const int fd = _open(nameTemplate, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | flags,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int RenameReplacing(const char *from, const char *to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}
