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
  // value (the errno of the failure). The counts below follow every call, whatever the sink.
  int32_t Write(std::span<const uint8_t> bytes);
  // The bytes written so far, for a memory sink; empty for the others.
  virtual std::span<const uint8_t> Memory() const { return {}; }
  uint64_t BytesWritten() const { return bytesWritten_; }
  // The first error value a write returned, or 0.
  int32_t FirstError() const { return firstError_; }

 protected:
  // What a sink does with the bytes: all of them taken (0), or none counted and the error value.
  virtual int32_t Put(std::span<const uint8_t> bytes) = 0;

 private:
  uint64_t bytesWritten_ = 0;
  int32_t firstError_ = 0;
};

// Page images encoded ahead of the module. A host that holds a page's 1-bit rows before the
// module takes them may encode them on another thread (an AheadEncoder, band by band in order)
// and offer each band's result (OfferAhead) on the thread that feeds the module, just before it
// hands the module that band. The module's encoder on that thread, at an image of the same size,
// compares every row it is given, as it reads it, with the row encoded ahead: while they are
// equal it hands out the bytes kept, through the very output callback calls it would have made;
// from the first row that differs (the module changed it, as toner save does) it encodes as
// always, from the state the rows before left. The stream is the same either way.
class AheadBand;
struct AheadBandRelease {
  void operator()(AheadBand *band) const noexcept;
};
using AheadBandPtr = std::unique_ptr<AheadBand, AheadBandRelease>;

// Bands the module's encoder is done with, kept for a host's next ones: their rows' room for it
// to make new rows in (Rows), the rest (bytes, encoder state) for the AheadEncoders made with the
// pool, so that once as many bands as a job keeps in flight have come back, encoding ahead
// allocates nothing per band. It keeps no more than were in flight at once. Shared by the
// encoders and bands that use it, and safe to use from any thread.
class AheadPool {
 public:
  AheadPool();
  ~AheadPool();
  AheadPool(const AheadPool &) = delete;
  AheadPool &operator=(const AheadPool &) = delete;

  // The rows of a band given back, emptied with their room kept; an empty vector when none is.
  std::vector<uint8_t> Rows();

 private:
  friend class AheadEncoder;
  friend struct AheadBandRelease;
  struct Kept;
  std::unique_ptr<Kept> kept_;
};

class AheadEncoder {
 public:
  // An image of width x height dots, 1 to 2^20 each (std::invalid_argument otherwise). Its
  // bands, once the module's encoder is done with them, go back to pool when there is one.
  AheadEncoder(int32_t width, int32_t height, std::shared_ptr<AheadPool> pool = nullptr);
  ~AheadEncoder();
  AheadEncoder(const AheadEncoder &) = delete;
  AheadEncoder &operator=(const AheadEncoder &) = delete;

  // The image's next `count` rows, `stride` bytes apart in `rows` (at least a row's bytes), or
  // white rows when rows is empty. The band keeps the rows. Throws std::bad_alloc, and
  // std::invalid_argument for rows too short for the count.
  AheadBandPtr Encode(std::vector<uint8_t> rows, int32_t count, uint32_t stride);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The rows a band keeps, as given to Encode (empty for white rows).
std::span<const uint8_t> AheadRows(const AheadBand &band) noexcept;

// Offers the band to the module's encoder on this thread. The first band of an image drops the
// bands still offered of others. A band that finds no room is dropped: the encoder then encodes
// its rows itself.
void OfferAhead(AheadBandPtr band) noexcept;
// Drops every band offered on this thread and not taken.
void DropAhead() noexcept;

// What the encoders on this thread did with the bands offered ahead, since the thread began.
struct AheadCounts {
  uint64_t rowsReplayed = 0;  // rows whose bytes were the ones encoded ahead
  uint64_t fallbacks = 0;     // images that left their bands at a row that differed or was missing
  int64_t lastFallbackRow = -1;  // the image row where the last of them did
};
AheadCounts AheadCountsOnThisThread() noexcept;

// How the T.85 encoders started from now on, in any thread, make their plans of a line: with the
// processor's AVX-512 VBMI where it has it (plain false, the default), or without it (true).
// The bytes are the same either way; the tests hold both paths to jbigkit's.
void UsePlainEncoderLines(bool plain) noexcept;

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
