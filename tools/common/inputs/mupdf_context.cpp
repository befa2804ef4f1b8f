// The counting allocator behind every MuPDF context of the host, the locks MuPDF asks for, and
// the pool of per-thread contexts.
#include "mupdf_context.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// After <cstdio>: libjpeg's headers need FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "host_error.h"
#include "mupdf_budget.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelinputs {
namespace {

std::atomic<size_t> inUse{0};
std::atomic<size_t> budget{MuMemoryBudget};
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> failAt{0};
// Net bytes this thread holds since its limit was set, and the limit (negative: none).
thread_local int64_t threadNet = 0;
thread_local int64_t threadLimit = -1;

// Each block starts with its size, so that a free can give the bytes back to the accounts; 16
// bytes keep the caller's part as aligned as malloc's own.
struct alignas(16) BlockHeader {
  size_t size;
};

bool Reserve(size_t bytes) {
  const uint64_t count = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
  const uint64_t failing = failAt.load(std::memory_order_relaxed);
  if (failing != 0 && count == failing) return false;
  if (threadLimit >= 0 && threadNet + static_cast<int64_t>(bytes) > threadLimit) return false;
  if (!MuWorkBudget::AllowAllocation()) return false;
  const size_t before = inUse.fetch_add(bytes, std::memory_order_relaxed);
  if (before + bytes > budget.load(std::memory_order_relaxed)) {
    inUse.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  threadNet += static_cast<int64_t>(bytes);
  return true;
}

void GiveBack(size_t bytes) {
  inUse.fetch_sub(bytes, std::memory_order_relaxed);
  threadNet -= static_cast<int64_t>(bytes);
}

void *MuMalloc(void *, size_t size) {
  if (size > SIZE_MAX - sizeof(BlockHeader) || !Reserve(size)) return nullptr;
  auto *block = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) {
    GiveBack(size);
    return nullptr;
  }
  block->size = size;
  return block + 1;
}

void MuFree(void *, void *pointer) {
  if (pointer == nullptr) return;
  BlockHeader *block = static_cast<BlockHeader *>(pointer) - 1;
  GiveBack(block->size);
  std::free(block);
}

void *MuRealloc(void *user, void *pointer, size_t size) {
  if (pointer == nullptr) return MuMalloc(user, size);
  if (size == 0) {
    MuFree(user, pointer);
    return nullptr;
  }
  BlockHeader *block = static_cast<BlockHeader *>(pointer) - 1;
  const size_t old = block->size;
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  if (size > old && !Reserve(size - old)) return nullptr;
  auto *moved = static_cast<BlockHeader *>(std::realloc(block, sizeof(BlockHeader) + size));
  if (moved == nullptr) {
    if (size > old) GiveBack(size - old);
    return nullptr;
  }
  if (size < old) GiveBack(old - size);
  moved->size = size;
  return moved + 1;
}

const fz_alloc_context CountingAllocator = {nullptr, MuMalloc, MuRealloc, MuFree};

}  // namespace
}  // namespace qelinputs

// libjpeg's memory layer (its jmemsys interface), in place of the one that calls malloc (see
// cmake/mupdf_codecs.cmake): what MuPDF's JPEG decoding holds, a progressive image's coefficients
// included, is counted like MuPDF's own. A failed allocation ends the decoding with libjpeg's
// out-of-memory error, which MuPDF reports.
extern "C" {
struct backing_store_struct;

void *jpeg_get_small(j_common_ptr, size_t size) { return qelinputs::MuMalloc(nullptr, size); }
void jpeg_free_small(j_common_ptr, void *object, size_t) { qelinputs::MuFree(nullptr, object); }
void *jpeg_get_large(j_common_ptr, size_t size) { return qelinputs::MuMalloc(nullptr, size); }
void jpeg_free_large(j_common_ptr, void *object, size_t) { qelinputs::MuFree(nullptr, object); }
// Everything wanted may be asked for: the accounts decide.
size_t jpeg_mem_available(j_common_ptr, size_t, size_t wanted, size_t) { return wanted; }
void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct *, long) {
  cinfo->err->msg_code = JERR_NO_BACKING_STORE;
  (*cinfo->err->error_exit)(cinfo);
}
long jpeg_mem_init(j_common_ptr) { return 0; }
void jpeg_mem_term(j_common_ptr) {}
}

