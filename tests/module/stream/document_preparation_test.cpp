// Document preparation: the resolution rules, both tone curve sets from the settings in force,
// the screen format block and the screens, and what a failed screen load leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "job_fixture.h"
#include "raster/raster.h"
#include "stream/stream.h"

namespace {

using qeltest::host;
using qeltest::JobFixture;
using qeltest::ScreenRecord;

// Calls PrepareDocument directly, without StartDoc around it, so no job lines or end handlers are
// involved and the tests release the screens themselves.
class DocumentPreparation : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
  }
  void TearDown() override {
    // Screens have to go while the context that holds their handles still exists; ctx is null when
    // Init did not provide one.
    if (ctx != nullptr) ReleaseScreens(&ctx->halftone);
    JobFixture::TearDown();
  }
  // Without arguments no OEM data is passed, so the settings written into ctx->config by the test
  // are the ones in force.
  int32_t Prepare(const void *oem = nullptr, uint32_t oemSize = 0) {
    return PrepareDocument(ctx, oem, oemSize);
  }
  // Expected curves come from the same builder the driver uses. These tests therefore check which
  // contrast and brightness were chosen, not the values of the curves.
  static ToneCurveSet Curves(int16_t contrast, int16_t brightness) {
    ToneCurveSet set{};
    BuildToneCurveSet(&set, contrast, brightness);
    return set;
  }
  static bool Same(const ToneCurveSet &a, const ToneCurveSet &b) {
    // Compares the whole structure byte by byte, so a difference in any entry of any curve counts.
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
  // The horizontal value is kept if it is 600, 1200 or 2400 and becomes 600 otherwise; the
  // vertical value always becomes 600. So {1200, 1200} settles as {1200, 600}, and {-1200, 600} as
  // {600, 600}, since the sign is not dropped.
  const Case cases[] = {
      {{600, 600}, {600, 600}},     {{1200, 600}, {1200, 600}}, {{2400, 2400}, {2400, 600}},
      {{300, 300}, {600, 600}},     {{600, 1200}, {600, 600}},  {{1200, 1200}, {1200, 600}},
      {{0, 0}, {600, 600}},         {{-1200, 600}, {600, 600}}, {{4800, 600}, {600, 600}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(std::to_string(test.given.cx) + "x" + std::to_string(test.given.cy));
    // Has to be set in each round, because the preparation writes the settled pair back into the
    // same field.
    ctx->config.szDpi = test.given;
    ASSERT_EQ(Prepare(), STATUS_OK);
    EXPECT_EQ(ctx->config.szDpi.cx, test.settled.cx);
    EXPECT_EQ(ctx->config.szDpi.cy, test.settled.cy);
    ReleaseScreens(&ctx->halftone);
  }
}

TEST_F(DocumentPreparation, DarkerSetIsTwentyFiveLowerButNotBelowMinusFifty) {
  struct Case {
    int16_t brightness;
    int16_t darker;
  };
  // The darker brightness is the setting minus 25, held at -50 from below. -24 gives -49, while
  // -30 would give -55 and is raised to -50. For -32768 the difference is -32793, which does not
  // fit 16 bits, so it must be formed in a wider type before the limit applies. There is no upper
  // limit: 32767 gives 32742.
  for (const Case &test : {Case{0, -25}, Case{-25, -50}, Case{-30, -50}, Case{-40, -50},
                           Case{40, 15}, Case{-24, -49}, Case{-32768, -50}, Case{32767, 32742}}) {
    SCOPED_TRACE(test.brightness);
    // Both sets use the same contrast; only the brightness is shifted for the darker one.
    ctx->config.sContrast = 12;
    ctx->config.sBrightness = test.brightness;
    ASSERT_EQ(Prepare(), STATUS_OK);
    // The base set takes the brightness as it stands, without the -50 limit, even for -32768.
    EXPECT_TRUE(Same(ctx->tones.toneBase, Curves(12, test.brightness)));
    EXPECT_TRUE(Same(ctx->tones.toneDark, Curves(12, test.darker)));
    ReleaseScreens(&ctx->halftone);
  }
}

TEST_F(DocumentPreparation, ScreenFormatIsTheTemplateAfterSuccess) {
  // Fills the block with a value the template does not contain, so words the preparation failed to
  // write would show up in the comparison.
  std::memset(&ctx->halftone.screenFormat, 0x77, sizeof ctx->halftone.screenFormat);
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_TRUE(Same(ctx->halftone.screenFormat, ScreenFormatTemplate));
  // Pins the template to literal values. The comparison above only shows that the block equals the
  // template and would still pass if the template itself were changed.
  const uint32_t head[8] = {0x6000, 0, 8, 1, 0, 2, 1, 0};
  EXPECT_EQ(std::memcmp(&ScreenFormatTemplate, head, sizeof head), 0);
  for (size_t i = 8; i < 44; ++i) EXPECT_EQ(ScreenFormatTemplate.words[i], 0u);
  // The screens were loaded with the block already in place.
  for (const auto &screen : host().screens) {
    ASSERT_EQ(screen->loads.size(), 1u);
    // This word was recorded at the time of the load. A block filled in after the loads would have
    // shown 0x77777777 here, from the fill at the top.
    EXPECT_EQ(screen->loads[0].firstFormatWord, 0x6000u);
  }
}

TEST_F(DocumentPreparation, ScreensAfterTheSettledResolution) {
  ctx->config.szDpi = {1200, 1200};
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_EQ(host().Screen(ctx->halftone.screens[ScreenPhoto])->loads[0].resourceName, "PHOTO.1200x600.hft");
  ReleaseScreens(&ctx->halftone);
  // Going from 1200 down to 300 shows that the name is built anew for each document: a resolution
  // kept from the first one would give OFF.1200x600.hft.
  ctx->config.szDpi = {300, 300};
  ASSERT_EQ(Prepare(), STATUS_OK);
  EXPECT_EQ(host().Screen(ctx->halftone.screens[ScreenOff])->loads[0].resourceName, "OFF.600x600.hft");
}

TEST_F(DocumentPreparation, NamedHalftoneFileIsTried) {
  std::strcpy(ctx->config.cHalftone, "fine.hft");
  ASSERT_EQ(Prepare(), STATUS_OK);
  // The name reaches the host exactly as it was set, with no directory put in front.
  EXPECT_EQ(host().Screen(ctx->halftone.screens[ScreenPhoto])->loads[0].fileName, "fine.hft");
}

TEST_F(DocumentPreparation, ScreenFailureFailsTheDocument) {
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    // Clears the creation count, so that failAt again counts from the first creation of this
    // round.
    host().Reset();
    host().failScreenCreateAt = failAt;
    EXPECT_EQ(Prepare(), STATUS_FAILED);
    EXPECT_EQ(host().LiveScreens(), 0);
  }
  host().Reset();
  // The photo and text screens load and the off screen fails with 5. At that point three screens
  // exist, two of them loaded, and all have to be released.
  host().loadResults = {0, 0, 5};
  EXPECT_EQ(Prepare(), STATUS_FAILED);
  EXPECT_EQ(host().LiveScreens(), 0);
  for (void *screen : ctx->halftone.screens) EXPECT_EQ(screen, nullptr);
  EXPECT_TRUE(host().stream.empty());
}

