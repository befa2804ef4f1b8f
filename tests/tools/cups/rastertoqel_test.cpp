// The filter as the print server runs it: arguments, options, a raster file, its messages,
// exit status and job stream.
#include "raster_stream_file.h"
#include "stream_inspector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <sys/wait.h>

namespace qelcups {
namespace {

using qelraster::OnSmallestSheet;
using qelraster::RasterFile;
using qelraster::RasterFilePage;
using qelraster::SmallHeader;

struct FilterRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A work directory of the running test's own, since ctest runs the tests side by side.
std::string WorkDir() {
  const std::string dir = std::string(QEL_TEST_WORK_DIR) + "/" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::system(("mkdir -p " + dir).c_str());
  return dir;
}

// Runs the filter (the build tree's, or another) through the shell with the given arguments
// (already quoted) and input.
FilterRun Filter(const std::string &arguments, const std::string &input = "/dev/null",
                 const std::string &filter = QEL_FILTER_PATH) {
  const std::string dir = WorkDir();
  const std::string command = "PPD=" QEL_PPD_PATH " " + filter + " " + arguments + " <" +
                              input + " >" + dir + "/out 2>" + dir + "/err";
  FilterRun run;
  int raw = std::system(command.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = Slurp(dir + "/out");
  run.err = Slurp(dir + "/err");
  return run;
}

// The pages as a raster file in the work directory.
std::string WriteRaster(const std::vector<RasterFilePage> &pages,
                        const std::string &name = "pages") {
  RasterFile file(pages);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(file.fd(), buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  const std::string path = WorkDir() + "/" + name + ".ras";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::vector<RasterFilePage> TwoPages() {
  std::vector<RasterFilePage> pages;
  for (uint8_t level : {uint8_t{0x00}, uint8_t{0x80}}) {
    RasterFilePage page{OnSmallestSheet(SmallHeader(CUPS_CSPACE_W, 1)), {}};
    for (int r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, level));
    pages.push_back(page);
  }
  return pages;
}

TEST(Rastertoqel, PrintsARasterFileOrStandardInput) {
  const std::string raster = WriteRaster(TwoPages());
  for (bool fromFile : {true, false}) {
    FilterRun run = fromFile ? Filter("1 user 'a title' 1 'TonerSave=False' " + raster)
                       : Filter("1 user 'a title' 1 ''", raster);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("PAGE: 1 1\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("PAGE: 2 1\n"), std::string::npos) << run.err;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(run.out.data()),
                                   run.out.size());
    qelstream::StreamReport report = qelstream::InspectStream(bytes);
    ASSERT_EQ(report.Pages().size(), 2u);
    EXPECT_EQ(report.jobs[0].documents[0].fileName, "a title");
    EXPECT_GT(report.Pages()[0]->dotCount, 0);
  }
}

TEST(Rastertoqel, ManualDuplexPrintsBlankPagesAsEmptySidesDespiteSkipping) {
  // Ink, a blank page, ink: white is 0xff in the white colour space.
  std::vector<RasterFilePage> pages;
  for (uint8_t level : {uint8_t{0x00}, uint8_t{0xff}, uint8_t{0x00}}) {
    RasterFilePage page{OnSmallestSheet(SmallHeader(CUPS_CSPACE_W, 1)), {}};
    for (int r = 0; r < 3; ++r) page.rows.push_back(std::vector<uint8_t>(4, level));
    pages.push_back(page);
  }
  const std::string raster = WriteRaster(pages);
  struct Case {
    const char *options;
    size_t sides;
    int suppressed;  // the page reported as suppressed, from 1; 0 none
    bool warned;
  };
  const Case cases[] = {
      {"SkipBlankPages=True", 3, 2, false},
      // Fronts 1 and 3, the flip, the blank back of sheet 2, then page 2 as the back of sheet 1.
      {"SkipBlankPages=True ManualDuplex=True", 4, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    FilterRun run = Filter(std::string("1 user title 1 '") + c.options + "' " + raster);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("WARNING: manual duplex prints blank pages as empty sides") !=
                  std::string::npos, c.warned) << run.err;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(run.out.data()),
                                   run.out.size());
    const qelstream::StreamReport report = qelstream::InspectStream(bytes);
    ASSERT_EQ(report.Pages().size(), c.sides);
    for (size_t i = 0; i < c.sides; ++i) {
      EXPECT_EQ(report.Pages()[i]->suppressed, static_cast<int>(i + 1) == c.suppressed) << i;
    }
  }
}

// The job's user, the filter's second argument, is the stream's USERNAME, made safe as every
// PJL value is.
TEST(Rastertoqel, TheJobsUserIsTheStreamsUserName) {
  const std::string raster = WriteRaster(TwoPages());
  const std::pair<std::string, std::string> cases[] = {
      {"alice", "alice"},
      {"'bob\r\n@PJL'", "bob__@PJL"},
  };
  for (const auto &[argument, expected] : cases) {
    FilterRun run = Filter("1 " + argument + " title 1 '' " + raster);
    ASSERT_EQ(run.status, 0) << run.err;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(run.out.data()),
                                   run.out.size());
    qelstream::StreamReport report = qelstream::InspectStream(bytes);
    ASSERT_FALSE(report.jobs.empty()) << argument;
    ASSERT_FALSE(report.jobs[0].documents.empty()) << argument;
    EXPECT_EQ(report.jobs[0].documents[0].userName, expected) << argument;
  }
}

TEST(Rastertoqel, FailuresGiveAnErrorLineStatusOneAndNoJobStream) {
  struct Case {
    const char *name;
    std::string arguments;
    std::string message;
  };
  const std::string raster = WriteRaster(TwoPages());
  // Pages on sheets the printer cannot feed, and one that claims a sheet of 100000 points.
  const auto onSheet = [](float width, float length, const std::string &name) {
    std::vector<RasterFilePage> pages = TwoPages();
    for (RasterFilePage &page : pages) {
      page.header.cupsPageSize[0] = width;
      page.header.cupsPageSize[1] = length;
    }
    return WriteRaster(pages, name);
  };
  // Copies past the printer's count, in the first page's header or for the job (a later page's
  // ends the job at that page: ALaterPageThePrinterCannotTakeEndsTheJobThere).
  std::vector<RasterFilePage> manyCopies = TwoPages();
  manyCopies[0].header.NumCopies = 4294967295u;
  const std::string tooManyCopies = WriteRaster(manyCopies, "copies");
  const std::string tenByTwelve = onSheet(720, 864, "10x12"),
                    fourteenSquare = onSheet(1008, 1008, "14x14"),
                    huge = onSheet(100000, 100000, "huge");
  const Case cases[] = {
      {"10 x 12 in", "1 user title 1 '' " + tenByTwelve,
       "ERROR: title: page 1: 10.00 x 12.00 in is wider than the printer feeds"},
      {"14 x 14 in", "1 user title 1 '' " + fourteenSquare,
       "ERROR: title: page 1: 14.00 x 14.00 in is wider than the printer feeds"},
      {"100000 points square", "1 user title 1 '' " + huge,
       "ERROR: page 1: a page of 100000 x 100000 points is larger than any sheet"},
      {"a page of 2^32-1 copies", "1 user title 1 '' " + tooManyCopies,
       "ERROR: page 1: 4294967295 copies; the printer makes 1 to 999"},
      {"a job of 1000 copies", "1 user title 1000 '' " + raster,
       "ERROR: 1000 copies; the printer makes 1 to 999"},
      {"too few arguments", "1 user title 1", "Usage: rastertoqel"},
      {"a bad choice", "1 user title 1 'Brightness=7' " + raster,
       "ERROR: Brightness: \"7\" is not a choice"},
      {"a bad media type for the PPD", "1 user title 1 'MediaType=Cardboard' " + raster,
       "ERROR: MediaType: \"Cardboard\""},
      {"no raster", "1 user title 1 ''", "ERROR: the input is no raster stream"},
      {"a missing file", "1 user title 1 '' /nonexistent.ras", "ERROR: /nonexistent.ras"},
  };
  for (const Case &c : cases) {
    FilterRun run = Filter(c.arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    EXPECT_TRUE(run.out.empty()) << c.name;
  }
}

// The raster stream of the pages, as bytes.
std::string RasterBytes(const std::vector<RasterFilePage> &pages) {
  return Slurp(WriteRaster(pages, "bytes"));
}

qelstream::StreamReport Report(const std::string &stream) {
  return qelstream::ReadStream(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(stream.data()), stream.size()));
}

// Pages print as they arrive: the first page's stream is out while the server still holds the
// pipe open before the last page's raster.
TEST(Rastertoqel, PrintsThePagesBeforeTheRasterEnds) {
  std::vector<RasterFilePage> pages = TwoPages();
  // A first page of noise: its image is more than the module holds back of a stream (a short
  // line is staged until 2 KiB of them are), so the page is out before the job ends.
  RasterFilePage &noise = pages[0];
  noise.header.cupsWidth = noise.header.cupsBytesPerLine = noise.header.cupsHeight = 600;
  noise.rows.assign(600, std::vector<uint8_t>(600));
  uint32_t random = 1;
  for (std::vector<uint8_t> &row : noise.rows) {
    for (uint8_t &level : row) level = uint8_t((random = random * 1103515245u + 12345u) >> 24);
  }
  // Rows as they are: the stream of the first page is the start of the stream of both.
  const std::string first = RasterBytes({pages[0]}), both = RasterBytes(pages);
  ASSERT_EQ(both.compare(0, first.size(), first), 0);
  const std::string dir = WorkDir();
  // The files of a run before would show its lines before this filter has begun.
  std::remove((dir + "/out").c_str());
  std::remove((dir + "/err").c_str());
  std::FILE *pipe = popen(("PPD=" QEL_PPD_PATH " " QEL_FILTER_PATH " 1 user title 1 '' >" + dir +
                           "/out 2>" + dir + "/err")
                              .c_str(),
                          "w");
  ASSERT_NE(pipe, nullptr);
  ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), pipe), first.size());
  std::fflush(pipe);
  // Waits for the first page's line, not for a time: a filter that waits for the whole raster
  // never writes it, and the test fails at its bound.
  bool printed = false;
  for (int i = 0; i < 3000 && !printed; ++i) {
    printed = Slurp(dir + "/err").find("PAGE: 1 1\n") != std::string::npos;
    if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(printed) << Slurp(dir + "/err");
  const qelstream::StreamReport early = Report(Slurp(dir + "/out"));
  EXPECT_EQ(early.Pages().size(), 1u);
  ASSERT_EQ(std::fwrite(both.data() + first.size(), 1, both.size() - first.size(), pipe),
            both.size() - first.size());
  const int raw = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(dir + "/err");
  const qelstream::StreamReport whole = Report(Slurp(dir + "/out"));
  EXPECT_FALSE(whole.faulty) << whole.fault;
  EXPECT_EQ(whole.Pages().size(), 2u);
}

