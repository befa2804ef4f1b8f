// Halftone screens: the committed screen files and their generator, the screen loader on good
// and hostile input, and the halftoning itself (tone accuracy, seams, bad bitmaps).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "qelrender/host_services.h"
#include "support/log_capture.h"
#include "support/module_job.h"
#include "support/screen_files.h"

namespace varneltest {
namespace {

namespace fs = std::filesystem;

// Drives the host screen functions the way a module does: a screen handle is created, loaded from
// a source, applied to a band of gray and destroyed. A source is a file, a resource of the module
// library or a value-initialised block that stands for the built-in screen, and the tests compare
// screens by the dots they produce. The Layouts table ties the groups together, as the file
// checks, the tone checks and the file-against-resource check walk it. A load has to succeed
// before a screen can be applied; until then applying returns -3.
struct ScreenDeleter {
  void operator()(void *screen) const { HostScreenDestroy(screen); }
};
using ScreenPtr = std::unique_ptr<void, ScreenDeleter>;

ScreenPtr NewScreen() {
  // A function that returns a value cannot use ASSERT, so a failed creation is only recorded here
  // and the caller receives the null handle.
  ScreenPtr screen(HostScreenCreate());
  EXPECT_NE(screen, nullptr);
  return screen;
}

// Asks for one output format, 1-bit gray, with the shared entry list. The status goes back
// unchecked, because some tests need a refusal; 0 means loaded.
int32_t Load(void *screen, const ScreenSource &source) {
  ScreenFormatBlock format = Gray1Format();
  return HostScreenLoad(screen, &source, &format, 1, EntryList);
}

fs::path ScratchDir(const std::string &name) {
  // The process id keeps test processes running at the same time out of each other's directories.
  const fs::path dir = fs::temp_directory_path() / (name + "." + std::to_string(getpid()));
  // An aborted run may have left a directory of the same name. The tests delete theirs at the end,
  // but a fatal assertion returns before that and leaves it behind.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

struct ScreenFileLayout {
  const char *name;
  // The whole file: 8 bytes of signature and entry count, 12 bytes of table per entry, then 8
  // bytes of header and one byte per cell for each entry. TEXT.600x600.hft has 8 + 12 + 8 + 75 *
  // 75 = 5653 bytes; OFF.600x600.hft has 8 + 5 * 12 + 5 * (8 + 128 * 128) = 82028.
  size_t bytes;
  std::vector<std::pair<uint32_t, uint32_t>> cells;  // width x height of each entry
  // True where entry 0 holds nothing but threshold 0, which turns black at any ink level above
  // white.
  bool zeroFirstEntry;
};

// The order of the cells matters: ScreensTheEngineUses takes the last pair as the tile size to
// measure. In OFF.1200x600.hft the 60 x 30 entry comes before it and so is not the one measured.
const ScreenFileLayout Layouts[] = {
    {"OFF.1200x600.hft", 117108, {{240, 120}, {240, 120}, {240, 120}, {60, 30}, {240, 120}}, true},
    {"OFF.600x600.hft", 82028, {{128, 128}, {128, 128}, {128, 128}, {128, 128}, {128, 128}}, true},
    {"PHOTO.1200x600.hft", 18460, {{192, 96}}, false},
    {"PHOTO.600x600.hft", 16412, {{128, 128}}, false},
    {"TEXT.1200x600.hft", 8220, {{128, 64}}, false},
    {"TEXT.600x600.hft", 5653, {{75, 75}}, false},
};

TEST(ScreenFiles, HaveTheirSizesEntriesAndEveryThresholdValue) {
  for (const ScreenFileLayout &layout : Layouts) {
    SCOPED_TRACE(layout.name);
    const std::vector<uint8_t> file = ReadBytes(CommittedScreenPath(layout.name));
    EXPECT_EQ(file.size(), layout.bytes);
    const std::vector<FileEntry> entries = ReadEntries(file);
    // Fatal, because the loop below indexes the expected cells by the entry number of the file.
    ASSERT_EQ(entries.size(), layout.cells.size());
    for (size_t j = 0; j < entries.size(); ++j) {
      SCOPED_TRACE("entry " + std::to_string(j));
      EXPECT_EQ(entries[j].width, layout.cells[j].first);
      EXPECT_EQ(entries[j].height, layout.cells[j].second);
      const std::set<uint8_t> values(entries[j].cells.begin(), entries[j].cells.end());
      if (j == 0 && layout.zeroFirstEntry) {
        EXPECT_EQ(values, std::set<uint8_t>{0});
      } else {
        // 255 distinct byte values with 0 absent can only be 1 to 255. A pixel is black where ink
        // reaches the threshold, so a 0 among the cells would put dots on white paper, and a
        // missing value would make two neighbouring levels look alike.
        EXPECT_EQ(values.size(), 255u);
        EXPECT_EQ(values.count(0), 0u);
      }
    }
  }
}

// Runs the generator as a separate program into a scratch directory and compares its output with
// the committed files, so a change to either one alone shows up here.
TEST(ScreenFiles, RegenerateByteForByte) {
  const fs::path dir = ScratchDir("screens");
  const pid_t child = fork();
  if (child == 0) {
    // Returns only if the program could not be started; on success the child's image is replaced.
    execl(SCREEN_GENERATOR_PROGRAM, "screen_generator", dir.c_str(), static_cast<char *>(nullptr));
    // _exit rather than exit: the child is a copy of the test process and must not run its exit
    // handlers or flush its buffered output a second time. The status 127 then fails the assertion
    // in the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit status means something only after a normal exit, so a generator killed by a signal is
  // caught by the first half.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const ScreenFileLayout &layout : Layouts) {
    EXPECT_EQ(ReadBytes((dir / layout.name).string()), ReadBytes(CommittedScreenPath(layout.name)))
        << layout.name;
  }
  fs::remove_all(dir);
}

// ---- Tone accuracy -------------------------------------------------------------------------

struct UsedScreen {
  std::string name;
  ScreenSource source;
  uint32_t tileWidth;  // a patch of whole tiles measures the screen exactly
  uint32_t tileHeight;
};

// One entry per screen file, read from the module's resources, plus the built-in screen. The tile
// size recorded here must be that of the entry the load picks, or the coverage measured over one
// tile would be off.
std::vector<UsedScreen> ScreensTheEngineUses() {
  std::vector<UsedScreen> used;
  for (const ScreenFileLayout &layout : Layouts) {
    // The gray plane takes the last entry of a file.
    const auto [w, h] = layout.cells.back();
    used.push_back({layout.name, ResourceSource(ModuleLibrary(), "", layout.name), w, h});
  }
  // The value-initialised block names neither file nor module, and loading it gives the built-in
  // screen.
  ScreenSource builtIn{};
  used.push_back({"built-in", builtIn, 16, 16});
  return used;
}

TEST(ScreenQuality, EveryLevelHalftonesWithinHalfAPointOfItsCoverage) {
  // Checked first, since all sources but the built-in one read from this library; dlerror tells
  // why it did not open.
  ASSERT_NE(ModuleLibrary(), nullptr) << dlerror();
  for (const UsedScreen &used : ScreensTheEngineUses()) {
    SCOPED_TRACE(used.name);
    ScreenPtr screen = NewScreen();
    ASSERT_EQ(Load(screen.get(), used.source), 0);
    const auto width = static_cast<int32_t>(used.tileWidth);
    const auto height = static_cast<int32_t>(used.tileHeight);
    // Anywhere on the page: a patch of whole tiles covers every cell once.
    Band gray = Band::Gray(width, height, 3 * width + 11, 7 * height + 5);
    Band out = Band::Bits(width, height);
    // The largest error over all 256 levels, in percentage points, so one bad level cannot hide in
    // an average.
    double worst = 0;
    for (int level = 0; level <= 255; ++level) {
      std::fill(gray.rows.begin(), gray.rows.end(), static_cast<uint8_t>(level));
      ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &gray.bitmap, &out.bitmap), 0);
      const double coverage = 100.0 * static_cast<double>(out.CountBlack()) / (width * height);
      // Level 128, for example, should blacken 100 * 128 / 255 = 50.2 percent of the patch.
      const double target = 100.0 * level / 255.0;
      worst = std::max(worst, std::fabs(coverage - target));
      // Both ends are checked exactly, because the tolerance is too coarse for them: one stray dot
      // in the 16 x 16 built-in tile is 100 / 256 = 0.39 points and would pass.
      if (level == 0) {
        EXPECT_EQ(out.CountBlack(), 0u);
      }
      if (level == 255) {
        EXPECT_EQ(out.CountBlack(), static_cast<uint64_t>(width * height));
      }
    }
    EXPECT_LT(worst, 0.5);
    // Puts the measured error into the test report, where a screen drifting towards the limit can
    // be seen before it fails.
    RecordProperty("worstErrorPoints " + used.name, std::to_string(worst));
  }
}

// A page halftoned in bands of odd heights, each placed by its top (and a narrower band placed
// by its left), equals the page halftoned in one piece: the tiles join without seams.
TEST(ScreenQuality, BandsJoinWithoutSeams) {
  ASSERT_NE(ModuleLibrary(), nullptr);
  for (const UsedScreen &used : ScreensTheEngineUses()) {
    SCOPED_TRACE(used.name);
    ScreenPtr screen = NewScreen();
    ASSERT_EQ(Load(screen.get(), used.source), 0);
    // 301 is 37 * 8 + 5, so a full-width row ends inside a byte; 257 rows in bands of 37 leave a
    // last band of 35.
    constexpr int32_t Width = 301;
    constexpr int32_t Height = 257;
    // Computed from page coordinates, so a band can reproduce its part of the page by adding its
    // own left and top.
    auto level = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y * 5) % 256); };
    Band whole = Band::Gray(Width, Height, 0, 0);
    for (int32_t y = 0; y < Height; ++y) {
      for (int32_t x = 0; x < Width; ++x) whole.Level(x, y) = level(x, y);
    }
    Band wholeOut = Band::Bits(Width, Height);
    ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &whole.bitmap, &wholeOut.bitmap), 0);
    for (int32_t top = 0; top < Height; top += 37) {
      // Tops 37, 111 and 185 are odd and start at 13, which is no byte boundary; the others start
      // at 0.
      const int32_t left = top % 2 == 0 ? 0 : 13;  // every other band starts further right
      const int32_t rows = std::min(37, Height - top);
      Band band = Band::Gray(Width - left, rows, left, top);
      for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < Width - left; ++x) band.Level(x, y) = level(x + left, y + top);
      }
      Band out = Band::Bits(Width - left, rows);
      // The whole page went through HostScreenApply and the bands go through the tagged call, so
      // the comparison also holds the two entry points to the same dots.
      ASSERT_EQ(HostScreenApplyTagged(screen.get(), nullptr, &band.bitmap, &out.bitmap), 0);
      for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < Width - left; ++x) {
          ASSERT_EQ(out.Black(x, y), wholeOut.Black(x + left, y + top)) << x << "," << y + top;
        }
        // Bits past the last pixel are clear.
        const int32_t bandWidth = Width - left;
        // Counting from the last pixel, not from the width, keeps the index inside the row when
        // the width is a multiple of 8: 288 pixels give byte 35, not 36.
        const uint8_t last = out.rows[y * out.bitmap.stride + (bandWidth - 1) / 8];
        // For 301 pixels the last one is bit 4 of its byte, so the mask is 0xff >> 5 = 0x07, the
        // three pad bits. For 288 the shift is 8, the mask is 0 and nothing is left to check.
        EXPECT_EQ(last & (0xff >> (((bandWidth - 1) % 8) + 1)), 0);
      }
    }
  }
}

