// Halftone screens against the recording host: where the three screens are loaded from, what a
// failed creation or load leaves behind, and which screen each object type is halftoned with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "platform/platform.h"
#include "raster/raster.h"
#include "stream/stream.h"

namespace {

using qeltest::host;
using qeltest::JobFixture;
using qeltest::ScreenLoad;
using qeltest::ScreenRecord;

// Expected entry list of the loads. The file loads and the resource loads are compared with the
// same ten values, so the two paths must not drift apart.
const std::vector<uint32_t> EntryList = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1};

// Drives LoadScreens and ReleaseScreens directly, with no document started, so what a test sees in
// the slots comes from these two functions or from its own hand.
class HalftoneScreens : public JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    // Init has to succeed before the settings are written through ctx, so a failure stops the
    // set-up here.
    ASSERT_EQ(Init(), STATUS_OK);
    std::strcpy(ctx->config.cRscDir, "/opt/screens");
  }
  void TearDown() override {
    // Goes before the base TearDown, while ctx still exists. A screen left alive would otherwise
    // be found by the base class's check for leftovers.
    ReleaseScreens(&ctx->halftone);
    JobFixture::TearDown();
  }
  int32_t Load() { return LoadScreens(&ctx->halftone, &ctx->config); }
  ScreenRecord *Record(uint32_t index) const { return host().Screen(ctx->halftone.screens[index]); }
  // Every load made, in order, as "screen id:kind:name".
  static std::vector<std::string> Loads() {
    std::vector<std::string> out;
    // Screens are walked in creation order, so the list is grouped by screen. When screen 1 is
    // loaded a second time after screen 2, both of its loads still stand first.
    for (const auto &screen : host().screens) {
      for (const ScreenLoad &load : screen->loads) {
        // Only a file load shows its file name. Any other kind shows the resource name, which is
        // why the two companions of a file load appear as "2:0:" and "3:0:".
        out.push_back(std::to_string(screen->id) + ":" + std::to_string(load.kind) + ":" +
                      (load.kind == SCREEN_SOURCE_FILE ? load.fileName : load.resourceName));
      }
    }
    return out;
  }
  // Looks at both sides: a slot that was cleared without a destroy would leave a live screen at
  // the host, and a destroy without clearing would leave a dangling handle in the slot.
  void ExpectNothingLeft() const {
    for (void *screen : ctx->halftone.screens) EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(host().LiveScreens(), 0);
  }
};

TEST_F(HalftoneScreens, ResourcesByResolution) {
  struct Case {
    int32_t dpiX;
    std::string size;
  };
  // Only 1200 selects the 1200x600 set. 2400 shares the 600x600 resources, so a horizontal
  // resolution of 2400 must not build a name of its own.
  for (const Case &test : {Case{600, "600x600"}, Case{1200, "1200x600"}, Case{2400, "600x600"}}) {
    SCOPED_TRACE(test.dpiX);
    // Restarts the host's screen ids and its call list. The id check (slot 0 holds id 1) and the
    // comparison of the whole call list depend on that in each round.
    host().Reset();
    ctx->config.szDpi.cx = test.dpiX;
    ASSERT_EQ(Load(), STATUS_OK);
    const std::string names[3] = {"PHOTO." + test.size + ".hft", "TEXT." + test.size + ".hft",
                                  "OFF." + test.size + ".hft"};
    for (uint32_t i = 0; i < ScreenCount; ++i) {
      ScreenRecord *screen = Record(i);
      ASSERT_NE(screen, nullptr);
      EXPECT_EQ(screen->id, static_cast<int>(i) + 1);  // created photo, text, off
      ASSERT_EQ(screen->loads.size(), 1u);
      const ScreenLoad &load = screen->loads[0];
      EXPECT_EQ(load.kind, SCREEN_SOURCE_RESOURCE);
      EXPECT_EQ(load.first, moduleHandle);
      EXPECT_EQ(load.resourceDir, "/opt/screens");
      EXPECT_EQ(load.resourceType, "Halftones");
      EXPECT_EQ(load.resourceName, names[i]);
      EXPECT_EQ(load.screenFormat, &ctx->halftone.screenFormat);
      EXPECT_EQ(load.one, 1);
      EXPECT_EQ(load.entryList, EntryList);
    }
    // The three creations come before the first load, so when a creation fails no load has been
    // made yet.
    EXPECT_EQ(host().calls, (std::vector<std::string>{"HostScreenCreate", "HostScreenCreate",
                                                      "HostScreenCreate", "HostScreenLoad",
                                                      "HostScreenLoad", "HostScreenLoad"}));
    ReleaseScreens(&ctx->halftone);
  }
}

