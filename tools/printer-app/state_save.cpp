#include "state_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace qelprinter {
namespace {

// Flushes the file or folder at PATH to the disk; false with errno set when that fails.
bool Flush(const std::string &path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool flushed = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return flushed;
}

}  // namespace

bool SaveState(pappl_system_t *system, void *data) {
  static std::mutex saving;
  const std::lock_guard lock(saving);
  const std::string &stateFile = *static_cast<const std::string *>(data);
  const std::string fresh = stateFile + ".new";
  const size_t slash = stateFile.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : stateFile.substr(0, slash);
  // papplSystemSaveState says itself why it could not write the file.
  if (!papplSystemSaveState(system, fresh.c_str())) {
    unlink(fresh.c_str());
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "State not saved; '%s' is kept as it was.",
             stateFile.c_str());
    return false;
  }
  if (!Flush(fresh, O_WRONLY)) {
    const int error = errno;
    unlink(fresh.c_str());
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "State not saved: '%s': %s; '%s' is kept as it was.",
             fresh.c_str(), std::strerror(error), stateFile.c_str());
    return false;
  }
  if (std::rename(fresh.c_str(), stateFile.c_str()) != 0) {
    const int error = errno;
    unlink(fresh.c_str());
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "State not saved: '%s': %s.", stateFile.c_str(),
             std::strerror(error));
    return false;
  }
  // The rename itself reaches the disk with the folder.
  if (!Flush(folder, O_RDONLY | O_DIRECTORY)) {
    papplLog(system, PAPPL_LOGLEVEL_WARN, "State saved, its folder not flushed: %s.",
             std::strerror(errno));
  }
  return true;
}

}  // namespace qelprinter
