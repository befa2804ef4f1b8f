// The accounts of what MuPDF allocates in the host, and their bounds; apart from MuPDF's own
// headers, so that tests can set them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelinputs {

// What MuPDF may hold in the whole process at once: enough to decode the largest image a page can
// use (MaxImagePixels, four bytes a pixel) beside a page being rendered. An allocation beyond it
// fails as if the machine had no more memory; MuPDF then empties its store and reports.
inline constexpr size_t MuMemoryBudget = size_t{1} << 30;
// The store of decoded images, fonts and page objects shared by a document's contexts. Images
// decoded once serve every band of their page, and usually stay for the next pages.
inline constexpr size_t MuStoreSize = size_t{96} << 20;

// The allocator's accounts, open for tests: bytes held now, and fault injection.
struct MuMemory {
  static size_t InUse();
  // Replaces the process-wide budget (0: MuMemoryBudget again).
  static void SetBudget(size_t bytes);
  // Makes the n-th allocation from now fail (0: none); returns how many were made since the
  // last call, so that a test can step n through a run.
  static uint64_t FailAllocation(uint64_t n);
};

}  // namespace qelinputs
