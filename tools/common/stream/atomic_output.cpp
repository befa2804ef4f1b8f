#include "atomic_output.h"
#include "path_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host_error.h"

using qelbase::FailureKind;
using qelbase::FileNameStart;
using qelbase::HostError;

namespace qelstream {
namespace {

// The temporary file being written, for the signal handler; one at a time is all a program of
// ours writes.
std::atomic<const char *> signalTemp{nullptr};

extern "C" void RemoveTempAndEnd(int signalNumber) {
  if (const char *path = signalTemp.load()) ::unlink(path);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

[[noreturn]] void ThrowOutput(const std::string &path, int error) {
  throw HostError(FailureKind::Output, path + ": " + std::strerror(error));
}

}  // namespace

void RemoveTemporaryFileOnSignal() {
  std::signal(SIGINT, RemoveTempAndEnd);
  std::signal(SIGTERM, RemoveTempAndEnd);
#if defined(SIGHUP)
  std::signal(SIGHUP, RemoveTempAndEnd);
#endif
}

AtomicOutput::AtomicOutput(std::string path) : path_(std::move(path)) {
  if (path_ == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) ThrowOutput(path_, EISDIR);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) ThrowOutput(path_, errno);
    ownsFd_ = true;
    return;
  }
  const size_t nameStart = FileNameStart(path_);
  const std::string dir = path_.substr(0, nameStart);
  const std::string name = path_.substr(nameStart);
  tempPath_ = dir + "." + name + ".XXXXXX";
  fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    tempPath_.clear();
    ThrowOutput(path_, error);
  }
  ownsFd_ = true;
  const char *none = nullptr;
  signalTemp.compare_exchange_strong(none, tempPath_.c_str());
#if !defined(_WIN32)  // Windows files carry no permission bits
  // mkostemp makes the file private; the finished output gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
#endif
}

AtomicOutput::~AtomicOutput() {
  const char *mine = tempPath_.c_str();
  signalTemp.compare_exchange_strong(mine, nullptr);
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

int AtomicOutput::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return 0;
}

void AtomicOutput::Commit() {
  if (tempPath_.empty()) {
    // Written in place: what remains is to see that the bytes left this process.
    if (ownsFd_) {
      const int result = ::close(fd_);
      fd_ = -1;
      if (result != 0 && errno != EINTR) ThrowOutput(path_, errno);
    }
    committed_ = true;
    return;
  }
  if (::fsync(fd_) != 0 && errno != EINVAL) ThrowOutput(path_, errno);
  const int result = ::close(fd_);
  fd_ = -1;
  if (result != 0) ThrowOutput(path_, errno);
#if defined(_WIN32)
  // Windows' rename refuses an existing destination (windows/posix_io.h).
  if (RenameReplacing(tempPath_.c_str(), path_.c_str()) != 0) ThrowOutput(path_, errno);
#else
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) ThrowOutput(path_, errno);
#endif
  committed_ = true;
}

}  // namespace qelstream