TEST_F(HalftoneScreens, NamedFileServesThePhotoScreen) {
  std::strcpy(ctx->config.cHalftone, "/srv/my.hft");
  ASSERT_EQ(Load(), STATUS_OK);
  // The photo screen (id 1) gets the named file as kind 2. The text and off screens are loaded as
  // kind 0 without a name.
  EXPECT_EQ(Loads(), (std::vector<std::string>{"1:2:/srv/my.hft", "2:0:", "3:0:"}));
  // Compares addresses, not text: the load is given the settings' own buffer, not a copy of the
  // name.
  EXPECT_EQ(Record(ScreenPhoto)->loads[0].first, static_cast<const void *>(ctx->config.cHalftone));
  for (uint32_t i = 0; i < ScreenCount; ++i) {
    const ScreenLoad &load = Record(i)->loads[0];
    EXPECT_EQ(load.restZero, i != ScreenPhoto);
    EXPECT_EQ(load.screenFormat, &ctx->halftone.screenFormat);
    EXPECT_EQ(load.one, 1);
    EXPECT_EQ(load.entryList, EntryList);
  }
}

// The file path works for the three screens together or not at all. One failed load drops it, and
// the photo screen is loaded again from its resource even if its file load had succeeded.
TEST_F(HalftoneScreens, FailedFileLoadFallsBackToResourcesForAllThree) {
  const std::vector<std::string> resources = {"1:4:PHOTO.600x600.hft", "2:4:TEXT.600x600.hft",
                                              "3:4:OFF.600x600.hft"};
  struct Case {
    std::string name;
    // Results the host hands out load by load; once they are used up, loads succeed. With {0, -7}
    // the photo load succeeds, the text load fails, the off screen is not tried from the file, and
    // three resource loads follow.
    std::vector<int32_t> results;
    std::vector<std::string> fileLoads;
  };
  const Case cases[] = {
      {"photo fails", {1}, {"1:2:/srv/my.hft"}},
      {"text fails", {0, -7}, {"1:2:/srv/my.hft", "2:0:"}},
      {"off fails", {0, 0, 1}, {"1:2:/srv/my.hft", "2:0:", "3:0:"}},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    host().Reset();
    std::strcpy(ctx->config.cHalftone, "/srv/my.hft");
    host().loadResults.assign(test.results.begin(), test.results.end());
    ASSERT_EQ(Load(), STATUS_OK);
    // Loads are listed screen by screen: each screen's file load, then its resource load.
    std::vector<std::string> got = Loads();
    std::vector<std::string> fileLoads, resourceLoads;
    // Kind 4 marks a resource load, so splitting on it separates the first attempt from the
    // fallback although Loads mixes them per screen.
    for (const std::string &load : got) {
      (load.find(":4:") != std::string::npos ? resourceLoads : fileLoads).push_back(load);
    }
    EXPECT_EQ(fileLoads, test.fileLoads);
    // The ids are still 1 to 3: the fallback loads into the screens already created and makes no
    // new ones.
    EXPECT_EQ(resourceLoads, resources);
    ReleaseScreens(&ctx->halftone);
  }
}

