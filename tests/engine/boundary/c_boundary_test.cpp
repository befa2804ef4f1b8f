// The engine's C entries under failing allocation: this program replaces operator new, so that
// the n-th allocation from some point on throws std::bad_alloc, inside libvarnel too. Each
// service runs with n = 0, 1, 2, ... until a run completes without a failure; in every run no
// exception may come out of the C entry, and the service must report the failure its own way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "qelrender/encoder_records.h"
#include "qelrender/host_services.h"
#include "qelrender/qelrender.h"
#include "qelrender/screen_records.h"
#include "varnel/varnel.h"

namespace {

// Allocations left before one fails; negative: none fails.
long allocationsLeft = -1;
// Tells a run that hit the armed failure from one that got through. The disarming destructor
// leaves it as it is; the next arming clears it.
bool failed = false;

// Shared by the replaced operators new. With 2 allocations left, the first two calls count down 2,
// 1, 0 and succeed, and the third returns null.
void *Allocate(size_t size) {
  if (allocationsLeft == 0) {
    // The failure is single: the count goes back to -1 before returning, so allocations made while
    // the engine handles the error succeed again.
    allocationsLeft = -1;
    failed = true;
    return nullptr;
  }
  if (allocationsLeft > 0) --allocationsLeft;
  // malloc may answer a size of 0 with null, which would pass for a failure nobody armed, so one
  // byte is asked for instead.
  return std::malloc(size == 0 ? 1 : size);
}

// Arms the failure of the allocation after the next n; disarms on leaving the scope.
class FailingAllocation {
 public:
  explicit FailingAllocation(long n) {
    failed = false;
    allocationsLeft = n;
  }
  // A run that needed fewer allocations than n leaves a count behind; without the reset it would
  // fail some later allocation of the test itself.
  ~FailingAllocation() { allocationsLeft = -1; }
  // A copy leaving its scope would disarm the failure while the original still counts on it.
  FailingAllocation(const FailingAllocation &) = delete;
  FailingAllocation &operator=(const FailingAllocation &) = delete;
};

}  // namespace

void *operator new(size_t size) {
  void *p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Forwards to the single-object form, so an array allocation is counted once and throws in the
// same way.
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Allocate(size); }
// Memory from Allocate comes from malloc, so each form of delete replaced here has to hand it to
// free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

// Bounds the loops: a service that still fails at this n leaves completed false, and the test's
// last expectation reports it.
constexpr long MaxRuns = 2000;  // far more allocations than any of these services makes

// ---- HostWrite into a memory sink ------------------------------------------------------------

TEST(CBoundary, HostWriteReportsAFailedAllocationOfAMemorySink) {
  const std::vector<uint8_t> bytes(100000, 0x5a);
  bool completed = false;
  for (long n = 0; n < MaxRuns && !completed; ++n) {
    // A new sink for each run, made before arming, so its own allocations are not counted and no
    // earlier error is kept in it.
    auto sink = varnel::JobSink::ToMemory();
    // Neither 0 nor ENOMEM, so a call that never returned a value fails both checks below.
    int32_t result = -1;
    {
      // The first run to complete has used exactly n allocations and leaves the count at 0, where
      // the next one would fail. The inner scope therefore ends before the expectations on the
      // sink.
      FailingAllocation arm(n);
      EXPECT_NO_THROW(result = HostWrite(sink->handle(), bytes.data(),
                                         static_cast<uint32_t>(bytes.size())));
      completed = !failed;
    }
    if (completed) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(sink->Memory().size(), bytes.size());
    } else {
      EXPECT_EQ(result, ENOMEM) << "allocation " << n;
      EXPECT_EQ(sink->FirstError(), ENOMEM);
    }
  }
  EXPECT_TRUE(completed);
}

// ---- HostLog -------------------------------------------------------------------------------

TEST(CBoundary, HostLogLosesALineForWantOfMemoryAndSaysSo) {
  std::FILE *log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  varnel::SetLogStream(log);
  const std::string longText(1000, 'x');  // longer than the line buffer on the stack
  {
    // With n = 0 the very first allocation inside HostLog fails; longText got its memory before
    // this.
    FailingAllocation arm(0);
    EXPECT_NO_THROW(HostLog(QEL_LOG_ERROR, "test", "%s", longText.c_str()));
    // Shows that the long message did need the heap; otherwise the test would pass without having
    // tried a failure.
    EXPECT_TRUE(failed);
  }
  varnel::SetLogStream(nullptr);
  std::rewind(log);
  char line[200] = {};
  ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
  std::fclose(log);
  EXPECT_NE(std::string(line).find("a message was lost"), std::string::npos) << line;
}

