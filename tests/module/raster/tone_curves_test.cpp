// Tone curve sets: the curve values for known settings, the weighting of the three tables, and
// settings far outside -50..+50.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raster/raster.h"

namespace {

// Levels 1 and 254 are the closest to the fixed ends; 0 and 255 are checked for all three tables
// in ThreeTablesCarryOneCurveWeighted.
constexpr int Levels[] = {1, 16, 32, 64, 128, 192, 224, 254};

struct CurveCase {
  std::string name;
  int16_t contrast;
  int16_t brightness;
  std::vector<int> curve;  // curve(i) at the Levels above
};

// The fill is not zero because level 0 is expected to be 0, and a skipped entry there would
// otherwise pass unnoticed.
ToneCurveSet Build(int16_t contrast, int16_t brightness) {
  ToneCurveSet set;
  std::memset(&set, 0xA5, sizeof set);  // every entry must be written
  BuildToneCurveSet(&set, contrast, brightness);
  return set;
}

TEST(ToneCurves, CurveValuesForKnownSettings) {
  // Brightness -25 acts like squaring the level as a fraction of 255, so 128 becomes 64; +25 acts
  // like the square root, giving 181. Contrast keeps 128 in place and moves the others around it:
  // 64 becomes 43 at +25 and 85 at -25.
  const CurveCase cases[] = {
      {"identity", 0, 0, {1, 16, 32, 64, 128, 192, 224, 254}},
      {"dark set at defaults", 0, -25, {0, 1, 4, 16, 64, 145, 197, 253}},
      {"lighter", 0, 25, {16, 64, 90, 128, 181, 221, 239, 254}},
      {"steeper", 25, 0, {1, 9, 18, 43, 128, 213, 237, 254}},
      {"flatter", -25, 0, {2, 28, 51, 85, 128, 171, 205, 253}},
      {"darkest", 0, -50, {0, 0, 0, 0, 0, 0, 0, 5}},
  };
  for (const CurveCase &test : cases) {
    SCOPED_TRACE(test.name);
    const ToneCurveSet set = Build(test.contrast, test.brightness);
    for (size_t k = 0; k < std::size(Levels); ++k) {
      // A red entry is the curve value times 74, so a curve value of 64 is stored as 4736.
      EXPECT_EQ(set.red[Levels[k]], test.curve[k] * 74) << "level " << Levels[k];
    }
  }
}

// The weights 74, 155 and 27 add up to 256, so equal red, green and blue levels sum to 256 times
// the curve value. Level 255 gives 18870, 39525 and 6885 at all these settings.
TEST(ToneCurves, ThreeTablesCarryOneCurveWeighted) {
  for (int16_t contrast : {int16_t{-50}, int16_t{0}, int16_t{10}, int16_t{50}}) {
    for (int16_t brightness : {int16_t{-50}, int16_t{-7}, int16_t{0}, int16_t{33}, int16_t{50}}) {
      const ToneCurveSet set = Build(contrast, brightness);
      EXPECT_EQ(set.red[0], 0);
      EXPECT_EQ(set.green[0], 0);
      EXPECT_EQ(set.blue[0], 0);
      EXPECT_EQ(set.red[255], 18870);
      EXPECT_EQ(set.green[255], 39525);
      EXPECT_EQ(set.blue[255], 6885);
      // The curve value is recovered from red, which must therefore divide evenly by 74, and then
      // has to explain green and blue exactly.
      for (int i = 1; i < 255; ++i) {
        ASSERT_EQ(set.red[i] % 74, 0) << contrast << "," << brightness << " level " << i;
        const int curve = set.red[i] / 74;
        ASSERT_EQ(set.green[i], curve * 155) << "level " << i;
        ASSERT_EQ(set.blue[i], curve * 27) << "level " << i;
      }
    }
  }
}

// The two halves settle on the neighbouring values 127 and 128. Levels below 15 and above 240 are
// left out, since the curve still has to reach its ends at 0 and 255.
TEST(ToneCurves, LowestContrastFlattensTowardTheMiddle) {
  const ToneCurveSet set = Build(-50, 0);
  for (int i = 15; i <= 127; ++i) EXPECT_EQ(set.red[i] / 74, 127) << "level " << i;
  for (int i = 128; i <= 240; ++i) EXPECT_EQ(set.red[i] / 74, 128) << "level " << i;
}

TEST(ToneCurves, SettingsFarOutsideTheRangeStayCurves) {
  // Not clamped: every 16-bit setting goes through the formulas and still yields levels 0..255
  // that never fall as the input rises.
  for (int16_t contrast : {int16_t{-32768}, int16_t{-51}, int16_t{51}, int16_t{100}, int16_t{32767}}) {
    for (int16_t brightness : {int16_t{-32768}, int16_t{-51}, int16_t{51}, int16_t{32767}}) {
      const ToneCurveSet set = Build(contrast, brightness);
      for (int i = 1; i < 256; ++i) {
        // 18870 is 255 times 74, the largest weighted red value.
        ASSERT_LE(set.red[i], 18870);
        ASSERT_EQ(set.red[i] % 74, 0);
        ASSERT_GE(set.red[i], set.red[i - 1]) << contrast << "," << brightness << " level " << i;
      }
    }
  }
}

}  // namespace