TEST(ScreenQuality, InkZeroRunsStayWhiteAndKeepTheTileInStep) {
  // Runs of ink 0 inside a dark ramp: whole bytes, runs crossing byte edges, the short last
  // byte of a row and a whole row. Ink 0 gives white; every other pixel halftones as it does
  // with no run before it, so a run that skips the tile leaves it in step (tiles whose width
  // is no multiple of 8, and bands starting left of the page).
  ASSERT_NE(ModuleLibrary(), nullptr);
  constexpr int32_t Width = 301;
  constexpr int32_t Height = 9;
  // Stays within 128 to 255, so ink 0 comes only from the runs laid over it.
  auto level = [](int32_t x, int32_t y) { return static_cast<uint8_t>(128 + (x * 7 + y * 3) % 128); };
  // The terms in turn: a whole row, exactly one output byte, a run whose edges move with the row
  // to meet byte boundaries at differing offsets, a run of 41 pixels, and one that reaches the
  // row's end and covers its 5-pixel last byte.
  auto inkZero = [](int32_t x, int32_t y) {
    return y == 4 || (x >= 8 && x < 16) || (x >= 3 + y && x < 29 + 2 * y) || (x >= 100 && x < 141) ||
           x >= 290;
  };
  for (const UsedScreen &used : ScreensTheEngineUses()) {
    ScreenPtr screen = NewScreen();
    ASSERT_EQ(Load(screen.get(), used.source), 0);
    // -13 puts the band's first pixels left of the page origin, where the tile column has to wrap
    // from a negative position.
    for (const int32_t left : {0, 5, -13}) {
      SCOPED_TRACE(std::string(used.name) + ", left " + std::to_string(left));
      Band plain = Band::Gray(Width, Height, left, 2);
      Band runs = Band::Gray(Width, Height, left, 2);
      for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
          plain.Level(x, y) = level(x, y);
          runs.Level(x, y) = inkZero(x, y) ? 0 : level(x, y);
        }
      }
      Band plainOut = Band::Bits(Width, Height);
      Band runsOut = Band::Bits(Width, Height);
      ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &plain.bitmap, &plainOut.bitmap), 0);
      ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &runs.bitmap, &runsOut.bitmap), 0);
      for (int32_t y = 0; y < Height; ++y) {
        for (int32_t x = 0; x < Width; ++x) {
          // The plain band serves as the reference: a tile that slipped during a run would show in
          // the pixels after it.
          ASSERT_EQ(runsOut.Black(x, y), !inkZero(x, y) && plainOut.Black(x, y)) << x << "," << y;
        }
      }
    }
  }
}

