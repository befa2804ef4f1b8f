// Interface constants that the module's own code uses. The full set of symbolic names that
// settings may use lives in SymbolTable.
#pragma once

#include <cstdint>

enum : uint32_t {
  PXR_FORMAT_COLOR_BGR24 = 0x1,
  PXR_FORMAT_COLOR_RGB32 = 0x3,
  PXR_FORMAT_COLOR_CMYK32 = 0x40,
  PXR_FORMAT_GRAY8_HI = 0x1000,
  PXR_FORMAT_GRAY1 = 0x6000,
  PXR_FORMAT_GRAY_MASK = 0xff000,  // any bit in here marks the gray family

  QEL_CAPS_TRIM_BAND = 0x1,
  QEL_CAPS_REPEAT_SHEET = 0x2,
  QEL_CAPS_TRIM_AREA = 0x80,
  QEL_CAPS_TRIM_PAGE = 0x100,
  QEL_CAPS_MANUAL_DUPLEX = 0x200,

  QEL_FEEDEDGE_SHORT = 1,

  QEL_OPTION_BRUSH_SCALE = 0x1,
  QEL_OPTION_PEN_SCALE = 0x4,
  QEL_OPTION_TAG2 = 0x100,
  QEL_OPTION_TAG4 = 0x200,
  QEL_OPTION_TAG24 = 0x800,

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

// The host's object-type bits, passed to the colour and halftone handlers.
enum : uint32_t {
  QEL_OBJECT_TEXT = 0x1,
  QEL_OBJECT_GRAPHICS = 0x2,
  QEL_OBJECT_GRAPHICS_ALT = 0x4,
  QEL_OBJECT_PHOTO = 0x8,
  QEL_OBJECT_DARK = 0x10,  // use the darker tone curve set
};