// ---- Through StartDoc, as the host drives it ------------------------------------------------

// An OEM structure of the driver, 906 bytes, with the resolution, contrast and brightness fields
// set and everything else 0.
std::vector<uint8_t> OemStruct(int16_t xResolution, int16_t contrast, int16_t brightness) {
  std::vector<uint8_t> data(906, 0);
  // Copies the two bytes in the machine's own order to any offset of the byte buffer, without
  // needing the offset to be aligned for an int16_t.
  auto put = [&data](size_t offset, int16_t value) { std::memcpy(&data[offset], &value, 2); };
  // Both resolution fields get the same value, so 1200 asks for 1200x1200 and leaves it to the
  // preparation to settle on 1200x600.
  put(898, xResolution);
  put(900, xResolution);
  put(902, contrast);
  // The last field: offset 904 plus its two bytes ends exactly at the structure's 906 bytes.
  put(904, brightness);
  return data;
}

// Goes through the public entry points. No screens are released in a TearDown here, as EndDoc,
// EndJob and TerminateJob do that themselves.
class StartDocPreparation : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    ASSERT_EQ(Init(), STATUS_OK);
  }
  std::string PhotoResource() const {
    ScreenRecord *photo = host().Screen(ctx->halftone.screens[ScreenPhoto]);
    // Takes the last load, because after a failed file load the resource load comes second. The
    // answer is empty when there is no photo screen, no load, or when the last load was from a
    // file.
    return photo != nullptr && !photo->loads.empty() ? photo->loads.back().resourceName : "";
  }
};

