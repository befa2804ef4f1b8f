// JobContext: everything the module knows about one print job. It begins with the job's
// RenderConfig, so the context address that the host holds is also the settings' address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/render_config.h"
#include "qelrender/qelrender.h"
#include "qelrender/screen_records.h"

// One block of encoder output: the header, then capacity payload bytes.
struct ImageChunk {
  ImageChunk *next;
  uint32_t capacity;
  uint32_t used;        // bytes the encoder has filled; 0 until it reports
};
static_assert(offsetof(ImageChunk, next) == 0);
static_assert(offsetof(ImageChunk, capacity) == 8);
static_assert(offsetof(ImageChunk, used) == 12);
static_assert(sizeof(ImageChunk) == 16);

// The payload starts right after the chunk's header, in the same block.
inline uint8_t *ChunkPayload(ImageChunk *chunk) { return reinterpret_cast<uint8_t *>(chunk + 1); }

// The encoder output of one plane, waiting to be written; empty between page images.
struct PlaneChain {
  ImageChunk *head;
  ImageChunk *tail;
  uint32_t allocFailed;  // a chunk could not be allocated during this page image
  uint8_t pad20[4];
};
static_assert(offsetof(PlaneChain, head) == 0);
static_assert(offsetof(PlaneChain, tail) == 8);
static_assert(offsetof(PlaneChain, allocFailed) == 16);
static_assert(sizeof(PlaneChain) == 24);

constexpr uint32_t ToneCurveWeightRed = 74;
constexpr uint32_t ToneCurveWeightGreen = 155;
constexpr uint32_t ToneCurveWeightBlue = 27;

// Three weighted lookup tables: red (pixel byte 2), green (byte 1), blue (byte 0).
struct ToneCurveSet {
  uint16_t red[256];
  uint16_t green[256];
  uint16_t blue[256];
};
static_assert(offsetof(ToneCurveSet, red) == 0);
static_assert(offsetof(ToneCurveSet, green) == 512);
static_assert(offsetof(ToneCurveSet, blue) == 1024);
static_assert(sizeof(ToneCurveSet) == 1536);

constexpr uint32_t OutputBufferSize = 2048;
constexpr uint32_t HeaderTextSize = 1024;
constexpr uint32_t MaxPlanes = 4;
constexpr uint32_t PathTextSize = 260;

enum : uint32_t { SCREEN_PHOTO = 0, SCREEN_TEXT = 1, SCREEN_OFF = 2, ScreenCount = 3 };

// Declared opaque in the interface; defined here for the module alone.
struct JobContext {
  RenderConfig config;
  char cIniFile[PathTextSize];
  char cIniSection[PathTextSize];
  ScreenFormatBlock screenFormat;
  ToneCurveSet toneBase;
  ToneCurveSet toneDark;
  uint32_t writeError;          // sticky: every HostWrite result ORed in; bit 0 for encoders
  int32_t bColorJob;
  uint32_t planeCount;
  SizePair paperSize;           // thousandths of an inch; cx width, cy length
  SizePair pageDpi;
  void *hostJob;
  uint32_t outputFill;
  uint8_t OutputBuffer[OutputBufferSize];
  void *encoders[MaxPlanes];
  PlaneChain planeChains[MaxPlanes];
  int32_t rowPhase;
  int32_t dotCount;
  int32_t bFlipPending;
  int32_t bManualDuplexOn;
  int32_t bPageOpen;
  char *PageHeaderText;
  int32_t pageHeaderLen;
  char *JobHeaderText;
  int32_t jobHeaderLen;
  char cUserName[PathTextSize];
  int32_t bTonerSaveOn;
  int32_t bSkipBlankOn;
  int32_t bWMTransparentOn;
  void *screens[ScreenCount];   // photo, text, off
  int32_t bCustomPaperOn;
  uint32_t planeFlags[3];       // per-plane words of planes 1 to 3; nothing sets them
};
static_assert(offsetof(JobContext, config) == 0);
static_assert(offsetof(JobContext, cIniFile) == 1524);
static_assert(offsetof(JobContext, cIniSection) == 1784);
static_assert(offsetof(JobContext, screenFormat) == 2044);
static_assert(offsetof(JobContext, toneBase) == 2220);
static_assert(offsetof(JobContext, toneDark) == 3756);
static_assert(offsetof(JobContext, writeError) == 5292);
static_assert(offsetof(JobContext, bColorJob) == 5296);
static_assert(offsetof(JobContext, planeCount) == 5300);
static_assert(offsetof(JobContext, paperSize) == 5304);
static_assert(offsetof(JobContext, pageDpi) == 5312);
static_assert(offsetof(JobContext, hostJob) == 5320);
static_assert(offsetof(JobContext, outputFill) == 5328);
static_assert(offsetof(JobContext, OutputBuffer) == 5332);
static_assert(offsetof(JobContext, encoders) == 7384);
static_assert(offsetof(JobContext, planeChains) == 7416);
static_assert(offsetof(JobContext, rowPhase) == 7512);
static_assert(offsetof(JobContext, dotCount) == 7516);
static_assert(offsetof(JobContext, bFlipPending) == 7520);
static_assert(offsetof(JobContext, bManualDuplexOn) == 7524);
static_assert(offsetof(JobContext, bPageOpen) == 7528);
static_assert(offsetof(JobContext, PageHeaderText) == 7536);
static_assert(offsetof(JobContext, pageHeaderLen) == 7544);
static_assert(offsetof(JobContext, JobHeaderText) == 7552);
static_assert(offsetof(JobContext, jobHeaderLen) == 7560);
static_assert(offsetof(JobContext, cUserName) == 7564);
static_assert(offsetof(JobContext, bTonerSaveOn) == 7824);
static_assert(offsetof(JobContext, bSkipBlankOn) == 7828);
static_assert(offsetof(JobContext, bWMTransparentOn) == 7832);
static_assert(offsetof(JobContext, screens) == 7840);
static_assert(offsetof(JobContext, bCustomPaperOn) == 7864);
static_assert(offsetof(JobContext, planeFlags) == 7868);
static_assert(sizeof(JobContext) == 7880);
