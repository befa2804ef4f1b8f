// The one error type of the host tools: a message a person can act on, and the kind of failure.
// Every host maps the kinds once, where its job ends: qelprint to its exit status (StatusFor,
// tools/qelprint/main.cpp), rastertoqel to its exit status and the print server's log line
// (EndOfJob, tools/cups/rastertoqel.cpp), qelprinter to the job's state, reason and
// job-state-message (EndOfJob, tools/printer-app/job_run.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace qelbase {

enum class FailureKind {
  Usage,     // a bad command line or job option: unknown option, bad value, unknown paper name
  Input,     // a document or configuration file that is missing, unreadable, unsupported or corrupt
  Output,    // the job stream, a spool or a picture cannot be written
  Module,    // the render module cannot be loaded or refused a step of the job
  Stream,    // a job stream under inspection is truncated, corrupt or foreign
  Canceled,  // the job was cancelled by its owner or the server: it ends, and is no failure
};

class HostError : public std::runtime_error {
 public:
  HostError(FailureKind kind, const std::string &message)
      : std::runtime_error(message), kind_(kind) {}
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

// A host's own cancel: true once the job is cancelled. The page loop asks it before every band,
// a raster spool after every page; the job then ends with HostError (Canceled), its stream still
// closed. Empty: the job is never cancelled.
using CancelCheck = std::function<bool()>;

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

}  // namespace qelbase
