// The one error type of the host tools: a message a person can act on, and the kind of failure,
// which main turns into a documented exit status.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qelhost {

enum class FailureKind {
  Usage,   // a bad command line: unknown option, bad value, unknown paper name
  Input,   // a document or configuration file that is missing, unreadable, unsupported or corrupt
  Output,  // the job stream or a picture cannot be written
  Module,  // the render module cannot be loaded or refused a step of the job
  Stream,  // a job stream under inspection is truncated, corrupt or foreign
};

class HostError : public std::runtime_error {
 public:
  HostError(FailureKind kind, const std::string &message)
      : std::runtime_error(message), kind_(kind) {}
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// A fault in a job stream, at a byte offset from the start of the stream.
class StreamError : public HostError {
 public:
  StreamError(uint64_t offset, const std::string &reason)
      : HostError(FailureKind::Stream, "offset " + std::to_string(offset) + ": " + reason),
        offset_(offset),
        reason_(reason) {}
  uint64_t offset() const { return offset_; }
  const std::string &reason() const { return reason_; }

 private:
  uint64_t offset_;
  std::string reason_;
};

}  // namespace qelhost
