/*
 * Wraps malloc, calloc and free; fault-injection builds can also make one chosen allocation return
 * null, and keep a balance of live blocks.
 */
#include <cstdlib>

#include "platform/platform.h"

#if defined(QEL_FAULT_INJECTION)
namespace {
// Test builds only: the countdown to an injected allocation failure and the live block count.
uint32_t failAt = 0;
uint32_t allocations = 0;
int64_t liveBlocks = 0;

bool InjectFailure() {
  ++allocations;
  // A refused request counts too: after QelFailAllocationAt(3) two requests go through, the third
  // gets null and the fourth goes through again.
  return failAt != 0 && allocations == failAt;
}
}  // namespace

void QelFailAllocationAt(uint32_t n) {
  failAt = n;
  // liveBlocks is not reset, since blocks from before this call may still be freed.
  allocations = 0;
}
uint32_t QelAllocationCount(void) { return allocations; }
int64_t QelLiveAllocations(void) { return liveBlocks; }
#endif

void *QelAlloc(size_t size) {
#if defined(QEL_FAULT_INJECTION)
  if (InjectFailure()) return nullptr;
  void *block = std::malloc(size);
  if (block != nullptr) ++liveBlocks;
  return block;
#else
  return std::malloc(size);
#endif
}

void *QelAllocZeroed(size_t size) {
#if defined(QEL_FAULT_INJECTION)
  if (InjectFailure()) return nullptr;
  void *block = std::calloc(1, size);
  if (block != nullptr) ++liveBlocks;
  return block;
#else
  return std::calloc(1, size);
#endif
}

void QelFree(void *block) {
#if defined(QEL_FAULT_INJECTION)
  // Freeing null releases nothing, so it must not lower the balance.
  if (block != nullptr) --liveBlocks;
#endif
  std::free(block);
}