// ---- The encoder services ------------------------------------------------------------------

struct Output {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(65556);
  uint64_t bytes = 0;
  // A null buffer on entry means there is nothing to count yet. The same buffer is handed back
  // each time, since its bytes are counted and not kept; it is allocated with the Output, before
  // arming.
  static void Callback(void *arg, void **buffer, uint32_t *count) {
    auto *self = static_cast<Output *>(arg);
    if (*buffer != nullptr) self->bytes += *count;
    *buffer = self->buffer.data();
    *count = static_cast<uint32_t>(self->buffer.size());
  }
};

TEST(CBoundary, EncoderServicesStopEveryFailedAllocation) {
  constexpr int32_t Width = 4800, Rows = 256;
  std::vector<uint8_t> rows(static_cast<size_t>(Width / 8) * Rows);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 % 251);
  bool completed = false;
  for (long n = 0; n < MaxRuns && !completed; ++n) {
    Output output;
    EncoderSizeBlock size{};
    size.width = Width;
    size.height = Rows;
    FailingAllocation arm(n);
    void *encoder = nullptr;
    // No call is skipped after a failure: the later ones get whatever encoder holds, null
    // included. The two writes pass 128 rows each, the second starting 76800 bytes in.
    EXPECT_NO_THROW({
      encoder = HostEncoderCreate(Width, 0, &Output::Callback, &output);
      HostEncoderSetSize(encoder, &size, sizeof size);
      HostEncoderWrite(encoder, rows.data(), Rows / 2, Width / 8);
      HostEncoderWrite(encoder, rows.data() + rows.size() / 2, Rows / 2, Width / 8);
      HostEncoderFinish(encoder);
      HostEncoderDestroy(encoder);
    }) << "allocation " << n;
    completed = !failed;
    if (completed) {
      EXPECT_GT(output.bytes, 20u) << "a whole image after " << n << " runs";
    }
  }
  EXPECT_TRUE(completed);
}

// ---- The screen services -------------------------------------------------------------------

TEST(CBoundary, ScreenServicesAnswerAFailedAllocationWithAStatus) {
  const std::string path = std::string(QEL_RESOURCE_DIR) + "/PHOTO.600x600.hft";
  const ScreenSource source{SCREEN_SOURCE_FILE, {}, path.c_str(), nullptr, nullptr, nullptr};
  const uint32_t entries[10] = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1};
  constexpr int32_t Width = 256, Rows = 64;
  std::vector<uint8_t> gray(static_cast<size_t>(Width) * Rows, 0x80);
  std::vector<uint8_t> bits(static_cast<size_t>(Width / 8) * Rows);
  HostBitmap in{};
  in.format = PXR_FORMAT_GRAY8_HI;
  in.width = in.dataWidth = Width;
  in.height = in.dataRows = Rows;
  in.bitsPerPixel = 8;
  in.hasData = 1;
  in.stride = Width;
  in.data = gray.data();
  // Takes over the size and row counts of the gray bitmap; what differs at one bit per pixel is
  // set below, such as a stride of 32 bytes instead of 256.
  HostBitmap out = in;
  out.format = PXR_FORMAT_GRAY1;
  out.bitsPerPixel = 1;
  out.stride = Width / 8;
  out.data = bits.data();
  bool completed = false;
  for (long n = 0; n < MaxRuns && !completed; ++n) {
    ScreenFormatBlock format{};
    format.words[0] = PXR_FORMAT_GRAY1;
    FailingAllocation arm(n);
    // Both start as STATUS_OK, so when a failed load skips the apply, load alone carries the
    // failure.
    int32_t load = STATUS_OK, apply = STATUS_OK;
    void *screen = nullptr;
    EXPECT_NO_THROW({
      screen = HostScreenCreate();
      load = HostScreenLoad(screen, &source, &format, 1, entries);
      if (load == STATUS_OK) apply = HostScreenApply(screen, nullptr, &in, &out);
      HostScreenDestroy(screen);
    }) << "allocation " << n;
    completed = !failed;
    if (completed) {
      EXPECT_EQ(load, STATUS_OK);
      EXPECT_EQ(apply, STATUS_OK);
    } else if (screen != nullptr) {
      EXPECT_TRUE(load != STATUS_OK || apply != STATUS_OK) << "allocation " << n;
    }
  }
  EXPECT_TRUE(completed);
}

}  // namespace