// ---- Loading ---------------------------------------------------------------------------------

// Halftones a horizontal ramp with the screen, as a fingerprint of which tile it holds.
std::vector<uint8_t> Fingerprint(void *screen) {
  // 256 pixels wide so that each row holds each ink level once, and 64 rows so that different rows
  // of the tile take part.
  Band gray = Band::Gray(256, 64, 0, 0);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 256; ++x) gray.Level(x, y) = static_cast<uint8_t>(x);
  }
  Band out = Band::Bits(256, 64);
  EXPECT_EQ(HostScreenApply(screen, nullptr, &gray.bitmap, &out.bitmap), 0);
  return out.rows;
}

// Starts from a fresh handle, so a screen left by an earlier load can never pass for this source.
std::vector<uint8_t> FingerprintOf(const ScreenSource &source) {
  ScreenPtr screen = NewScreen();
  EXPECT_EQ(Load(screen.get(), source), 0);
  return Fingerprint(screen.get());
}

TEST(ScreenLoad, FileAndEmbeddedResourceGiveTheSameScreen) {
  for (const ScreenFileLayout &layout : Layouts) {
    SCOPED_TRACE(layout.name);
    const std::string path = CommittedScreenPath(layout.name);
    // The null directory leaves the module's embedded copy as the place to read from, which makes
    // this a comparison of two separate copies.
    EXPECT_EQ(FingerprintOf(FileSource(path.c_str())),
              FingerprintOf(ResourceSource(ModuleLibrary(), nullptr, layout.name)));
  }
}

