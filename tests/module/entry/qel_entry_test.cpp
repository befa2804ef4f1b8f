#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "job_fixture.h"

namespace qeltest {
namespace {

struct SplitCase {
  const char *name;
  const char *init;
  std::string file;
  std::string section;
};

class InitStringTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(InitStringTest, SplitsIntoFileAndSection) {
  const SplitCase &c = GetParam();
  char file[PathTextSize];
  char section[PathTextSize];
  // Filling both buffers with 'x' leaves no terminator in them, so the comparisons hold only if
  // the split ends each text itself, even for a null init string.
  std::memset(file, 'x', sizeof file);
  std::memset(section, 'x', sizeof section);
  SplitInitString(c.init, file, section);
  EXPECT_EQ(std::string(file), c.file);
  EXPECT_EQ(std::string(section), c.section);
}

const std::string Long300(300, 'f');

// Fields are counted by commas, empty ones included: in "main,cfg.ini,,laser" the third field is
// empty, so the section is "default" and laser is ignored. A null or empty string gives no default
// at all, and spaces stay part of a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitStringTest,
    ::testing::Values(SplitCase{"Null", nullptr, "", ""}, SplitCase{"Empty", "", "", ""},
                      SplitCase{"FileOnly", "main,cfg.ini", "cfg.ini", "default"},
                      SplitCase{"ExtraField", "main,cfg.ini,laser,extra", "cfg.ini", "laser"},
                      SplitCase{"EmptyFirst", ",cfg.ini", "cfg.ini", "default"},
                      SplitCase{"NoFile", "main,,laser", "", "laser"},
                      SplitCase{"EmptySection", "main,cfg.ini,,laser", "cfg.ini", "default"},
                      SplitCase{"TrailingComma", "main,cfg.ini,", "cfg.ini", "default"},
                      SplitCase{"Spaces", "a, my file.ini , sec ", " my file.ini ", " sec "}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(InitString, CutsAFieldTo259Characters) {
  std::string init = "main," + std::string(300, 'f');
  char file[PathTextSize];
  char section[PathTextSize];
  SplitInitString(init.c_str(), file, section);
  EXPECT_EQ(std::string(file), std::string(259, 'f'));
  EXPECT_EQ(std::string(section), "default");
}

class EntryTest : public JobFixture {};

TEST_F(EntryTest, SetsTheDefaults) {
  ASSERT_EQ(Init(), STATUS_OK);
  ASSERT_NE(ctx, nullptr);
  const RenderConfig &r = ctx->config;
  EXPECT_EQ(r.szDpi.cx, 600);
  EXPECT_EQ(r.szDpi.cy, 600);
  EXPECT_EQ(r.bCmm, 1);
  EXPECT_EQ(r.uFormat, 0x6000u);
  EXPECT_EQ(r.ulCaps, 2u);
  EXPECT_EQ(r.uFeedEdge, 1u);
  EXPECT_EQ(r.ulOptions, 5u);
  EXPECT_EQ(r.uTransMode, 0u);
  EXPECT_EQ(r.uBrushScaleDpi, 150u);
  EXPECT_EQ(r.uPenScaleDpi, 300u);
  EXPECT_EQ(r.uIntents[PXR_OBJECT_IMAGE], 2u);
  EXPECT_EQ(r.uIntents[PXR_OBJECT_TEXT], 1u);
  EXPECT_EQ(r.uIntents[PXR_OBJECT_GRAPHICS], 1u);
  EXPECT_EQ(r.uIntents[PXR_OBJECT_IMAGE_GRAY], 2u);
  EXPECT_EQ(r.bK[0], 0);
  EXPECT_EQ(r.bK[1], 1);
  EXPECT_EQ(r.bK[2], 0);
  EXPECT_EQ(r.bK[3], 1);
  EXPECT_EQ(r.bApplied, 0);
  EXPECT_EQ(r.cHalftone[0], '\0');
  EXPECT_EQ(ctx->output.hostJob, hostJob);
  EXPECT_EQ(ctx->output.writeError, 0u);
  EXPECT_EQ(ctx->page.bPageOpen, 0);
  EXPECT_TRUE(host().stream.empty());
}

TEST_F(EntryTest, FillsExactlyTheNineteenSlots) {
  ASSERT_EQ(Init(), STATUS_OK);
  // Slots 0-5, 7-17, 19 and 26 make 6 + 11 + 2 = 19. The gaps at 6, 18 and 20-25 must keep the
  // marker.
  const uint32_t written[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 26};
  for (uint32_t slot = 0; slot < sizeof table / sizeof table[0]; ++slot) {
    bool expected = false;
    for (uint32_t w : written) expected = expected || w == slot;
    if (expected) {
      EXPECT_NE(table[slot], marker) << "slot " << slot;
      // A null entry would also differ from marker, so it needs a check of its own.
      EXPECT_NE(table[slot], nullptr) << "slot " << slot;
    } else {
      EXPECT_EQ(table[slot], marker) << "slot " << slot << " belongs to the host";
    }
  }
}

TEST_F(EntryTest, AllocationFailureWritesNothing) {
  QelFailAllocationAt(1);
  // An address that is only compared, never followed: it shows whether the failed call wrote to
  // its output pointer.
  JobContext *before = reinterpret_cast<JobContext *>(0x1);
  ctx = before;
  EXPECT_EQ(QelInitialize(nullptr, hostJob, table, &ctx), STATUS_FAILED);
  EXPECT_EQ(ctx, before);
  for (void *slot : table) EXPECT_EQ(slot, marker);
  EXPECT_TRUE(host().logs.empty());
  // Drops the made-up address so that nothing after the test can take it for a context.
  ctx = nullptr;
}

TEST_F(EntryTest, DeinitializeAcceptsNull) { EXPECT_EQ(QelDeinitialize(nullptr), STATUS_OK); }

}  // namespace
}  // namespace qeltest
