// Tone curve sets: one curve from contrast and brightness, weighted three times into the red,
// green and blue lookup tables that the gray conversion sums.
#include <cmath>

#include "raster/raster.h"

namespace {

// Maps a setting of -50..+50 to -1..+1 and stretches it: the divisor stays above zero for every
// 16-bit setting (|x| is a multiple of 0.02 and never 1.001), so the result is always finite.
double StretchSetting(int16_t setting) {
  double x = ((static_cast<double>(setting) + 50.0) / 100.0) * 2.0 - 1.0;
  return x / (1.001 - std::fabs(x));
}

}  // namespace

void BuildToneCurveSet(ToneCurveSet *set, int16_t contrast, int16_t brightness) {
  set->red[0] = 0;
  set->green[0] = 0;
  set->blue[0] = 0;
  set->red[255] = static_cast<uint16_t>(255 * ToneCurveWeightRed);
  set->green[255] = static_cast<uint16_t>(255 * ToneCurveWeightGreen);
  set->blue[255] = static_cast<uint16_t>(255 * ToneCurveWeightBlue);

  const double xStretched = StretchSetting(brightness);
  const double exponent = xStretched >= 0.0 ? 1.0 / (xStretched + 1.0) : 1.0 - xStretched;
  const double steepness = StretchSetting(contrast);

  for (int i = 1; i <= 254; ++i) {
    const double t = std::pow(static_cast<double>(i) / 255.0, exponent);
    const double e = t * 2.0 - 1.0;  // the level on a scale from -1 to +1
    double r;
    if (steepness > 0.0) {
      r = ((steepness + 1.0) * e) / (std::fabs(e) * steepness + 1.0);
    } else {
      r = e / ((1.0 - std::fabs(e)) * std::fabs(steepness) + 1.0);
    }
    // r stays within -1..+1 for every setting, so v is 0..255 and the truncation is defined.
    const auto v = static_cast<uint32_t>(((r + 1.0) * 255.0) * 0.5 + 0.5);
    set->red[i] = static_cast<uint16_t>(v * ToneCurveWeightRed);
    set->green[i] = static_cast<uint16_t>(v * ToneCurveWeightGreen);
    set->blue[i] = static_cast<uint16_t>(v * ToneCurveWeightBlue);
  }
}

void BuildToneCurves(ToneCurves *tones, const RenderConfig *config) {
  BuildToneCurveSet(&tones->toneBase, config->sContrast, config->sBrightness);
  const int32_t darker = config->sBrightness - 25;
  BuildToneCurveSet(&tones->toneDark, config->sContrast,
                    static_cast<int16_t>(darker > -50 ? darker : -50));
}