TEST(ScreenLoad, AFileInTheResourceDirectoryComesFirst) {
  LogCapture log;
  const fs::path dir = ScratchDir("rscdir");
  // PHOTO.600x600.hft in the directory holds the text screen; OFF.600x600.hft there is broken.
  fs::copy_file(CommittedScreenPath("TEXT.600x600.hft"), dir / "PHOTO.600x600.hft");
  // The signature is right but the file ends inside the 4-byte entry count.
  WriteBytes((dir / "OFF.600x600.hft").string(), {'V', 'H', 'T', 'S', 1});
  const std::string text = CommittedScreenPath("TEXT.600x600.hft");
  // The directory's file carries the photo screen's name and the text screen's cells, so a match
  // with the text screen proves that the directory won over the module.
  EXPECT_EQ(FingerprintOf(ResourceSource(ModuleLibrary(), dir.c_str(), "PHOTO.600x600.hft")),
            FingerprintOf(FileSource(text.c_str())));
  // Has to come before the broken file is read, so that the problem expected further down can only
  // stem from that file.
  EXPECT_FALSE(log.HasProblem());
  // A broken file there gives way to the embedded screen, with a warning.
  EXPECT_EQ(FingerprintOf(ResourceSource(ModuleLibrary(), dir.c_str(), "OFF.600x600.hft")),
            FingerprintOf(ResourceSource(ModuleLibrary(), nullptr, "OFF.600x600.hft")));
  EXPECT_TRUE(log.HasProblem());
  // A name that is not in the directory comes from the module.
  EXPECT_EQ(FingerprintOf(ResourceSource(ModuleLibrary(), dir.c_str(), "TEXT.1200x600.hft")),
            FingerprintOf(ResourceSource(ModuleLibrary(), nullptr, "TEXT.1200x600.hft")));
  fs::remove_all(dir);
}

