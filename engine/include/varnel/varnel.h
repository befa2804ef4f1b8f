// varnel: our host engine. Besides the twelve C services that the render module calls, it offers
// hosts (qelprint, the CUPS filter, tests) a small C++ interface: where a job's stream goes, how
// much of the log they see, and how the render module is loaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Log lines with a level up to this are written: 1 errors, 2 warnings (the default), 3 trace.
void SetLogLevel(int maxLevel);
int LogLevel();
// Where log lines go; stderr by default. The stream is not owned.
void SetLogStream(std::FILE *stream);

#if !defined(_WIN32)
// The user the calling thread prints for: the USERNAME of every job header the module writes on
// this thread from now on. An empty name goes back to the process user. A name is cut at 260
// characters; the module replaces control characters in it as in every PJL value.
void SetJobUser(std::string_view name);
#endif

// The destination of one job stream. Its address, from handle(), is the module's opaque hostJob:
// HostWrite(handle(), ...) lands here.
class JobSink {
 public:
  // A file descriptor that stays the caller's (a pipe, a device, standard output).
  static std::unique_ptr<JobSink> ToFd(int fd);
  // A file created or truncated at path; throws std::system_error when it cannot be opened.
  static std::unique_ptr<JobSink> ToFile(const std::string &path);
  // Memory, for tests and for tools that examine the stream before writing it out.
  static std::unique_ptr<JobSink> ToMemory();

  virtual ~JobSink() = default;
  void *handle() { return this; }

  // Writes every byte (partial writes and EINTR retried). 0 on success, else a nonzero error
  // value (the errno of the failure).
  virtual int32_t Write(std::span<const uint8_t> bytes) = 0;
  // The bytes written so far, for a memory sink; empty for the others.
  virtual std::span<const uint8_t> Memory() const { return {}; }
  uint64_t BytesWritten() const { return bytesWritten_; }
  // The first error value a write returned, or 0.
  int32_t FirstError() const { return firstError_; }

 protected:
  uint64_t bytesWritten_ = 0;
  int32_t firstError_ = 0;
};

// A shared library loaded at run time: dlopen (RTLD_NOW, so that a host service missing from this
// process shows at once, not in the middle of a job) or LoadLibrary. How hosts load the module.
class SharedLibrary {
 public:
  // Null when path does not load; the reason is then in error.
  static std::unique_ptr<SharedLibrary> Open(const std::string &path, std::string &error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary &) = delete;
  SharedLibrary &operator=(const SharedLibrary &) = delete;

  // The address of an exported name, or null.
  void *Symbol(const char *name) const;

 private:
  explicit SharedLibrary(void *handle) : handle_(handle) {}
  void *handle_;
};

// The folder of the running program ("." when it cannot be found).
std::string ProgramDirectory();

}  // namespace varnel