namespace qelinputs {
namespace {

// MuPDF reports its warnings and errors through these; the host reports the error it catches in
// one line of its own, and a document MuPDF repairs prints as repaired.
void Quiet(void *, const char *) {}

void Quieten(fz_context *ctx) {
  fz_set_warning_callback(ctx, Quiet, nullptr);
  fz_set_error_callback(ctx, Quiet, nullptr);
  // A 600 dpi laser page is halftoned: edges are sharper without anti-aliasing.
  fz_set_aa_level(ctx, 0);
}

}  // namespace

size_t MuMemory::InUse() { return inUse.load(); }

void MuMemory::SetBudget(size_t bytes) { budget = bytes == 0 ? MuMemoryBudget : bytes; }

uint64_t MuMemory::FailAllocation(uint64_t n) {
  failAt = 0;
  const uint64_t made = allocations.exchange(0);
  failAt = n;
  return made;
}

MuThreadLimit::MuThreadLimit(size_t bytes) : savedNet_(threadNet), savedLimit_(threadLimit) {
  threadNet = 0;
  threadLimit = static_cast<int64_t>(bytes);
}

MuThreadLimit::~MuThreadLimit() {
  threadNet += savedNet_;
  threadLimit = savedLimit_;
}

size_t MuThreadLimit::Used() const { return threadNet > 0 ? static_cast<size_t>(threadNet) : 0; }

void MuThreadLimit::Widen(size_t bytes) {
  if (threadLimit < 0) return;
  threadLimit += static_cast<int64_t>(std::min<size_t>(bytes, size_t{INT64_MAX} - size_t(threadLimit)));
}

// MuPDF's own rule for the part of an image to decode (the whole image when the part is most of
// it, else the part, its edges snapped to the image's within 1 %).
extern "C" void fz_default_image_decode(void *arg, int w, int h, int l2factor, fz_irect *subarea);

namespace {

// Images of at most this many pixels (16 MiB with an alpha byte) are decoded whole.
constexpr int64_t WholeImagePixels = int64_t{4} << 20;

// A page is drawn band by band, and MuPDF decodes of an image only the part a band shows: for a
// compressed image that is read from its first row, each band that shows a part of it decodes
// all of it up to that part again. An image small enough is decoded whole once instead, and
// stays in the store for the page's other bands; a larger one is decoded as MuPDF would.
void DecodeSmallImagesWhole(void *arg, int w, int h, int l2factor, fz_irect *subarea) {
  if (int64_t{w} * h <= WholeImagePixels) {
    *subarea = {0, 0, w, h};
  } else {
    fz_default_image_decode(arg, w, h, l2factor, subarea);
  }
}

}  // namespace

MuContexts::MuContexts(const std::string &name) {
  const fz_locks_context locks = {this, Lock, Unlock};
  base_ = fz_new_context(&CountingAllocator, &locks, MuStoreSize);
  if (base_ == nullptr) {
    throw HostError(FailureKind::Input, name + ": not enough memory to open the document");
  }
  Quieten(base_);
  fz_tune_image_decode(base_, DecodeSmallImagesWhole, nullptr);
  int registered = 1;
  fz_var(registered);
  fz_try(base_) { fz_register_document_handlers(base_); }
  fz_catch(base_) { registered = 0; }
  if (!registered) {
    fz_drop_context(base_);
    throw HostError(FailureKind::Input, name + ": not enough memory to open the document");
  }
}

MuContexts::~MuContexts() {
  for (fz_context *ctx : all_) fz_drop_context(ctx);
  fz_drop_context(base_);
}

fz_context *MuContexts::Acquire() {
  {
    std::lock_guard<std::mutex> guard(poolMutex_);
    if (!idle_.empty()) {
      fz_context *ctx = idle_.back();
      idle_.pop_back();
      return ctx;
    }
  }
  fz_context *ctx = fz_clone_context(base_);
  if (ctx == nullptr) return nullptr;
  Quieten(ctx);
  std::lock_guard<std::mutex> guard(poolMutex_);
  try {
    all_.reserve(all_.size() + 1);
    idle_.reserve(all_.size() + 1);
  } catch (const std::bad_alloc &) {
    fz_drop_context(ctx);
    return nullptr;
  }
  all_.push_back(ctx);
  return ctx;
}

void MuContexts::Release(fz_context *ctx) {
  if (ctx == nullptr) return;
  std::lock_guard<std::mutex> guard(poolMutex_);
  idle_.push_back(ctx);  // room was reserved when the context was made
}

void MuContexts::Lock(void *user, int lock) {
  std::atomic<bool> &held = static_cast<MuContexts *>(user)->locks_[static_cast<size_t>(lock)].held;
  for (int spin = 0;; ++spin) {
    if (!held.load(std::memory_order_relaxed) && !held.exchange(true, std::memory_order_acquire)) {
      return;
    }
    if (spin < SpinsBeforeYielding) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

void MuContexts::Unlock(void *user, int lock) {
  static_cast<MuContexts *>(user)->locks_[static_cast<size_t>(lock)].held.store(
      false, std::memory_order_release);
}

MuLease::MuLease(MuContexts &contexts) : contexts_(contexts), ctx_(contexts.Acquire()) {
  if (ctx_ == nullptr) throw HostError(FailureKind::Input, "not enough memory to render");
}

namespace {
constexpr const char *NoMemory = "not enough memory";
}

void MuFault::Catch(fz_context *ctx) {
  failed = true;
  const char *text = fz_caught(ctx) == FZ_ERROR_MEMORY ? NoMemory : fz_caught_message(ctx);
  if (text == nullptr || *text == '\0') text = "unreadable";
  std::strncpy(message, text, sizeof message - 1);
}

bool MuFault::OutOfMemory() const { return std::strcmp(message, NoMemory) == 0; }

}  // namespace qelinputs
