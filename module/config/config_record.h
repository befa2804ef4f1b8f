// RenderConfig: every setting of a job, at the fixed byte offsets that the settings' rows give
// and ConfigKeyTable stores as data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qelrender/qelrender.h"  // the formats, capability, option and object bits

// Indices of the per-object arrays uIntents and bK.
enum : uint32_t {
  PXR_OBJECT_IMAGE = 0,
  PXR_OBJECT_TEXT = 1,
  PXR_OBJECT_GRAPHICS = 2,
  PXR_OBJECT_IMAGE_GRAY = 3,
};

// Text fields of paths and names: 259 characters and the terminator.
constexpr uint32_t PathTextSize = 260;

struct SizePair {
  int32_t cx;
  int32_t cy;
};

struct RenderConfig {
  int32_t bApplied;            // set once any INI row was applied
  SizePair szDpi;
  int32_t bCmm;
  uint32_t uFormat;
  uint32_t ulCaps;
  uint32_t uFeedEdge;
  uint8_t ucDuplexMode;
  uint8_t pad29[3];
  uint32_t ulMediaFlags;
  uint32_t ulOptions;
  uint32_t ulManDuplexFlags;
  int16_t sManDuplexBin;
  int16_t sContrast;
  int16_t sBrightness;
  uint8_t pad50[2];
  int32_t bErrDiff;
  uint32_t uTransMode;
  uint32_t uBrushScaleDpi;
  uint32_t uPenScaleDpi;
  uint32_t uCompression;
  uint32_t uEncoding;
  uint32_t uIntents[4];        // indexed by PXR_OBJECT_*
  int32_t bK[4];               // indexed by PXR_OBJECT_*
  char cHalftone[260];
  char cProfile[260];
  int32_t bIgnWcs;
  int32_t bIgnoreOEM;
  int32_t bSaveTiffs;
  int32_t bEmbedProfile;
  int32_t iQuality;
  char cMedia[32];
  char cCmmModule[260];
  int32_t bUseCw;
  char cRscDir[260];
  int32_t iData1;
  int32_t iData2;
  int32_t iData3;
  int32_t iData4;
  int32_t bIgnoreBlankPage;
  int32_t bTonerSave;
  int32_t bWMTransparent;
  char cPrintJobDocName[260];
  int32_t bManualDuplex;
  int32_t ditheringtext;
  int32_t ditheringgraphic;
  int32_t ditheringphoto;
  int32_t iscustompaper;
  int32_t inupindex;
  int32_t itargetpaperindex;
  int32_t ifittopaperindex;
};
// Every field that a setting sets has its offset pinned by its row (qelrender/setting_rows.h,
// checked in config_key_table.cpp); the rest are pinned here.
static_assert(offsetof(RenderConfig, bApplied) == 0);
static_assert(sizeof(RenderConfig) == 1524);
