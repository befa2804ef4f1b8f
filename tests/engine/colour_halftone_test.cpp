// The module's colour and halftone handlers with this engine as their host: a document prepared
// at 600x600 or 1200x600 loads the matching embedded screens, and a colour bitmap converted to
// gray and halftoned through the handlers carries the ink coverage of its colours.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qelrender/host_services.h"
#include "support/module_job.h"
#include "support/screen_files.h"

namespace varneltest {
namespace {

// A gray ramp 0..255 across, 256 x 128: every level over a whole number of tile rows.
Band Ramp() {
  Band gray = Band::Gray(256, 128, 0, 0);
  for (int32_t y = 0; y < 128; ++y) {
    for (int32_t x = 0; x < 256; ++x) gray.Level(x, y) = static_cast<uint8_t>(x);
  }
  return gray;
}

// The ramp halftoned with one embedded screen loaded straight from the module's resources.
std::vector<uint8_t> RampThrough(const char *resource) {
  ScreenFormatBlock format = Gray1Format();
  const ScreenSource source = ResourceSource(ModuleLibrary(), nullptr, resource);
  void *screen = HostScreenCreate();
  EXPECT_NE(screen, nullptr);
  EXPECT_EQ(HostScreenLoad(screen, &source, &format, 1, EntryList), 0);
  Band gray = Ramp();
  Band out = Band::Bits(256, 128);
  EXPECT_EQ(HostScreenApply(screen, nullptr, &gray.bitmap, &out.bitmap), 0);
  HostScreenDestroy(screen);
  return out.rows;
}

// Driver OEM data in the list form: the same keys as an INI section.
std::vector<char> OemList(const std::vector<std::string> &entries) {
  std::vector<char> data;
  for (const std::string &entry : entries) {
    data.insert(data.end(), entry.begin(), entry.end());
    data.push_back('\0');
  }
  return data;
}

TEST(ModuleScreens, DocumentsLoadTheEmbeddedScreensOfTheirResolution) {
  struct Case {
    std::string resolution;
    std::vector<std::string> oem;
    std::string size;
  };
  const Case cases[] = {
      {"600x600", {"modelName=QL", "ditheringtext=1"}, "600x600"},
      {"1200x600", {"modelName=QL", "ditheringtext=1", "dpi.x=1200", "dpi.y=1200"}, "1200x600"},
      {"2400x600", {"modelName=QL", "ditheringtext=1", "dpi.x=2400"}, "600x600"},
  };
  std::set<std::string> seen;  // one output per resolution
  for (const Case &test : cases) {
    SCOPED_TRACE(test.resolution);
    ModuleJob job;
    ASSERT_EQ(job.StartJob(), 0);
    const std::vector<char> oem = OemList(test.oem);
    ASSERT_EQ(job.StartDoc(static_cast<uint32_t>(oem.size()), oem.data()), 0);
    struct Pick {
      int32_t flags;
      std::string screen;
    };
    // ditheringtext 1 picks the text screen; photo objects stay on the off screen; objects
    // without a type bit use the photo screen.
    std::set<std::string> distinct;  // the outputs as byte strings
    for (const Pick &pick : {Pick{0x0, "PHOTO"}, Pick{0x1, "TEXT"}, Pick{0x8, "OFF"}}) {
      SCOPED_TRACE(pick.screen);
      Band gray = Ramp();
      Band out = Band::Bits(256, 128);
      ASSERT_EQ(job.HalftoneBand(pick.flags, &gray.bitmap, &out.bitmap), 0);
      const std::string resource = pick.screen + "." + test.size + ".hft";
      EXPECT_EQ(out.rows, RampThrough(resource.c_str()));
      distinct.insert(std::string(out.rows.begin(), out.rows.end()));
    }
    EXPECT_EQ(distinct.size(), 3u) << "the three screens halftone the ramp differently";
    seen.insert(*distinct.begin());
    ASSERT_EQ(job.EndDoc(), 0);
    ASSERT_EQ(job.EndJob(), 0);
  }
  EXPECT_EQ(seen.size(), 2u) << "2400 dpi shares the 600x600 screens; 1200 has its own";
}

TEST(ModuleScreens, ConvertedColoursHalftoneToTheirInkCoverage) {
  ModuleJob job;
  ASSERT_EQ(job.StartJob(), 0);
  ASSERT_EQ(job.StartDoc(), 0);
  // Patches of 128 x 128 pixels, a whole tile of the 600 dpi photo screen each, side by side in
  // one 24-bit colour bitmap (blue, green, red bytes).
  struct Patch {
    std::string name;
    uint8_t red, green, blue;
    uint32_t flags;
    int inkLevel;  // what the conversion gives, 0 white to 255 black
  };
  const std::vector<Patch> patches = {
      {"white", 255, 255, 255, 0, 0},        {"black", 0, 0, 0, 0, 255},
      {"mid-gray", 128, 128, 128, 0, 127},   {"red", 255, 0, 0, 0, 182},
      {"green", 0, 255, 0, 0, 101},          {"blue", 0, 0, 255, 0, 229},
      {"mid-gray, darker", 128, 128, 128, 0x10, 191},
  };
  constexpr int32_t Side = 128;
  const auto width = static_cast<int32_t>(patches.size()) * Side;
  for (const Patch &patch : patches) {
    SCOPED_TRACE(patch.name);
    // The whole strip is converted with the patch's flags; only its own patch is counted.
    std::vector<uint8_t> colour(static_cast<size_t>(width) * 3 * Side);
    HostBitmap src{};
    src.format = 0x1;  // 24-bit colour
    src.width = width;
    src.height = Side;
    src.bitsPerPixel = 24;
    src.stride = static_cast<uint32_t>(width) * 3;
    src.data = colour.data();
    for (int32_t y = 0; y < Side; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const Patch &p = patches[static_cast<size_t>(x / Side)];
        uint8_t *pixel = &colour[static_cast<size_t>(y) * src.stride + static_cast<size_t>(x) * 3];
        pixel[0] = p.blue;
        pixel[1] = p.green;
        pixel[2] = p.red;
      }
    }
    Band gray = Band::Gray(width, Side, 0, 0);
    ASSERT_EQ(job.ConvertBitmap(patch.flags, &src, &gray.bitmap), 0);
    Band out = Band::Bits(width, Side);
    ASSERT_EQ(job.HalftoneBand(0x0, &gray.bitmap, &out.bitmap), 0);  // the photo screen

    const size_t index = static_cast<size_t>(&patch - patches.data());
    const int32_t left = static_cast<int32_t>(index) * Side;
    int black = 0;
    for (int32_t y = 0; y < Side; ++y) {
      for (int32_t x = left; x < left + Side; ++x) {
        EXPECT_EQ(gray.Level(x, y), patch.inkLevel);
        black += out.Black(x, y) ? 1 : 0;
      }
    }
    const double coverage = 100.0 * black / (Side * Side);
    EXPECT_NEAR(coverage, 100.0 * patch.inkLevel / 255.0, 0.5);
  }
  ASSERT_EQ(job.EndDoc(), 0);
  ASSERT_EQ(job.EndJob(), 0);
}

}  // namespace
}  // namespace varneltest