// A later page the printer cannot take ends the job there, after the pages before it, with the
// reason; under manual duplex the whole raster is read first, so the job is refused whole.
TEST(Rastertoqel, ALaterPageThePrinterCannotTakeEndsTheJobThere) {
  const auto secondOn = [](float width, float length, const std::string &name) {
    std::vector<RasterFilePage> pages = TwoPages();
    pages.push_back(pages[1]);
    pages[1].header.cupsPageSize[0] = width;
    pages[1].header.cupsPageSize[1] = length;
    return WriteRaster(pages, name);
  };
  const std::string square = secondOn(1008, 1008, "14x14"), huge = secondOn(1e5, 1e5, "huge");
  struct Case {
    std::string arguments;
    std::string message;
    size_t pages;  // in the stream, which ends whole
  };
  const Case cases[] = {
      {"1 user title 1 '' " + square,
       "ERROR: title: page 2: 14.00 x 14.00 in is wider than the printer feeds", 1},
      {"1 user title 1 '' " + huge, "ERROR: page 2: a page of 100000 x 100000 points", 1},
      {"1 user title 1 'ManualDuplex=True' " + square,
       "ERROR: title: page 2: 14.00 x 14.00 in is wider than the printer feeds", 0},
      {"1 user title 1 'ManualDuplex=True' " + huge,
       "ERROR: page 2: a page of 100000 x 100000 points", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    const FilterRun run = Filter(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("PAGE: 2"), std::string::npos) << run.err;
    if (c.pages == 0) {
      EXPECT_TRUE(run.out.empty());
      continue;
    }
    const qelstream::StreamReport report = Report(run.out);
    EXPECT_FALSE(report.faulty) << report.fault;
    EXPECT_EQ(report.Pages().size(), c.pages);
  }
}

// The driver as cmake --install lays it out: the installed filter prints with the installed
// module and engine, and without its module it fails naming the installed one, rather than
// taking the build tree's.
TEST(Rastertoqel, TheInstalledFilterUsesTheInstalledModuleOnly) {
  const std::string prefix = WorkDir() + "/install";
  ASSERT_EQ(std::system(("rm -rf '" + prefix + "' && '" QEL_CMAKE_COMMAND "' --install '" +
                         QEL_BUILD_DIR "' --prefix '" + prefix + "' --component cups >/dev/null")
                            .c_str()),
            0);
  const std::string filter = prefix + "/" QEL_CUPS_FILTER_DIR "/rastertoqel";
  const std::string module = prefix + "/" QEL_LIBRARY_DIR "/libqelrender.so";
  const std::string raster = WriteRaster(TwoPages());

  FilterRun run = Filter("1 user title 1 ''", raster, filter);
  EXPECT_EQ(run.status, 0) << run.err;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(run.out.data()),
                                 run.out.size());
  const qelstream::StreamReport report = qelstream::InspectStream(bytes);
  EXPECT_EQ(report.Pages().size(), 2u);

  ASSERT_EQ(std::rename(module.c_str(), (module + ".away").c_str()), 0);
  run = Filter("1 user title 1 ''", raster, filter);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("ERROR: " + module + ": cannot load the render module"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(run.out.empty());
}

}  // namespace
}  // namespace qelcups