TEST_F(HalftoneScreens, CreationFailureReleasesEverything) {
  // failAt counts creations from 1, so the rounds leave zero, one and two screens that were
  // already made and have to be destroyed.
  for (int failAt = 1; failAt <= 3; ++failAt) {
    SCOPED_TRACE(failAt);
    host().Reset();
    host().failScreenCreateAt = failAt;
    EXPECT_EQ(Load(), STATUS_FAILED);
    EXPECT_EQ(host().screenCreates, failAt);  // creation stops at the null
    EXPECT_TRUE(Loads().empty());
    ExpectNothingLeft();
  }
}

TEST_F(HalftoneScreens, ResourceLoadFailureReleasesEverything) {
  for (const char *file : {"", "/srv/my.hft"}) {
    for (size_t failAt = 1; failAt <= 3; ++failAt) {
      SCOPED_TRACE(std::string(file) + " load " + std::to_string(failAt));
      host().Reset();
      std::strcpy(ctx->config.cHalftone, file);
      // With a file, its photo load fails first and sends the loading to the resources.
      if (file[0] != '\0') host().loadResults.push_back(1);
      // Puts failAt - 1 successes before the failing result 2. With a file and failAt 3 the script
      // is 1, 0, 0, 2: a failed file load, two good resource loads and the failing one, four loads
      // in total.
      for (size_t i = 1; i < failAt; ++i) host().loadResults.push_back(0);
      host().loadResults.push_back(2);
      EXPECT_EQ(Load(), STATUS_FAILED);
      EXPECT_EQ(Loads().size(), failAt + (file[0] != '\0' ? 1 : 0));  // stops at the failure
      ExpectNothingLeft();
    }
  }
}

TEST_F(HalftoneScreens, LoadingAgainReplacesHeldScreens) {
  ASSERT_EQ(Load(), STATUS_OK);
  ASSERT_EQ(Load(), STATUS_OK);
  // Both loads created three screens. The first three were destroyed by the second load, so three
  // of the six remain alive and the photo slot now holds id 4.
  EXPECT_EQ(host().screens.size(), 6u);
  EXPECT_EQ(host().LiveScreens(), 3);
  EXPECT_EQ(Record(ScreenPhoto)->id, 4);
}

TEST_F(HalftoneScreens, ReleaseDestroysAndClearsEachScreen) {
  ASSERT_EQ(Load(), STATUS_OK);
  ctx->halftone.screens[ScreenText] = nullptr;  // a missing one is skipped
  // The handle was dropped by hand just above, so nothing can destroy this screen any more.
  // Marking its record keeps it out of the live count checked below.
  host().screens[1]->destroyed = true;
  host().calls.clear();
  ReleaseScreens(&ctx->halftone);
  EXPECT_EQ(host().calls, (std::vector<std::string>{"HostScreenDestroy", "HostScreenDestroy"}));
  ExpectNothingLeft();
  // The slots are null after the first release, so a second one makes no host call and the count
  // stays at 2.
  ReleaseScreens(&ctx->halftone);
  EXPECT_EQ(host().calls.size(), 2u);
}

