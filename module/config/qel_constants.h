// Constants of the module's own beyond the interface's. The full set of symbolic names that
// settings may use lives in SymbolTable.
#pragma once

#include <cstdint>

#include "qelrender/qelrender.h"  // the formats, capability, option and object bits

enum : uint32_t {
  QEL_FEEDEDGE_SHORT = 1,

  QEL_TRANSPARENCY_MODE_MASK = 0,

  PXR_INTENT_FORCE_OFF = 0,
  PXR_INTENT_SATURATION = 1,
  PXR_INTENT_PERCEPTUAL = 2,
  PXR_INTENT_COLORIMETRIC = 3,
};

// Indices of the per-object arrays uIntents and bK.
enum : uint32_t {
  PXR_OBJECT_IMAGE = 0,
  PXR_OBJECT_TEXT = 1,
  PXR_OBJECT_GRAPHICS = 2,
  PXR_OBJECT_IMAGE_GRAY = 3,
};

