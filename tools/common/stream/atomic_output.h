// An output that appears whole or not at all. A regular file is written to a temporary file
// beside it and renamed over it by Commit(); if Commit() is never reached the temporary file is
// removed. Standard output ("-") and files that are not regular files (a printer device, a
// pipe) are written in place, since they cannot be renamed into.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qelstream {

// Has SIGINT, SIGTERM and (where there is one) SIGHUP remove the temporary file of the output being written before
// the program ends as the signal says; a program calls it once at start.
void RemoveTemporaryFileOnSignal();

class AtomicOutput {
 public:
  // Throws HostError (Output) when the file or its temporary file cannot be created.
  explicit AtomicOutput(std::string path);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput &) = delete;
  AtomicOutput &operator=(const AtomicOutput &) = delete;

  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  // Writes every byte; 0 on success, else the errno of the failure (also kept for Commit).
  int Write(std::span<const uint8_t> bytes);
  // Flushes to the disk and renames into place. Throws HostError (Output) naming the file.
  void Commit();

 private:
  std::string path_;
  std::string tempPath_;  // empty when written in place
  int fd_ = -1;
  bool ownsFd_ = false;
  bool committed_ = false;
};

}  // namespace qelstream