TEST(ScreenLoad, TheEntryListPicksTheEntry) {
  const std::string off = CommittedScreenPath("OFF.600x600.hft");
  const ScreenSource source = FileSource(off.c_str());
  ScreenFormatBlock format = Gray1Format();
  ScreenPtr screen = NewScreen();
  // Only (0, 1) listed: the all-zero entry 0, which blackens every level but 0.
  const uint32_t onlyFirst[10] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  ASSERT_EQ(HostScreenLoad(screen.get(), &source, &format, 1, onlyFirst), 0);
  Band gray = Band::Gray(128, 128, 0, 0);
  Band out = Band::Bits(128, 128);
  // Level 1 is the lightest ink above white. An entry with thresholds 1 to 255 would blacken only
  // its cells of value 1, while the all-zero entry fills the patch.
  std::fill(gray.rows.begin(), gray.rows.end(), uint8_t{1});
  ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &gray.bitmap, &out.bitmap), 0);
  EXPECT_EQ(out.CountBlack(), 128u * 128u);
  // No entry listed: nothing to load.
  const uint32_t none[10] = {9, 1, 9, 1, 9, 1, 9, 1, 9, 1};
  LogCapture log;
  // The file has entries 0 to 4, so index 9 matches none. The same handle held a good screen until
  // now, and the -3 that follows shows that the failed load dropped it.
  EXPECT_NE(HostScreenLoad(screen.get(), &source, &format, 1, none), 0);
  EXPECT_EQ(HostScreenApply(screen.get(), nullptr, &gray.bitmap, &out.bitmap), -3);
  EXPECT_TRUE(log.HasProblem());
}

