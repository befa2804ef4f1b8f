// A fixture that starts a job through QelInitialize and calls the handlers through the host's
// table, as a host would, so that a test reads as the handler sequence it checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry/handlers.h"
#include "stream/job_context.h"
#include "entry/qel_entry.h"
#include "qelrender/host_bitmap.h"
#include "platform/platform.h"
#include "recording_host.h"

namespace qeltest {

// A 1-bit band that owns its rows.
struct Band {
  std::vector<uint8_t> rows;
  HostBitmap bitmap{};
  // width pixels, height rows, every byte of every row set to fill; stride defaults to the
  // 32-bit-aligned row length.
  Band(int32_t width, int32_t height, uint8_t fill, uint32_t stride = 0);
  // A band without raster (hasData 0): all white.
  static Band White(int32_t width, int32_t height);
  uint8_t *Row(int32_t r) { return rows.data() + static_cast<size_t>(r) * bitmap.stride; }
};

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // QelInitialize with the given initialisation string; the table starts filled with a marker.
  int32_t Init(const char *initString = nullptr);

  // Handler calls through the table.
  void TerminateJob();
  int32_t WriteBand(HostBitmap *band);
  int32_t ConvertPixel(uint32_t format, uint8_t flags, const uint8_t *srcPixel, uint8_t *out);
  int32_t ConvertBitmap(uint32_t flags, const HostBitmap *src, HostBitmap *dst);
  int32_t StartDoc(int32_t colorJob = 0, uint32_t oemSize = 0, const void *oemData = nullptr);
  int32_t EndDoc();
  int32_t StartJob();
  int32_t EndJob();
  int32_t SetImageArea(int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t fourPlanes = 0);
  int32_t WriteBlankImage();
  int32_t EndPageImage();
  int32_t QueryInfo(uint32_t type, uint32_t requestSize, const void *request, uint32_t *answerSize,
                    void *answer);
  int32_t StartPage(int32_t dpiX = 600, int32_t dpiY = 600, int32_t paperW = 8500,
                    int32_t paperL = 11000, int16_t source = 257, const char *media = "Plain",
                    int32_t copies = 1);
  int32_t InsertBlankPage(int32_t dpiX = 600, int32_t dpiY = 600, int32_t paperW = 8500,
                          int32_t paperL = 11000, int16_t source = 257,
                          const char *media = "Plain", int32_t copies = 1);
  int32_t EndPage();
  int32_t HalftoneBand(int32_t flags, void *arg1, void *arg2);
  int32_t HalftoneTaggedBand(const uint8_t *tag, void *arg1, void *arg2);
  int32_t NotifyEvent(int32_t event);
  int32_t StartJobEx(const void *record);

  // The stream so far, with the TIMESTAMP line's value replaced by "<time>" so that expected
  // streams can be written as text.
  std::string Stream() const;

  // One Letter page at 600 dpi (StartPage with the defaults, SetImageArea of 5100 x 6600, the
  // given bands, EndPageImage, EndPage); the first status that is not 0, else 0.
  int32_t PrintPage(std::vector<HostBitmap *> bands = {});

  // Set when a test ends the job itself; otherwise TearDown calls QelDeinitialize.
  JobContext *ctx = nullptr;
  void *table[HandlerSlotCount + 4] = {};
  void *const hostJob = reinterpret_cast<void *>(0x7e57'0b00);
  static void *const marker;  // what the table's slots hold before QelInitialize
  bool checkLeaks = true;     // TearDown checks that no block or host object is left
};

// The job header of a document with suppression off: TIMESTAMP (as "<time>", see Stream),
// FILENAME with docName, then JobFeatureLines.
std::string JobHeader(const std::string &docName = "");
// COMPRESS, USERNAME with this process's user name, COVER and HOLD.
std::string JobFeatureLines();
// A page image as written: one IMAGELEN line and its bytes of encoder encoderId's pattern per
// chunk size (starting at byte start of that encoder's output), then the DOTCOUNT line.
std::string ImageLines(int encoderId, uint64_t start, const std::vector<uint32_t> &chunks,
                       int32_t dots);

// The page header for Letter at 600 dpi from tray 1 on plain paper, one copy.
std::string LetterHeader600(int copies = 1);

}  // namespace qeltest