TEST_F(HalftoneScreens, ObjectTypesPickTheirScreen) {
  struct Case {
    std::string name;
    uint8_t flags;
    int32_t photo, graphic, text;  // the dithering settings
    uint32_t expected;
  };
  // A setting of 1 picks the text screen, 2 the photo screen and anything else the off screen;
  // without a type bit the photo screen is used. The settings in a row differ where it matters: in
  // the first row the graphic setting would give the photo screen and the text setting the off
  // screen, so only the photo setting explains the result.
  const Case cases[] = {
      {"photo and text follow ditheringphoto", 0x9, 1, 2, 0, ScreenText},
      {"both graphics bits follow ditheringgraphic", 0x6, 0, 1, 2, ScreenText},
      {"graphics bit 0x4", 0x4, 0, 2, 1, ScreenPhoto},
      {"graphics bit 0x2", 0x2, 1, 2, 1, ScreenPhoto},
      {"text with the dark bit follows ditheringtext", 0x11, 2, 2, 1, ScreenText},
      {"text", 0x1, 1, 1, 2, ScreenPhoto},
      {"dark bit alone: photo screen", 0x10, 1, 1, 1, ScreenPhoto},
      {"no type: photo screen", 0x0, 0, 0, 0, ScreenPhoto},
      {"defaults: photo object", 0x8, 0, 0, 0, ScreenOff},
      {"defaults: graphics", 0x2, 0, 0, 0, ScreenOff},
      {"defaults: text", 0x1, 0, 0, 0, ScreenOff},
      {"setting 3 is off", 0x8, 3, 1, 1, ScreenOff},
      {"setting -1 is off", 0x1, 1, 1, -1, ScreenOff},
  };
  ASSERT_EQ(Load(), STATUS_OK);
  // An arbitrary value that neither function would produce itself, so getting it back shows that
  // the host's answer is passed on.
  host().applyResult = 42;
  int arg1 = 0, arg2 = 0;
  for (const Case &test : cases) {
    SCOPED_TRACE(test.name);
    ctx->config.ditheringphoto = test.photo;
    ctx->config.ditheringgraphic = test.graphic;
    ctx->config.ditheringtext = test.text;
    for (bool tagged : {false, true}) {
      // Empties the records of all screens, so that exactly one apply on the picked screen belongs
      // to this call.
      for (auto &screen : host().screens) screen->applies.clear();
      const std::vector<uint8_t> tag = {test.flags};  // exactly one byte behind the address
      const int32_t result = tagged ? HalftoneTaggedBand(tag.data(), &arg1, &arg2)
                                    : HalftoneBand(test.flags, &arg1, &arg2);
      EXPECT_EQ(result, 42);
      ScreenRecord *picked = Record(test.expected);
      ASSERT_EQ(picked->applies.size(), 1u) << (tagged ? "tagged" : "band");
      EXPECT_EQ(picked->applies[0].tagged, tagged);
      EXPECT_EQ(picked->applies[0].hostJob, hostJob);
      EXPECT_EQ(picked->applies[0].arg1, &arg1);
      EXPECT_EQ(picked->applies[0].arg2, &arg2);
    }
  }
}

TEST_F(HalftoneScreens, FlagsAboveTheTagsFirstByteAreNotRead) {
  ASSERT_EQ(Load(), STATUS_OK);
  // The other three bytes carry the photo bit. With the photo setting at 0 that bit would lead to
  // the off screen, so an apply on the photo screen shows they had no effect.
  const uint8_t tag[4] = {0x00, 0x08, 0x08, 0x08};  // no type bit in the first byte
  EXPECT_EQ(HalftoneTaggedBand(tag, nullptr, nullptr), 0);
  EXPECT_EQ(Record(ScreenPhoto)->applies.size(), 1u);
  // HalftoneBand reads the whole integer, but only the type bits choose.
  EXPECT_EQ(HalftoneBand(0x100, nullptr, nullptr), 0);
  EXPECT_EQ(Record(ScreenPhoto)->applies.size(), 2u);
}

TEST_F(HalftoneScreens, MissingScreenAnswersNoScreen) {
  const uint8_t tag = 0x8;
  EXPECT_EQ(HalftoneBand(0x8, nullptr, nullptr), STATUS_NO_SCREEN);  // before any document
  EXPECT_EQ(HalftoneTaggedBand(&tag, nullptr, nullptr), STATUS_NO_SCREEN);
  ASSERT_EQ(Load(), STATUS_OK);
  ctx->halftone.screens[ScreenOff] = nullptr;
  // Same bookkeeping as for a dropped handle elsewhere: the third record belongs to the off
  // screen, whose slot was just cleared.
  host().screens[2]->destroyed = true;
  EXPECT_EQ(HalftoneBand(0x8, nullptr, nullptr), STATUS_NO_SCREEN);
  EXPECT_EQ(HalftoneTaggedBand(&tag, nullptr, nullptr), STATUS_NO_SCREEN);
  EXPECT_EQ(HalftoneBand(0x0, nullptr, nullptr), 0);  // the photo screen is still there
  // Neither tagged call got as far as the host, before the load or after it.
  for (const std::string &call : host().calls) EXPECT_NE(call, "HostScreenApplyTagged");
}

}  // namespace