TEST_F(StartDocPreparation, OemResolutionPreparesTwelveHundredBySixHundred) {
  const std::vector<uint8_t> oem = OemStruct(1200, 0, 0);
  ASSERT_EQ(StartDoc(0, static_cast<uint32_t>(oem.size()), oem.data()), STATUS_OK);
  EXPECT_EQ(ctx->config.szDpi.cx, 1200);
  EXPECT_EQ(ctx->config.szDpi.cy, 600);
  EXPECT_EQ(PhotoResource(), "PHOTO.1200x600.hft");
  EXPECT_EQ(EndDoc(), STATUS_OK);
  // The setting stays for the rest of the job; a later document without OEM data keeps it.
  ASSERT_EQ(StartDoc(), STATUS_OK);
  // The OEM data of the first document changed ctx->config itself, and EndDoc does not put the
  // earlier resolution back.
  EXPECT_EQ(PhotoResource(), "PHOTO.1200x600.hft");
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

TEST_F(StartDocPreparation, OemToneSettingsTakeEffectInTheSameDocument) {
  const std::vector<uint8_t> oem = OemStruct(600, 20, 10);
  ASSERT_EQ(StartDoc(0, static_cast<uint32_t>(oem.size()), oem.data()), STATUS_OK);
  ToneCurveSet base{}, dark{};
  BuildToneCurveSet(&base, 20, 10);
  // The darker set follows the OEM brightness: 10 - 25 = -15. Curves built before the OEM data was
  // applied would still have used contrast 0 and brightness 0.
  BuildToneCurveSet(&dark, 20, -15);
  EXPECT_EQ(std::memcmp(&ctx->tones.toneBase, &base, sizeof base), 0);
  EXPECT_EQ(std::memcmp(&ctx->tones.toneDark, &dark, sizeof dark), 0);
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

TEST_F(StartDocPreparation, OemDataSkippedWhenIgnoredOrAbsent) {
  // Each of these values differs from the setting it would replace, so applying the structure by
  // mistake would show in the resolution and the contrast.
  const std::vector<uint8_t> oem = OemStruct(1200, 30, 30);
  struct Case {
    std::string name;
    int32_t ignore;
    const void *data;
    uint32_t size;
  };
  const Case cases[] = {
      {"bIgnoreOEM set", 1, oem.data(), static_cast<uint32_t>(oem.size())},
      {"null address", 0, nullptr, static_cast<uint32_t>(oem.size())},
      {"size 0", 0, oem.data(), 0},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    // Written in each case, since the 1 from the first case would otherwise also be the reason for
    // skipping in the other two.
    ctx->config.bIgnoreOEM = test.ignore;
    ASSERT_EQ(StartDoc(0, test.size, test.data), STATUS_OK);
    EXPECT_EQ(ctx->config.szDpi.cx, 600);
    EXPECT_EQ(ctx->config.sContrast, 0);
    EXPECT_EQ(PhotoResource(), "PHOTO.600x600.hft");  // the rest runs as usual
    EXPECT_EQ(ctx->halftone.screenFormat.words[0], 0x6000u);
    EXPECT_EQ(ctx->tones.toneBase.red[255], 18870);
    EXPECT_EQ(EndDoc(), STATUS_OK);
  }
  // The host is not reset between the cases, so this covers the three of them: the data was not
  // even looked at.
  EXPECT_TRUE(host().LogsWithTag("QelConfigApplyStructOEM").empty());
}

TEST_F(StartDocPreparation, OemListThatIgnoresItselfIsSkippedLater) {
  // Entries are separated by zero bytes and sizeof also counts the literal's own terminator, 36
  // bytes in total. An entry starting with a digit must not directly follow \0 here, as the
  // compiler would read the digit as part of the escape.
  static const char list[] = "modelName=QL\0ignoreOem=1\0contrast=9";
  ASSERT_EQ(StartDoc(0, sizeof list, list), STATUS_OK);
  EXPECT_EQ(ctx->config.bIgnoreOEM, 1);
  // The contrast entry stands after ignoreOem=1 and has no effect, even in the document that
  // brought the list.
  EXPECT_EQ(ctx->config.sContrast, 0);
  EXPECT_EQ(EndDoc(), STATUS_OK);
  // Reading the list again would add log lines, so an unchanged count shows that the flag was
  // checked first.
  const size_t logged = host().logs.size();
  ASSERT_EQ(StartDoc(0, sizeof list, list), STATUS_OK);
  EXPECT_EQ(host().logs.size(), logged) << "later documents do not read the OEM data";
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

TEST_F(StartDocPreparation, ScreenFailureMakesStartDocFailAndWriteNothing) {
  struct Case {
    std::string name;
    // 0 means that no creation fails, which leaves the failure to loadResults.
    int failCreateAt;
    std::deque<int32_t> loadResults;
  };
  const Case cases[] = {
      {"first creation", 1, {}},  {"third creation", 3, {}},
      {"photo load", 0, {1}},     {"off load", 0, {0, 0, -1}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    host().Reset();
    host().failScreenCreateAt = test.failCreateAt;
    host().loadResults = test.loadResults;
    ASSERT_EQ(StartJob(), STATUS_OK);
    // Taken after StartJob, so only output handed over during the failing StartDoc can make a
    // difference.
    const std::string before = host().stream;
    EXPECT_EQ(StartDoc(), STATUS_FAILED);
    EXPECT_EQ(host().stream, before) << "no job header line";
    EXPECT_EQ(host().LiveScreens(), 0);
    for (void *screen : ctx->halftone.screens) EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(HalftoneBand(0x8, nullptr, nullptr), STATUS_NO_SCREEN);
  }
  // An EndDoc after a StartDoc that failed is accepted and reports no error.
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

TEST_F(StartDocPreparation, EveryEndReleasesTheScreens) {
  for (const char *end : {"EndDoc", "EndJob", "TerminateJob"}) {
    SCOPED_TRACE(end);
    // Init is not repeated: the same context serves the next round after EndDoc, EndJob or
    // TerminateJob.
    host().Reset();
    ASSERT_EQ(StartDoc(), STATUS_OK);
    ASSERT_EQ(host().LiveScreens(), 3);
    EXPECT_EQ(HalftoneBand(0x1, nullptr, nullptr), 0);
    // A string object is needed because == on two const char pointers would compare addresses.
    const std::string which = end;
    if (which == "EndDoc") {
      EndDoc();
    } else if (which == "EndJob") {
      EndJob();
    } else {
      TerminateJob();
    }
    EXPECT_EQ(host().LiveScreens(), 0);
    for (void *screen : ctx->halftone.screens) EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(HalftoneBand(0x1, nullptr, nullptr), STATUS_NO_SCREEN);
  }
}

TEST_F(StartDocPreparation, ConversionsUseTheDocumentsCurves) {
  const uint8_t gray[3] = {128, 128, 128};
  uint8_t out = 0;
  ConvertPixel(PXR_FORMAT_GRAY8_HI, 0, gray, &out);
  // The output is 255 minus the curve's value, so a table of zeros gives 255 for any gray.
  EXPECT_EQ(out, 255);  // no document yet: all-zero tables
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ConvertPixel(PXR_FORMAT_GRAY8_HI, 0, gray, &out);
  // At contrast 0 and brightness 0 the curve leaves 128 unchanged: 255 - 128 = 127.
  EXPECT_EQ(out, 127);
  ConvertPixel(PXR_FORMAT_GRAY8_HI, QEL_OBJECT_DARK, gray, &out);
  // The dark flag switches to the darker set, built for brightness -25, whose curve gives 64 for
  // 128: 255 - 64 = 191.
  EXPECT_EQ(out, 191);
  EXPECT_EQ(EndDoc(), STATUS_OK);
  // Changing the setting alone does not touch the tables; the next StartDoc builds them again.
  ctx->config.sBrightness = 25;
  ASSERT_EQ(StartDoc(), STATUS_OK);
  ConvertPixel(PXR_FORMAT_GRAY8_HI, 0, gray, &out);
  EXPECT_EQ(out, 255 - 181);  // curve(128) at brightness +25
  EXPECT_EQ(EndDoc(), STATUS_OK);
}

// Every screen creation and every screen load of a two-document job made to fail in turn, with
// and without a named halftone file: the document concerned either falls back or fails with 1
// before writing anything, the other one prints, and the job ends well formed with no screen
// left.
TEST_F(StartDocPreparation, EveryScreenFailureInTurn) {
  for (const char *file : {"", "fine.hft"}) {
    for (const bool creation : {true, false}) {
      // Has no upper bound: the loop ends at the first round whose failure is never reached. Two
      // documents make six creations or six loads, so that is failAt 7.
      for (int failAt = 1;; ++failAt) {
        SCOPED_TRACE(std::string(file) + (creation ? " creation " : " load ") +
                     std::to_string(failAt));
        host().Reset();
        std::strcpy(ctx->config.cHalftone, file);
        if (creation) {
          host().failScreenCreateAt = failAt;
        } else {
          // For failAt 3 the script is 0, 0, 1, which makes the third load of the job fail,
          // whichever document it belongs to.
          host().loadResults.assign(static_cast<size_t>(failAt - 1), 0);
          host().loadResults.push_back(1);
        }
        ASSERT_EQ(StartJob(), STATUS_OK);
        int printed = 0;
        for (int document = 0; document < 2; ++document) {
          const size_t before = host().stream.size();
          const int32_t started = StartDoc();
          if (started == STATUS_OK) {
            ASSERT_EQ(PrintPage(), STATUS_OK);
            ++printed;
          } else {
            ASSERT_EQ(started, STATUS_FAILED);
            EXPECT_EQ(host().stream.size(), before);
            EXPECT_EQ(host().LiveScreens(), 0);
          }
          // Called for the failed document as well, as a host may do, and must not report an error
          // or write a page end for it.
          EXPECT_EQ(EndDoc(), STATUS_OK);
        }
        ASSERT_EQ(EndJob(), STATUS_OK);
        EXPECT_EQ(host().LiveScreens(), 0);
        EXPECT_TRUE(Stream().ends_with("@PJL EOJ\r\n\x1b%-12345X\r\n"));
        // Tells whether the planned failure took place: the creation count got as far as failAt,
        // or the host used up the whole script, whose last entry is the failing one.
        const bool fired = creation ? host().screenCreates >= failAt : host().loadResults.empty();
        if (!fired) {
          EXPECT_EQ(printed, 2);
          break;
        }
        // With a file, every load that can fail is a file load (both documents load from it), and
        // the resources step in; a failed creation or resource load costs its document.
        const bool fellBack = !creation && file[0] != '\0';
        EXPECT_EQ(printed, fellBack ? 2 : 1);
      }
    }
  }
}

}  // namespace