// The module's own LoadScreens at a start of document, with this engine as its host: the three
// screens come from its embedded resources, and halftoning requests reach them.
TEST(ScreenLoad, StartDocLoadsTheModulesEmbeddedScreens) {
  ModuleJob job;
  ASSERT_EQ(job.StartJob(), 0);
  ASSERT_EQ(job.StartDoc(), 0);
  // Must stay the same 256 x 64 ramp that Fingerprint uses, since the output rows are compared
  // with its result.
  Band gray = Band::Gray(256, 64, 0, 0);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 256; ++x) gray.Level(x, y) = static_cast<uint8_t>(x);
  }
  struct Case {
    int32_t flags;
    const char *screen;  // with the default settings at 600 dpi
  };
  // Two different flags, 0x1 and 0x8, lead to the same screen; no flag leads to the photo screen.
  for (const Case &c : {Case{0x0, "PHOTO.600x600.hft"}, Case{0x1, "OFF.600x600.hft"},
                        Case{0x8, "OFF.600x600.hft"}}) {
    SCOPED_TRACE(c.flags);
    Band out = Band::Bits(256, 64);
    ASSERT_EQ(job.HalftoneBand(c.flags, &gray.bitmap, &out.bitmap), 0);
    EXPECT_EQ(out.rows, FingerprintOf(ResourceSource(ModuleLibrary(), nullptr, c.screen)));
  }
  ASSERT_EQ(job.EndDoc(), 0);
  Band out = Band::Bits(256, 64);
  // The screens last as long as the document: after EndDoc the job is still open, but a request
  // finds no loaded screen.
  EXPECT_EQ(job.HalftoneBand(0, &gray.bitmap, &out.bitmap), -3);
  ASSERT_EQ(job.EndJob(), 0);
}

// A valid one-entry file of w x h cells, for corrupting.
std::vector<uint8_t> SmallFile(uint16_t w, uint16_t h) {
  // Signature, entry count 1, then the start of the single table entry: index 0, kind 1 and offset
  // 20, the numbers little-endian. Offset 20 is where the table ends, 8 + 12. The corruptions in
  // HostileFilesAreRefused address these bytes by position, so the layout cannot change alone.
  std::vector<uint8_t> file = {'V', 'H', 'T', 'S', 1, 0, 0, 0, 0, 0, 1, 0, 20, 0, 0, 0};
  // The entry's size counts its own 8-byte header: 4 x 3 cells give 20, and the whole file is 40
  // bytes long.
  const uint32_t size = w * h + 8u;
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  for (uint16_t word : {w, h, uint16_t{1}, uint16_t{1}}) {
    file.push_back(static_cast<uint8_t>(word));
    file.push_back(static_cast<uint8_t>(word >> 8));
  }
  // Thresholds cycle through 1 to 255 and skip 0, as in a real screen.
  for (uint32_t i = 0; i < uint32_t{w} * h; ++i) file.push_back(static_cast<uint8_t>(i % 255 + 1));
  return file;
}

