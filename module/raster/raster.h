// Raster and colour services: band intake, tone curves and colour conversion, halftone screens.
// Each works on its own records below and on the settings; none sees the whole job context.
// The job stream (stream/) hands in the page's band intake record, the handlers (entry/) the
// tone curves and screens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "qelrender/host_bitmap.h"
#include "qelrender/qelrender.h"
#include "qelrender/screen_records.h"

// ---- Band intake -------------------------------------------------------------------------------

// What band intake carries from one band of a page to the next.
struct BandIntake {
  int32_t rowPhase;  // raster rows seen since the page header; picks the toner save mask row
  int32_t dotCount;  // black dots kept on the page, wrapping as a 32-bit count
};

// Toner save (when tonerSave), the trailing-bit mask and the dot count, in place on the band's
// rows. A band without raster only advances the toner save pattern.
void IntakeBand(BandIntake *intake, bool tonerSave, HostBitmap *band);

// ---- Tone curves and colour conversion ---------------------------------------------------------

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

// The document's two sets: toneBase from contrast and brightness, toneDark from a brightness 25
// lower. The object bit QEL_OBJECT_DARK selects toneDark.
struct ToneCurves {
  ToneCurveSet toneBase;
  ToneCurveSet toneDark;
};

void BuildToneCurveSet(ToneCurveSet *set, int16_t contrast, int16_t brightness);
// Both sets from the settings' contrast and brightness.
void BuildToneCurves(ToneCurves *tones, const RenderConfig *config);

// The gray ink level of one source pixel (blue, green, red), through the set the flags choose.
uint8_t ConvertPixelToGray(const ToneCurves *tones, uint32_t flags, const uint8_t *pixel);
// One bitmap into another: gray through the tone curves, 32-bit RGB copied, or CMYK when the
// colour management setting (cmm) is off. Bitmaps without raster convert nothing.
void ConvertColourBitmap(const ToneCurves *tones, int32_t cmm, uint32_t flags,
                         const HostBitmap *src, HostBitmap *dst);

// ---- Halftone screens --------------------------------------------------------------------------

enum : uint32_t { ScreenPhoto = 0, ScreenText = 1, ScreenOff = 2, ScreenCount = 3 };

// The document's three host screens and the format block handed to the host's loader.
struct ScreenSet {
  ScreenFormatBlock screenFormat;  // reset from ScreenFormatTemplate at every start of document
  void *screens[ScreenCount];      // photo, text, off; null when not loaded
};

// 1-bit gray output; the words after the first belong to the host.
inline constexpr ScreenFormatBlock ScreenFormatTemplate = {{PXR_FORMAT_GRAY1, 0, 8, 1, 0, 2, 1}};

// Creates and loads all three screens, from the named file or from the module's resources.
// STATUS_OK, or STATUS_FAILED with no screen left.
int32_t LoadScreens(ScreenSet *halftone, const RenderConfig *config);
// Destroys every screen the set holds and clears its handles.
void ReleaseScreens(ScreenSet *halftone);
// The screen for an object: its type picks the dithering setting, the setting the screen.
// Null when that screen is not loaded.
void *PickScreen(const ScreenSet *halftone, const RenderConfig *config, uint32_t flags);

// ---- The raster state of a document -------------------------------------------------------------

// Both tone curve sets and the three screens from the document's settled settings; the format
// block is the template before and after the host's loader sees it. STATUS_OK, or STATUS_FAILED
// when the screens could not be created or loaded.
int32_t PrepareRaster(ScreenSet *halftone, ToneCurves *tones, const RenderConfig *config);
