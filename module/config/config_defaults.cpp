/*
 * Sets a job's starting configuration by direct assignment. Fields not assigned here keep their
 * old contents, so callers zero the record first and apply INI or OEM values afterwards.
 */
#include "config/config.h"

void ConfigSetDefaults(RenderConfig *record) {
  record->szDpi.cx = 600;
  record->szDpi.cy = 600;
  record->bCmm = 1;
  record->uFormat = PXR_FORMAT_GRAY1;
  // Replaces the whole mask, so trim adjustments made by ConfigHandleTrim must come later.
  record->ulCaps = QEL_CAPS_REPEAT_SHEET;
  record->uFeedEdge = QEL_FEEDEDGE_SHORT;
  record->ulOptions = QEL_OPTION_BRUSH_SCALE | QEL_OPTION_PEN_SCALE;
  record->uTransMode = QEL_TRANSPARENCY_MODE_MASK;
  record->uBrushScaleDpi = 150;
  record->uPenScaleDpi = 300;
  // uIntents and bK are both indexed by object type.
  record->uIntents[PXR_OBJECT_IMAGE] = PXR_INTENT_PERCEPTUAL;
  record->uIntents[PXR_OBJECT_TEXT] = PXR_INTENT_SATURATION;
  record->uIntents[PXR_OBJECT_GRAPHICS] = PXR_INTENT_SATURATION;
  record->uIntents[PXR_OBJECT_IMAGE_GRAY] = PXR_INTENT_PERCEPTUAL;
  record->bK[PXR_OBJECT_IMAGE] = 0;
  record->bK[PXR_OBJECT_TEXT] = 1;
  record->bK[PXR_OBJECT_GRAPHICS] = 0;
  record->bK[PXR_OBJECT_IMAGE_GRAY] = 1;
  record->iscustompaper = 0;
}
