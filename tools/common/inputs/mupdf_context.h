// MuPDF in the host: contexts that count what MuPDF allocates against stated bounds, with locks,
// so that one document's display lists can be rendered on several threads at once. Each thread
// takes a context of its own, cloned from the document's base context (MuPDF's rule: a context
// is used by one thread at a time); clones share the resource store and the glyph cache.
#pragma once

#include <mupdf/fitz.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mupdf_memory.h"

namespace qelinputs {

// While alive, MuPDF's allocations on this thread may grow the thread's net holding by at most
// `bytes`; used to bound what interpreting one page may cost.
class MuThreadLimit {
 public:
  explicit MuThreadLimit(size_t bytes);
  ~MuThreadLimit();
  MuThreadLimit(const MuThreadLimit &) = delete;
  MuThreadLimit &operator=(const MuThreadLimit &) = delete;
  // Net bytes allocated on this thread since the limit was set.
  size_t Used() const;
  // Raises the calling thread's limit, when one is set, by `bytes`: what a page's JPEG 2000
  // images take, which MuPDF decodes while it interprets the page.
  static void Widen(size_t bytes);

 private:
  int64_t savedNet_, savedLimit_;
};

class MuContexts {
 public:
  // Throws HostError (Input) naming `name` when MuPDF cannot start.
  explicit MuContexts(const std::string &name);
  ~MuContexts();
  MuContexts(const MuContexts &) = delete;
  MuContexts &operator=(const MuContexts &) = delete;

  fz_context *Base() const { return base_; }
  // A context for the calling thread until it is given back; nullptr when none can be made.
  fz_context *Acquire();
  void Release(fz_context *ctx);

 private:
  // MuPDF holds its locks for a lookup (a glyph in the cache, an object in the store, an
  // allocation's accounts), far shorter than a sleep and a wake: a worker that finds one held
  // tests it, without writing, on the CPU a while, then gives its core to another thread
  // between tests, so that a holder taken off the CPU gets it back. No sleep, no wake.
  static constexpr int SpinsBeforeYielding = 64;
  struct alignas(64) SpinLock {  // a cache line each: the locks are taken apart
    std::atomic<bool> held{false};
  };
  static void Lock(void *user, int lock);
  static void Unlock(void *user, int lock);

  std::array<SpinLock, FZ_LOCK_MAX> locks_;
  fz_context *base_ = nullptr;
  std::mutex poolMutex_;
  std::vector<fz_context *> idle_;
  std::vector<fz_context *> all_;
};

// A context taken for one call and given back, whatever happens.
class MuLease {
 public:
  explicit MuLease(MuContexts &contexts);
  ~MuLease() { contexts_.Release(ctx_); }
  MuLease(const MuLease &) = delete;
  MuLease &operator=(const MuLease &) = delete;
  fz_context *ctx() const { return ctx_; }

 private:
  MuContexts &contexts_;
  fz_context *ctx_;
};

// What went wrong inside MuPDF, carried out of fz_catch as plain bytes (no allocation, nothing
// thrown): MuPDF's message for the error just caught, or MuNoMemory for a failed allocation.
struct MuFault {
  bool failed = false;
  char message[240] = {};

  void Catch(fz_context *ctx);
  bool OutOfMemory() const;
};

}  // namespace qelinputs
