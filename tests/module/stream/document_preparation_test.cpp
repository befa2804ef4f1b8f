// Document preparation: the resolution rules, both tone curve sets from the settings in force,
// the screen format block and the screens, and what a failed screen load leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "raster/raster.h"
#include "stream/pjl_stream.h"

namespace {

using qeltest::host;
using qeltest::JobFixture;

class DocumentPreparation : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
  }
  void TearDown() override {
    if (ctx != nullptr) ReleaseScreens(ctx);
    JobFixture::TearDown();
  }
  int32_t Prepare(const void *oem = nullptr, uint32_t oemSize = 0) {
    return PrepareDocument(ctx, oem, oemSize);
  }
  static ToneCurveSet Curves(int16_t contrast, int16_t brightness) {
    ToneCurveSet set{};
    BuildToneCurveSet(&set, contrast, brightness);
    return set;
  }
  static bool Same(const ToneCurveSet &a, const ToneCurveSet &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  static bool Same(const ScreenFormatBlock &a, const ScreenFormatBlock &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
};

TEST_F(DocumentPreparation, ResolutionRules) {
  struct Case {
    SizePair given;
    SizePair settled;
  };
  const Case cases[] = {
      {{600, 600}, {600, 600}},     {{1200, 600}, {1200, 600}}, {{2400, 2400}, {2400, 600}},
      {{300, 300}, {600, 600}},     {{600, 1200}, {600, 600}},  {{1200, 1200}, {1200, 600}},
      {{0, 0}, {600, 600}},         {{-1200, 600}, {600, 600}}, {{4800, 600}, {600, 600}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(std::to_string(test.given.cx) + "x" + std::to_string(test.given.cy));
    ctx->config.szDpi = test.given;
    ASSERT_EQ(Prepare(), STATUS_OK);
    EXPECT_EQ(ctx->config.szDpi.cx, test.settled.cx);
    EXPECT_EQ(ctx->config.szDpi.cy, test.settled.cy);
    ReleaseScreens(ctx);
  }
}

TEST_F(DocumentPreparation, DarkerSetIsTwentyFiveLowerButNotBelowMinusFifty) {
  struct Case {
    int16_t brightness;
    int16_t darker;
  };
  for (const Case &test : {Case{0, -25}, Case{-25, -50}, Case{-30, -50}, Case{-40, -50},
                           Case{40, 15}, Case{-24, -49}, Case{-32768, -50}, Case{32767, 32742}}) {
    SCOPED_TRACE(test.brightness);
    ctx->config.sContrast = 12;
    ctx->config.sBrightness = test.brightness;
    ASSERT_EQ(Prepare(), STATUS_OK);
    EXPECT_TRUE(Same(ctx->toneBase, Curves(12, test.brightness)));
    EXPECT_TRUE(Same(ctx->toneDark, Curves(12, test.darker)));
    ReleaseScreens(ctx);
  }
}

TEST_F(DocumentPreparation, ScreenFormatIsTheTemplateAfterSuccess) {
  std::memset(&ctx->screenFormat, 0x77, sizeof ctx->screenFormat);
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_TRUE(Same(ctx->screenFormat, ScreenFormatTemplate));
  const uint32_t head[8] = {0x6000, 0, 8, 1, 0, 2, 1, 0};
  EXPECT_EQ(std::memcmp(&ScreenFormatTemplate, head, sizeof head), 0);
  for (size_t i = 8; i < 44; ++i) EXPECT_EQ(ScreenFormatTemplate.words[i], 0u);
  // The screens were loaded with the block already in place.
  for (const auto &screen : host().screens) {
    ASSERT_EQ(screen->loads.size(), 1u);
    EXPECT_EQ(screen->loads[0].firstFormatWord, 0x6000u);
  }
}

TEST_F(DocumentPreparation, ScreensAfterTheSettledResolution) {
  ctx->config.szDpi = {1200, 1200};
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_EQ(host().Screen(ctx->screens[SCREEN_PHOTO])->loads[0].resourceName, "PHOTO.1200x600.hft");
  ReleaseScreens(ctx);
  ctx->config.szDpi = {300, 300};
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_EQ(host().Screen(ctx->screens[SCREEN_OFF])->loads[0].resourceName, "OFF.600x600.hft");
}

TEST_F(DocumentPreparation, NamedHalftoneFileIsTried) {
  std::strcpy(ctx->config.cHalftone, "fine.hft");
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_EQ(host().Screen(ctx->screens[SCREEN_PHOTO])->loads[0].fileName, "fine.hft");
}

TEST_F(DocumentPreparation, ScreenFailureFailsTheDocument) {
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    host().Reset();
    host().failScreenCreateAt = failAt;
    EXPECT_EQ(Prepare(), STATUS_FAILED);
    EXPECT_EQ(host().LiveScreens(), 0);
  }
  host().Reset();
  host().loadResults = {0, 0, 5};
  EXPECT_EQ(Prepare(), STATUS_FAILED);
  EXPECT_EQ(host().LiveScreens(), 0);
  for (void *screen : ctx->screens) EXPECT_EQ(screen, nullptr);
  EXPECT_TRUE(host().stream.empty());
}

}  // namespace