TEST(ScreenLoad, HostileFilesAreRefused) {
  LogCapture log;
  const fs::path dir = ScratchDir("hostile");
  const std::string path = (dir / "screen.hft").string();
  const ScreenSource source = FileSource(path.c_str());
  ScreenPtr screen = NewScreen();
  WriteBytes(path, SmallFile(4, 3));
  // The undamaged file has to load, or the refusals below would prove nothing about the
  // corruptions. It also leaves a screen in the handle for the first bad file to displace.
  ASSERT_EQ(Load(screen.get(), source), 0);

  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> corrupt;
  };
  // Each case breaks one rule of the 4 x 3 file. Two entries need a table of 8 + 24 = 32 bytes,
  // past offset 20. The huge count is 0x80000001: times 12 it wraps to 12 in 32 bits and would
  // look like the valid table. Width 5 asks for 5 * 3 + 8 = 23 bytes where the size says 20.
  const Case cases[] = {
      {"signature", [](auto &f) { f[0] = 'X'; }},
      {"no entries", [](auto &f) { f[4] = 0; }},
      {"entry count past the table", [](auto &f) { f[4] = 2; }},
      {"huge entry count", [](auto &f) { f[7] = 0x80; }},
      {"wrong index", [](auto &f) { f[8] = 1; }},
      {"kind not 1", [](auto &f) { f[10] = 2; }},
      {"offset past the end", [](auto &f) { f[15] = 0x7f; }},
      {"offset inside the table", [](auto &f) { f[12] = 8; }},
      {"size past the end", [](auto &f) { f[16] = 0xff; f[17] = 0xff; }},
      {"size below the header", [](auto &f) { f[16] = 4; }},
      {"cells do not match the size", [](auto &f) { f[20] = 5; }},
      {"zero width", [](auto &f) { f[20] = 0; f[22] = 0; }},
      {"header word not 1", [](auto &f) { f[24] = 2; }},
      {"bytes after the last entry", [](auto &f) { f.push_back(0); }},
      {"empty file", [](auto &f) { f.clear(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so corruptions do not pile up.
    std::vector<uint8_t> file = SmallFile(4, 3);
    c.corrupt(file);
    WriteBytes(path, file);
    EXPECT_NE(Load(screen.get(), source), 0);
    // A failed load leaves the screen unloaded, not half loaded.
    Band gray = Band::Gray(8, 1, 0, 0);
    Band out = Band::Bits(8, 1);
    EXPECT_EQ(HostScreenApply(screen.get(), nullptr, &gray.bitmap, &out.bitmap), -3);
  }
  // Random damage to a good file: whatever loads must then halftone without fault.
  std::mt19937 random(11);
  // The generator has a fixed seed, so a failing round comes back on the next run.
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> file = SmallFile(4, 3);
    // One to three bytes are overwritten. A write may repeat the old value or change only a
    // threshold, so some files stay valid and a successful load is no error here.
    for (int flips = 1 + round % 3; flips > 0; --flips) {
      file[random() % file.size()] = static_cast<uint8_t>(random());
    }
    WriteBytes(path, file);
    if (Load(screen.get(), source) == 0) {
      // 9 x 5 is larger than the 4 x 3 tile in both directions, so a loaded tile has to repeat.
      Band gray = Band::Gray(9, 5, 0, 0);
      Band out = Band::Bits(9, 5);
      ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &gray.bitmap, &out.bitmap), 0);
    }
  }
  // Every truncation of a real file.
  const std::vector<uint8_t> real = ReadBytes(CommittedScreenPath("TEXT.600x600.hft"));
  // Lengths 0 to 63 are tried one by one, as they cover the 28 bytes of headers and table and the
  // first cells; after that steps of 97 sample the cell data.
  for (size_t length = 0; length < real.size(); length += length < 64 ? 1 : 97) {
    WriteBytes(path, {real.begin(), real.begin() + static_cast<std::ptrdiff_t>(length)});
    ASSERT_NE(Load(screen.get(), source), 0) << length;
  }
  EXPECT_TRUE(log.HasProblem());
  fs::remove_all(dir);
}

