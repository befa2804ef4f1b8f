/*
 * Reads a named file or standard input to its end and returns the bytes, or throws a HostError
 * that carries the system's reason.
 */
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelstream {

std::vector<uint8_t> ReadFileBytes(const std::string &path) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? "standard input" : path;
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError(FailureKind::Input, name + ": " + std::strerror(errno));
  int error = 0;
  struct stat info {};
  // A directory opens read-only without complaint, so it is caught here; a preset error skips the
  // read loop.
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  while (error == 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // EINTR leaves error at 0, so the read is tried again.
      if (errno != EINTR) error = errno;
      continue;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  // The descriptor is closed before the throw below.
  if (!standardInput) ::close(fd);
  if (error != 0) throw HostError(FailureKind::Input, name + ": " + std::strerror(error));
  return bytes;
}

}  // namespace qelstream
