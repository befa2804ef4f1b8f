// JobContext: everything the module knows about one print job, as one record per folder that
// owns it. The job stream's records (output, document, page, images) are defined here; the
// settings and their INI source in config/, the screens and tone curves in raster/. Each folder
// reads and writes its own records; the handlers (entry/) hand raster/ the records it needs.
//
// Members carry the interface's names where it gives them (hostJob, writeError, bSkipBlankOn,
// PageHeaderText, planeChains, screens, toneBase), spelt exactly as it spells them, and are
// lowerCamel otherwise; the module's own constants are UpperCamel. RenderConfig keeps the setting
// names that its key table and log lines print, and the interface's constants (STATUS_OK,
// PXR_FORMAT_GRAY1, QEL_CAPS_TRIM_BAND) keep the interface's form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "qelrender/qelrender.h"
#include "raster/raster.h"

// ---- Output ------------------------------------------------------------------------------------

constexpr uint32_t OutputBufferSize = 2048;

// The buffered writer in front of HostWrite.
struct OutputState {
  void *hostJob;        // the host's job handle from QelInitialize, for HostWrite and screen apply
  uint32_t writeError;  // sticky: every HostWrite result ORed in; bit 0 for the module's own faults
  uint32_t outputFill;  // bytes staged in OutputBuffer
  uint8_t OutputBuffer[OutputBufferSize];
};

// ---- Document and page -------------------------------------------------------------------------

constexpr uint32_t HeaderTextSize = 1024;

// What StartDoc fixes for the document: its colour flag, the job features copied from the
// settings, and the job-level lines held back while blank pages are suppressed.
struct DocumentState {
  int32_t bColorJob;         // nonzero: StartPage makes four encoders instead of one
  int32_t bSkipBlankOn;      // bIgnoreBlankPage
  int32_t bManualDuplexOn;   // bManualDuplex
  int32_t bTonerSaveOn;      // bTonerSave
  int32_t bCustomPaperOn;    // iscustompaper
  int32_t bWMTransparentOn;  // bWMTransparent
  char *JobHeaderText;       // HeaderTextSize bytes from StartDoc to EndDoc
  int32_t jobHeaderLen;
  char cUserName[PathTextSize];
};

// The page between its header and its end.
struct PageState {
  SizePair paperSize;   // thousandths of an inch, cx width, cy length; 0 before a document's first page
  SizePair pageDpi;
  int32_t bPageOpen;     // a page header was written and its page end is still owed
  int32_t bFlipPending;  // a manual-duplex flip was announced; the next page header carries it
  char *PageHeaderText;  // HeaderTextSize bytes from StartPage to EndPage: lines held while blank
                         // pages are suppressed
  int32_t pageHeaderLen;
  BandIntake intake;
};

// ---- Encoders and their output -----------------------------------------------------------------

constexpr uint32_t MaxPlanes = 4;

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
};

// The host's page image encoders, one per plane, and the chains they write into.
struct EncoderSet {
  uint32_t planeCount;              // planes the current page image uses, 1 or 4
  void *encoders[MaxPlanes];        // null where none exists
  PlaneChain planeChains[MaxPlanes];
};

// ---- The job -----------------------------------------------------------------------------------

// Declared opaque in the interface; defined here for the module alone.
struct JobContext {
  RenderConfig config;  // first: the context's address, which the host holds, is the settings'
  IniSource ini;
  OutputState output;
  DocumentState document;
  PageState page;
  EncoderSet images;
  ScreenSet halftone;
  ToneCurves tones;
};
// The one layout fact a host relies on: the key table's offsets are offsets into the context.
static_assert(offsetof(JobContext, config) == 0);