TEST(ScreenLoad, BadSourcesAreRefused) {
  LogCapture log;
  ScreenPtr screen = NewScreen();
  ScreenFormatBlock format = Gray1Format();
  const ScreenSource builtIn{};
  EXPECT_NE(HostScreenLoad(nullptr, &builtIn, &format, 1, EntryList), 0);
  EXPECT_NE(HostScreenLoad(screen.get(), nullptr, &format, 1, EntryList), 0);
  // Another output format than 1-bit gray cannot be served.
  ScreenFormatBlock gray8 = Gray1Format();
  // Only the first format word differs from the accepted block, so the refusal comes from that
  // word.
  gray8.words[0] = 0x1000;
  EXPECT_NE(HostScreenLoad(screen.get(), &builtIn, &gray8, 1, EntryList), 0);

  struct Case {
    const char *name;
    ScreenSource source;
  };
  ScreenSource unknownKind{};
  unknownKind.kind = 3;
  const Case cases[] = {
      {"unknown kind", unknownKind},
      {"file without a name", FileSource(nullptr)},
      {"missing file", FileSource("/nonexistent/screen.hft")},
      {"directory as file", FileSource("/")},
      {"resource without a module", ResourceSource(nullptr, nullptr, "OFF.600x600.hft")},
      {"unknown resource", ResourceSource(ModuleLibrary(), nullptr, "OFF.300x300.hft")},
      {"resource without a name", ResourceSource(ModuleLibrary(), nullptr, nullptr)},
      {"resource name with a path", ResourceSource(ModuleLibrary(), "/tmp", "../OFF.600x600.hft")},
      {"resource name of a directory", ResourceSource(ModuleLibrary(), "/tmp", "..")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(HostScreenLoad(screen.get(), &c.source, &format, 1, EntryList), 0);
  }
  EXPECT_TRUE(log.HasProblem());
  // Called directly because unique_ptr skips its deleter for a null pointer, so ScreenPtr never
  // makes this call.
  HostScreenDestroy(nullptr);
}

// ---- Halftoning bad bitmaps --------------------------------------------------------------------

TEST(ScreenApply, BadBitmapsAreRefused) {
  LogCapture log;
  ScreenPtr screen = NewScreen();
  ScreenPtr unloaded = NewScreen();
  const ScreenSource builtIn{};
  ASSERT_EQ(Load(screen.get(), builtIn), 0);
  Band gray = Band::Gray(40, 4, 0, 0);
  Band out = Band::Bits(40, 4);

  // A missing or unloaded screen gives -3, a missing bitmap -4; the cases below add -10 for a
  // pixel format that cannot be served.
  EXPECT_EQ(HostScreenApply(nullptr, nullptr, &gray.bitmap, &out.bitmap), -3);
  EXPECT_EQ(HostScreenApplyTagged(nullptr, nullptr, &gray.bitmap, &out.bitmap), -3);
  EXPECT_EQ(HostScreenApply(unloaded.get(), nullptr, &gray.bitmap, &out.bitmap), -3);
  EXPECT_EQ(HostScreenApply(screen.get(), nullptr, nullptr, &out.bitmap), -4);
  EXPECT_EQ(HostScreenApply(screen.get(), nullptr, &gray.bitmap, nullptr), -4);

  struct Case {
    const char *name;
    std::function<void(HostBitmap &gray, HostBitmap &out)> spoil;
    int32_t expected;
  };
  // Negative sizes are set on both bitmaps, so they are not refused merely for being different.
  // The strides are one byte short: 40 gray pixels need 40 bytes and 40 dots need 5.
  const Case cases[] = {
      {"output not 1-bit gray", [](auto &, auto &o) { o.format = 0x1000; }, -10},
      {"source not 8 bits", [](auto &g, auto &) { g.bitsPerPixel = 1; }, -10},
      {"widths differ", [](auto &, auto &o) { o.dataWidth = 39; }, -4},
      {"heights differ", [](auto &, auto &o) { o.dataRows = 5; }, -4},
      {"negative width", [](auto &g, auto &o) { g.dataWidth = o.dataWidth = -40; }, -4},
      {"negative height", [](auto &g, auto &o) { g.dataRows = o.dataRows = -1; }, -4},
      {"source stride below a row", [](auto &g, auto &) { g.stride = 39; }, -4},
      {"output stride below a row", [](auto &, auto &o) { o.stride = 4; }, -4},
      {"output without rows", [](auto &, auto &o) { o.data = nullptr; }, -4},
      {"output marked empty", [](auto &, auto &o) { o.hasData = 0; }, -4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Copies of the blocks are spoilt, so each case starts from the good pair and gray and out
    // stay usable after the loop.
    HostBitmap g = gray.bitmap;
    HostBitmap o = out.bitmap;
    c.spoil(g, o);
    EXPECT_EQ(HostScreenApply(screen.get(), nullptr, &g, &o), c.expected);
  }
  EXPECT_TRUE(log.HasProblem());

  // A source without rows is white.
  HostBitmap empty = gray.bitmap;
  empty.hasData = 0;
  empty.data = nullptr;
  // Missing rows are accepted only on the source side; the same two fields cleared on the output
  // were refused above with -4.
  ASSERT_EQ(HostScreenApply(screen.get(), nullptr, &empty, &out.bitmap), 0);
  EXPECT_EQ(out.CountBlack(), 0u);
}

}  // namespace
}  // namespace varneltest
