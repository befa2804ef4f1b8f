// Job sinks: where one job stream goes. HostWrite hands the module's bytes to the sink whose
// address is the job's hostJob.
#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "c_boundary.h"
#include "exported.h"
#include "log.h"

namespace varnel {
namespace {

#if defined(_WIN32)
// The job stream is bytes: no line-end translation, and Windows has no close-on-exec flag.
constexpr int FileFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY;
#else
constexpr int FileFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
#endif

// Writes all of bytes to fd: a short write goes on from where it stopped, EINTR is retried.
int32_t WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // At most 1 GiB a call: Windows' write takes a 32-bit count.
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size(), size_t{1} << 30));
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (written == 0) return EIO;  // a device that takes nothing would loop forever
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return 0;
}

class FdSink : public JobSink {
 public:
  FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdSink() override {
    if (owned_) ::close(fd_);
  }
  FdSink(const FdSink &) = delete;
  FdSink &operator=(const FdSink &) = delete;

  int32_t Put(std::span<const uint8_t> bytes) override { return WriteAll(fd_, bytes); }

 private:
  int fd_;
  bool owned_;
};

class MemorySink : public JobSink {
 public:
  int32_t Put(std::span<const uint8_t> bytes) override {
    try {
      memory_.insert(memory_.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc &) {
      return ENOMEM;
    }
    return 0;
  }
  std::span<const uint8_t> Memory() const override { return memory_; }

 private:
  std::vector<uint8_t> memory_;
};

}  // namespace

int32_t JobSink::Write(std::span<const uint8_t> bytes) {
  const int32_t error = Put(bytes);
  if (error == 0) {
    bytesWritten_ += bytes.size();
  } else if (firstError_ == 0) {
    firstError_ = error;
  }
  return error;
}

std::unique_ptr<JobSink> JobSink::ToFd(int fd) {
#if defined(_WIN32)
  _setmode(fd, O_BINARY);  // standard output and pipes too carry the stream unchanged
#endif
  return std::make_unique<FdSink>(fd, false);
}

std::unique_ptr<JobSink> JobSink::ToFile(const std::string &path) {
  const int fd = ::open(path.c_str(), FileFlags, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  return std::make_unique<FdSink>(fd, true);
}

std::unique_ptr<JobSink> JobSink::ToMemory() { return std::make_unique<MemorySink>(); }

}  // namespace varnel

extern "C" int32_t HostWrite(void *hostJob, const void *bytes, uint32_t count) {
  if (hostJob == nullptr) {
    varnel::Log(QEL_LOG_ERROR, "HostWrite", "no job sink for %u bytes", count);
    return EINVAL;
  }
  if (count == 0) return 0;
  if (bytes == nullptr) {
    varnel::Log(QEL_LOG_ERROR, "HostWrite", "null bytes for a count of %u", count);
    return EINVAL;
  }
  auto *sink = static_cast<varnel::JobSink *>(hostJob);
  return varnel::Guarded("HostWrite", int32_t{ENOMEM}, [&] {
    return sink->Write({static_cast<const uint8_t *>(bytes), count});
  });
}
