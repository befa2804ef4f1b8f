// qelprint end to end: the real program prints real documents through the real module and
// engine, and the job streams are checked by the inspector, which decodes every page image.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "bilevel_image.h"
#include "help_source.h"
#include "help_text.h"
#include "setting_table.h"
#include "host_error.h"
#include "stream_inspector.h"

namespace {

namespace fs = std::filesystem;
using qelstream::PageReport;
using qelstream::StreamReport;

struct RunResult {
  int status;
  std::string err;
  std::string out;
};

class QelprintTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(QEL_TEST_WORK_DIR) /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  // Runs qelprint with the arguments (shell words) in the test's folder.
  // Standard output goes to stdout.txt unless `out` names another file. HOME is the test's
  // folder, so that no configuration file of the person running the tests applies; a prefix may
  // set it anew.
  RunResult Qelprint(const std::string &arguments, const std::string &prefix = "",
                     const std::string &out = "stdout.txt") const {
    // The system's paper is none (no libpaper file, no PAPERSIZE, the C locale's LC_PAPER),
    // whatever the machine says, unless a prefix sets one.
    const std::string command = "cd '" + dir_.string() + "' && unset PAPERSIZE LC_ALL && HOME='" +
                                dir_.string() + "' PAPERCONF=/nonexistent LC_PAPER=C " +
                                "QELPRINT_CONFIG= " + prefix + "'" QELPRINT_PATH "' " +
                                arguments + " >" + out + " 2>stderr.txt";
    const int result = std::system(command.c_str());
    const int status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return {status, Read("stderr.txt"), Read("stdout.txt")};
  }

  std::string Read(const std::string &name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  StreamReport Inspect(const std::string &name) const {
    const std::string text = Read(name);
    return qelstream::InspectStream({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
  }

  // Prints and inspects; a failed print fails the test.
  StreamReport Print(const std::string &arguments) const {
    const RunResult run = Qelprint("print -O job.prn " + arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return Inspect("job.prn");
  }

  // Files left in the test's folder besides the ones a run always makes.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt" && name.find(".in") == std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  // qelprint inspect --json on a stream of the test's folder, and the jq filter over its object.
  std::string InspectJson(const std::string &stream, const std::string &filter) const {
    const RunResult run = Qelprint("inspect --json " + stream + " >inspect.json; jq -r '" +
                                   filter + "' inspect.json");
    EXPECT_EQ(run.status, 0) << run.err;
    std::string text = run.out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  void WriteFile(const std::string &name, const std::string &bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// A PNM image of width x height, white with a black rectangle at (x, y) of w x h pixels.
std::string PgmWithBox(uint32_t width, uint32_t height, uint32_t x0, uint32_t y0, uint32_t w,
                       uint32_t h) {
  std::string pgm = "P5\n# made by the test\n" + std::to_string(width) + " " +
                    std::to_string(height) + "\n255\n";
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const bool black = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      pgm += static_cast<char>(black ? 0 : 255);
    }
  }
  return pgm;
}

std::string PpmOfColour(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  std::string ppm = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  for (uint32_t i = 0; i < width * height; ++i) {
    ppm += static_cast<char>(r);
    ppm += static_cast<char>(g);
    ppm += static_cast<char>(b);
  }
  return ppm;
}

const std::string SamplePdf = "'" QEL_SAMPLE_PDF "'";

struct PrintCase {
  const char *name;
  std::string arguments;
  std::function<void(const StreamReport &)> check;
};

// imageWidth: the page image is as wide as the module's encoder, dpi x width / 1000 dots
// truncated, where PAPERWIDTH rounds; 0 means the same as PAPERWIDTH.
void ExpectPage(const PageReport &page, const char *paper, long width, long length,
                long resolution, long imageWidth = 0) {
  EXPECT_EQ(page.paper, paper) << "page " << page.number;
  EXPECT_EQ(page.paperWidth, width) << "page " << page.number;
  EXPECT_EQ(page.paperLength, length) << "page " << page.number;
  EXPECT_EQ(page.resolution, resolution) << "page " << page.number;
  if (!page.suppressed) {
    ASSERT_EQ(page.images.size(), 1u) << "page " << page.number;
    // The page image fills the paper that the header announces.
    EXPECT_EQ(page.images[0].width, static_cast<uint32_t>(imageWidth ? imageWidth : width))
        << "page " << page.number;
    EXPECT_EQ(page.images[0].height, static_cast<uint32_t>(length)) << "page " << page.number;
  }
}

const std::vector<PrintCase> PrintCases = {
    {"test page at 600 dpi", "",
     [](const StreamReport &r) {
       ASSERT_EQ(r.Pages().size(), 1u);
       ExpectPage(*r.Pages()[0], "LETTER", 5100, 6600, 600);
       EXPECT_GT(r.Pages()[0]->dotCount, 0);
       EXPECT_EQ(r.jobs[0].documents[0].fileName, "qelprint test page");
     }},
    {"test page at 1200 x 600 dpi on A4", "-o dpi.x=1200 --paper a4",
     [](const StreamReport &r) {
       ASSERT_EQ(r.Pages().size(), 1u);
       ExpectPage(*r.Pages()[0], "A4", 9922, 7016, 1200, 9921);
     }},
    {"PDF with a blank page and an A4 page", SamplePdf,
     [](const StreamReport &r) {
       const auto pages = r.Pages();
       ASSERT_EQ(pages.size(), 5u);
       for (int i : {0, 1, 2, 4}) ExpectPage(*pages[i], "LETTER", 5100, 6600, 600);
       ExpectPage(*pages[3], "A4", 4958, 7016, 600);
       EXPECT_EQ(pages[1]->dotCount, 0);
       EXPECT_GT(pages[0]->dotCount, 0);
       EXPECT_EQ(r.jobs[0].documents[0].fileName, "sample.pdf");
     }},
    {"PDF at 1200 x 600 dpi with blank pages suppressed",
     "-o dpi.x=1200 -o ignoreblankpage=TRUE " + SamplePdf,
     [](const StreamReport &r) {
       const auto pages = r.Pages();
       ASSERT_EQ(pages.size(), 5u);
       EXPECT_TRUE(pages[1]->suppressed);
       EXPECT_TRUE(pages[1]->images.empty());
       EXPECT_FALSE(pages[1]->ended);
       for (int i : {0, 2, 4}) {
         EXPECT_FALSE(pages[i]->suppressed);
         ExpectPage(*pages[i], "LETTER", 10200, 6600, 1200);
       }
     }},
    {"PDF in manual duplex, an odd page count", "-o manualduplex=TRUE " + SamplePdf,
     [](const StreamReport &r) {
       // Fronts 1, 3, 5; the flip; the blank back of sheet 3, then pages 4 and 2.
       const auto pages = r.Pages();
       ASSERT_EQ(pages.size(), 6u);
       for (int i = 0; i < 6; ++i) EXPECT_EQ(pages[i]->flipSide, i == 3) << i;
       for (int i = 0; i < 6; ++i) EXPECT_EQ(pages[i]->emptySheet, i == 3) << i;
       EXPECT_EQ(pages[3]->dotCount, 0);
       EXPECT_EQ(pages[4]->paper, "A4");        // page 4, the back of sheet 2
       EXPECT_EQ(pages[5]->dotCount, 0);        // page 2, blank in the document
       EXPECT_GT(pages[2]->dotCount, 0);        // page 5
       EXPECT_TRUE(pages[3]->ended);            // closed by the next page's header
     }},
    {"PDF in copies on custom paper", "--copies 3 --paper 100x150mm " + SamplePdf,
     [](const StreamReport &r) {
       const auto pages = r.Pages();
       ASSERT_EQ(pages.size(), 5u);
       for (const PageReport *page : pages) {
         EXPECT_EQ(page->copies, 3);
         ExpectPage(*page, "CUSTOM", 2362, 3544, 600);
       }
     }},
    {"PNM, two images in one file", "two.in.pnm",
     [](const StreamReport &r) {
       ASSERT_EQ(r.jobs[0].documents.size(), 1u);
       ASSERT_EQ(r.Pages().size(), 2u);
       for (const PageReport *page : r.Pages()) ExpectPage(*page, "LETTER", 5100, 6600, 600);
     }},
    {"two files as two documents", "two.in.pnm box.in.pgm",
     [](const StreamReport &r) {
       ASSERT_EQ(r.jobs[0].documents.size(), 2u);
       EXPECT_EQ(r.jobs[0].documents[1].fileName, "box.in.pgm");
     }},
    {"two files as one document", "--one-document two.in.pnm box.in.pgm",
     [](const StreamReport &r) {
       ASSERT_EQ(r.jobs[0].documents.size(), 1u);
       EXPECT_EQ(r.Pages().size(), 3u);
     }},
    {"standard input, media and source", "--source tray2 --media-type thick - <box.in.pgm",
     [](const StreamReport &r) {
       ASSERT_EQ(r.Pages().size(), 1u);
       EXPECT_EQ(r.Pages()[0]->mediaSource, "TRAY2");
       EXPECT_EQ(r.Pages()[0]->mediaType, "CARDSTOCK");
     }},
};

void PrintTo(const PrintCase &c, std::ostream *out) { *out << c.name; }

class QelprintPrintTest : public QelprintTest, public testing::WithParamInterface<PrintCase> {};

TEST_P(QelprintPrintTest, StreamHoldsWhatWasAskedFor) {
  WriteFile("two.in.pnm", PgmWithBox(40, 50, 5, 5, 10, 10) + PpmOfColour(30, 30, 200, 0, 0));
  WriteFile("box.in.pgm", PgmWithBox(51, 66, 10, 10, 20, 20));
  const StreamReport report = Print(GetParam().arguments);
  GetParam().check(report);
}

INSTANTIATE_TEST_SUITE_P(Combinations, QelprintPrintTest, testing::ValuesIn(PrintCases),
                         [](const testing::TestParamInfo<PrintCase> &param) {
                           std::string name;
                           for (const char *c = param.param.name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST_F(QelprintTest, ImageOfThePaperSizeMapsDotForDot) {
  // A 5100 x 6600 image filling Letter at 600 dpi is copied pixel for pixel: the black box is
  // all there is, and the module counts exactly its dots.
  WriteFile("page.in.pgm", PgmWithBox(5100, 6600, 1000, 2000, 300, 200));
  const StreamReport report = Print("--fit fill page.in.pgm");
  ASSERT_EQ(report.Pages().size(), 1u);
  EXPECT_EQ(report.Pages()[0]->dotCount, 300 * 200);
}

TEST_F(QelprintTest, PngInput) {
  qelstream::BilevelImage image;
  image.width = 850;
  image.height = 1100;
  image.stride = (image.width + 7) / 8;
  image.bits.assign(image.stride * image.height, 0);
  for (uint32_t y = 100; y < 200; ++y) image.bits[y * image.stride + 10] = 0xff;
  qelstream::WriteBilevelPng(Path("in.png"), image, 100, 100);
  const StreamReport report = Print("--fit fill in.png");
  ASSERT_EQ(report.Pages().size(), 1u);
  ExpectPage(*report.Pages()[0], "LETTER", 5100, 6600, 600);
  // Each image pixel becomes 6 x 6 dots.
  EXPECT_EQ(report.Pages()[0]->dotCount, 100 * 8 * 36);
}

TEST_F(QelprintTest, TonerSaveThinsAndTheIniFileAppliesAtInitialisation) {
  WriteFile("settings.in.ini", "[saving]\ntonersave = TRUE\n");
  const StreamReport plain = Print("");
  const long full = plain.Pages()[0]->dotCount;
  const StreamReport fromOption = Print("-o tonersave=TRUE");
  const StreamReport fromIni = Print("--config settings.in.ini --section saving");
  // The last -o of a key counts.
  const StreamReport overridden = Print("-o tonersave=TRUE -o tonersave=FALSE");
  const long thinned = fromOption.Pages()[0]->dotCount;
  EXPECT_LT(thinned, full * 3 / 4);
  EXPECT_GT(thinned, 0);
  EXPECT_EQ(fromIni.Pages()[0]->dotCount, thinned);
  EXPECT_EQ(overridden.Pages()[0]->dotCount, full);
}

// -o and the INI file warn alike; a file's warnings name the file and the line.
TEST_F(QelprintTest, UnknownSettingWarnsWithCloseMatches) {
  RunResult run = Qelprint("print -O job.prn -o tonersav=TRUE");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("qelprint: warning: the module has no setting \"tonersav\"; did you mean "
                         "tonersave?\n"),
            std::string::npos)
      << run.err;
  WriteFile("typo.in.ini", "[default]\n; comment\ntonersav = TRUE\nbrightness 10\n[laser\n");
  run = Qelprint("print -O job.prn --config typo.in.ini");
  EXPECT_EQ(run.status, 0);
  for (const std::string warning :
       {"typo.in.ini:3: the module has no setting \"tonersav\"; did you mean tonersave?\n",
        "typo.in.ini:4: \"brightness 10\" is not a setting (key = value)\n",
        "typo.in.ini:5: \"[laser\" is no section header"}) {
    EXPECT_NE(run.err.find("qelprint: warning: " + warning), std::string::npos) << run.err;
  }
  EXPECT_EQ(Qelprint("print -q -O job.prn --config typo.in.ini").err, "");
}

TEST_F(QelprintTest, VerboseShowsTheSettingsAppliedAndQuietShowsNothing) {
  RunResult run = Qelprint("print -v -O job.prn -o tonersave=TRUE");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("*bTonerSave=00000001 (1)"), std::string::npos) << run.err;
  // How each page was drawn: a PDF page as marks onto white rows, the test page whole.
  run = Qelprint("print -v -O job.prn --pages 1 '" QEL_SAMPLE_PDF "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("qelprint: page 1 of " QEL_SAMPLE_PDF " drawn as marks onto white rows"),
            std::string::npos)
      << run.err;
  run = Qelprint("print -q -O job.prn -o tonersav=TRUE");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

struct FailureCase {
  const char *name;
  std::string arguments;
  int status;
  const char *message;
  std::string prefix = "";
};

TEST_F(QelprintTest, FailuresGiveOneLineAStatusAndNoOutput) {
  WriteFile("bad.in.pnm", "P6 10 10 255\nshort");
  WriteFile("data.in.bin", std::string("\x01\x02\x00\x7f data", 9));
  WriteFile("bad.in.pdf", "%PDF-1.4\ngarbage\n");
  // 68 bytes of PNG announcing 32768 x 32768 pixels.
  WriteFile("huge.in.png",
            std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x80\0\0\0\x80\0\x08\0\0\0\0"
                        "\xe1\x17\xfc\xa3\0\0\0\x0bIDAT\x78\x9c\x63\x60\x40\x05\0\0\x10\0\x01"
                        "\x39\xbd\x8f\x65\0\0\0\0IEND\xae\x42\x60\x82",
                        68));
  const std::vector<FailureCase> cases = {
      {"missing file", "no-such.pdf", 3, "no-such.pdf: No such file or directory"},
      {"corrupt PNM", "bad.in.pnm", 3, "bad.in.pnm: corrupt image"},
      {"unsupported format", "data.in.bin", 3, "unsupported format"},
      {"encrypted PDF", "'" QEL_LOCKED_PDF "'", 3, "encrypted"},
      {"corrupt PDF", "bad.in.pdf", 3, "bad.in.pdf: corrupt or unreadable document"},
      {"image beyond the printer's largest page", "huge.in.png", 3,
       "huge.in.png: 32768 x 32768 pixels is more than"},
      {"missing INI file", "--config none.ini", 3, "none.ini: No such file"},
      {"unknown paper", "--paper A3", 2, "unknown paper \"A3\": use one of LETTER, A4"},
      {"unknown option", "--colour", 2, "unknown option --colour"},
      {"copies out of range", "--copies 0", 2, "copy count \"0\""},
      {"setting without '='", "-o tonersave", 2, "not of the form key=value"},
      {"section without a file", "--section laser", 2, "--section names a section"},
      {"module that cannot load", "--module ./none.so", 5, "cannot load the render module"},
      {"output folder missing", "", 4, "missing/job.prn: No such file or directory"},
      {"disk full", "", 4, "/dev/full: No space left on device"},
      // Writes beyond 40 KiB fail in the middle of the job.
      {"file size limit", "", 4, "job.prn: File too large", "trap '' XFSZ; ulimit -f 40; "},
      {"file size limit with 8 workers", "--jobs 8 -o dpi.x=1200", 4, "job.prn: File too large",
       "trap '' XFSZ; ulimit -f 40; "},
      {"worker count out of range", "--jobs 0", 2, "worker count \"0\""},
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = "job.prn";
    if (std::string(c.name) == "output folder missing") output = "missing/job.prn";
    if (std::string(c.name) == "disk full") output = "/dev/full";
    const RunResult run = Qelprint("print -O " + output + " " + c.arguments, c.prefix);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1)
        << run.err;
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
  }
}

TEST_F(QelprintTest, InspectCommand) {
  ASSERT_EQ(Qelprint("print -O testpage.prn").status, 0);
  fs::create_directories(dir_ / "out");
  RunResult run = Qelprint("inspect --png out testpage.prn");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("well formed"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "testpage-1.png"));

  run = Qelprint("inspect --json - <testpage.prn");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("{\"bytes\": ", 0), 0u) << run.out;

  const std::string stream = Read("testpage.prn");
  WriteFile("cut.prn", stream.substr(0, stream.size() / 2));
  run = Qelprint("inspect cut.prn");
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.err.find("qelprint: offset "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(in cut.prn)"), std::string::npos) << run.err;

  run = Qelprint("inspect '" QEL_SAMPLE_PDF "'");
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.err.find("offset 0: not a job stream"), std::string::npos) << run.err;

  EXPECT_EQ(Qelprint("inspect none.prn").status, 3);
  EXPECT_EQ(Qelprint("inspect --png nowhere testpage.prn").status, 4);

  // A summary that cannot be written is an output failure, with its one line.
  run = Qelprint("inspect testpage.prn", "", "/dev/full");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "qelprint: standard output: No space left on device\n");
}

TEST_F(QelprintTest, PreviewsShowThePageInItsProportions) {
  // The PNG header: width, height and bit depth.
  const auto header = [&](const std::string &name) {
    const std::string png = Read(name);
    if (png.size() < 25) return std::string("no picture");
    const auto word = [&](size_t at) {
      uint32_t value = 0;
      for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(png[at + i]);
      return std::to_string(value);
    };
    return word(16) + "x" + word(20) + " " + std::to_string(static_cast<uint8_t>(png[24]));
  };
  struct Case {
    const char *print, *inspect, *picture;
  };
  const Case cases[] = {
      {"-r 1200x600", "", "5100x6600 8"},  // Letter as it looks on paper
      {"-r 1200x600", "--dots", "10200x6600 1"},
      {"", "", "5100x6600 1"},  // 600 dpi: dot for dot
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.print) + " " + c.inspect);
    ASSERT_EQ(Qelprint(std::string("print -O job.prn ") + c.print).status, 0);
    ASSERT_EQ(Qelprint(std::string("inspect --png . ") + c.inspect + " job.prn").status, 0);
    EXPECT_EQ(header("job-1.png"), c.picture);
  }
}

TEST_F(QelprintTest, DocumentNamesBeyondAsciiComeBackFromInspect) {
  // The module writes bytes from 0x80 up unchanged in FILENAME: an accented name in UTF-8, and
  // the same name in Latin-1, as a host of that character set would pass it.
  struct Case {
    const char *file;
    const char *json;  // the name as the JSON summary gives it
  };
  const Case cases[] = {
      {"caf\xc3\xa9.pgm", "\"filename\": \"caf\xc3\xa9.pgm\""},
      {"caf\xe9.pgm", "\"filename\": \"caf\\u00e9.pgm\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.json);
    WriteFile(c.file, "P5 2 2 255\n\xff\xff\xff\xff");
    ASSERT_EQ(Qelprint("print -O named.prn '" + std::string(c.file) + "'").status, 0);
    RunResult run = Qelprint("inspect named.prn");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("\"") + c.file + "\""), std::string::npos) << run.out;
    run = Qelprint("inspect --json named.prn");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.json), std::string::npos) << run.out;
  }
}

// A PDF of pages of width x height points, each turned by /Rotate, drawn by its content stream.
struct PdfPage {
  int width, height, rotate;
  std::string content;
};

std::string MakePdf(const std::vector<PdfPage> &pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const PdfPage &page : pages) {
    const size_t number = objects.size() + 1;
    kids += std::to_string(number) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) +
                      " " + std::to_string(page.height) + "] /Rotate " +
                      std::to_string(page.rotate) + " /Contents " + std::to_string(number + 1) +
                      " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" +
                      page.content + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A black square of `side` points at the page's top left corner as it is shown (before any
// /Rotate of the page), of height points.
std::string TopLeftSquare(int height, int side) {
  return "0 g 0 " + std::to_string(height - side) + " " + std::to_string(side) + " " +
         std::to_string(side) + " re f";
}

TEST_F(QelprintTest, PagesAreTurnedAndFittedOntoTheirSheets) {
  // Each PDF has two pages of one size: the first marked at its four corners, so that its marks
  // span the page as placed; the second with a square at its top left, which tells the turn.
  const auto twoPages = [](int width, int height, int rotate) {
    // The corners of the page as drawn (its media box), of 10 points.
    const std::string w = std::to_string(width - 10), h = std::to_string(height - 10);
    const std::string corners = "0 g 0 0 10 10 re f " + w + " 0 10 10 re f 0 " + h +
                                " 10 10 re f " + w + " " + h + " 10 10 re f";
    return MakePdf({{width, height, rotate, corners},
                    {width, height, rotate, TopLeftSquare(height, 100)}});
  };
  // The marks' box in dots: left, top, right, bottom.
  using Box = std::array<long, 4>;
  struct Case {
    const char *name;
    std::string pdf;
    std::string arguments;
    const char *paper;  // paper and size in dots of every page
    Box page;           // the marks of the first page: the page as placed
    Box square;         // the marks of the second
  };
  const Case cases[] = {
      // An A4 page turned by /Rotate 90 shows landscape: turned back a quarter, it fills portrait
      // A4 at its own size, the top left of its media box again at the sheet's top left.
      {"landscape A4 (/Rotate 90)", twoPages(595, 842, 90), "", "A4 4958x7016",
       {0, 0, 4958, 7016}, {0, 0, 833, 833}},
      // A 13.33 x 7.5 in slide is turned onto A4, on which it shows larger than on Letter,
      // scaled down to the printable area: 12 points (100 dots) at its ends. Its top left
      // corner lands at the sheet's bottom left.
      {"16:9 slide", twoPages(960, 540, 0), "", "A4 4961x7016",
       {563, 100, 4397, 6916}, {563, 6206, 1273, 6916}},
      // The same on Letter, asked for: scaled by 0.8 to the printable length.
      {"16:9 slide on Letter", twoPages(960, 540, 0), "--paper letter", "LETTER 5100x6600",
       {750, 100, 4350, 6500}, {750, 5834, 1417, 6500}},
      // Not turned: the landscape page lies scaled across portrait Letter, its top at the top.
      {"landscape page kept portrait", twoPages(792, 612, 0), "--orientation portrait",
       "LETTER 5100x6600", {100, 1407, 5000, 5193}, {100, 1407, 719, 2026}},
      // Turned when asked, though it is portrait: the same box, its top left at the bottom left.
      {"portrait page turned", twoPages(612, 792, 0), "--orientation landscape",
       "LETTER 5100x6600", {100, 1407, 5000, 5193}, {100, 4574, 719, 5193}},
      // A page below the smallest sheet goes centred, at its own size, on the smallest named
      // sheet that holds it, A6.
      {"81 x 96 pt label", twoPages(81, 96, 0), "", "A6 2480x3496",
       {902, 1348, 1577, 2148}, {902, 1348, 1577, 2148}},
      // A Letter page fits Letter: at its own size.
      {"Letter page", twoPages(612, 792, 0), "--fit none",
       "LETTER 5100x6600", {0, 0, 5100, 6600}, {0, 0, 833, 833}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("in.pdf", c.pdf);
    const RunResult run = Qelprint("print -O job.prn " + c.arguments + " in.pdf");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pages = InspectJson(
        "job.prn", R"jq([.jobs[0].documents[0].pages[] | "\(.paper) \(.paperWidth)x\(.paperLength) )jq"
                   R"jq(\(.images[0].marks | map(tostring) | join(" "))"] | join("\n"))jq");
    std::istringstream lines(pages);
    for (const Box &expected : {c.page, c.square}) {
      std::string paper, size;
      Box marks{};
      ASSERT_TRUE(lines >> paper >> size >> marks[0] >> marks[1] >> marks[2] >> marks[3]) << pages;
      EXPECT_EQ(paper + " " + size, c.paper);
      for (size_t i = 0; i < 4; ++i) {
        // A dot or two of rounding in the renderer's scan conversion.
        EXPECT_LE(std::labs(marks[i] - expected[i]), 3) << "edge " << i << " of\n" << pages;
      }
    }
  }
}

TEST_F(QelprintTest, ImagesKeepThePrintableMarginsUnlessTheyFill) {
  // A black image of Letter's proportions, and a landscape one with a black square at its top
  // left (a tenth of its width).
  WriteFile("black.in.pgm", PgmWithBox(510, 660, 0, 0, 510, 660));
  WriteFile("wide.in.pgm", PgmWithBox(660, 510, 0, 0, 66, 66));
  struct Case {
    const char *arguments;
    const char *marks;  // left top right bottom, in dots
  };
  const Case cases[] = {
      // Scaled to the printable area: 12 points (100 dots) at the sides.
      {"black.in.pgm", "100 129 5000 6470"},
      {"--fit fill black.in.pgm", "0 0 5100 6600"},
      // Turned onto portrait Letter, the same box; its top left at the sheet's bottom left.
      {"wide.in.pgm", "100 5835 735 6470"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    ASSERT_EQ(Qelprint(std::string("print -O job.prn ") + c.arguments).status, 0);
    EXPECT_EQ(InspectJson("job.prn", R"jq(.jobs[0].documents[0].pages[0].images[0].marks | )jq"
                                     R"jq(map(tostring) | join(" "))jq"),
              c.marks);
  }
}

// Two-sided on the short edge through qelprint's own document reader: the back's marks are the
// front's turned by 180 degrees on the sheet (3 x 5 in, 1800 x 3000 dots); the long edge and
// one-sided print every page as it is.
TEST_F(QelprintTest, TheShortEdgeTurnsEveryBack) {
  const std::string pgm = PgmWithBox(300, 500, 30, 20, 90, 60);
  WriteFile("two.in.pnm", pgm + pgm);
  ASSERT_EQ(Qelprint("print -O upright.prn --paper 3x5in --fit fill two.in.pnm").status, 0);
  const std::string marks = R"jq([.jobs[0].documents[0].pages[] | .images[0].marks | )jq"
                            R"jq(map(tostring) | join(" ")] | join(", "))jq";
  const std::string printed = InspectJson("upright.prn", marks);
  std::istringstream words(printed.substr(0, printed.find(',')));
  long box[4];
  ASSERT_TRUE(words >> box[0] >> box[1] >> box[2] >> box[3]) << printed;
  ASSERT_LT(box[3], 1500) << "the box is not in the top half: " << printed;
  const auto text = [](long left, long top, long right, long bottom) {
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
           std::to_string(bottom);
  };
  const std::string upright = text(box[0], box[1], box[2], box[3]);
  const std::string turned = text(1800 - box[2], 3000 - box[3], 1800 - box[0], 3000 - box[1]);
  const struct {
    const char *options;
    std::string pages;
  } cases[] = {
      {"-o sides=two-sided-short-edge", upright + ", " + turned},
      {"-o manualduplex=on -o duplexMode=QEL_DUPLEX_MODE_ROTATED", upright + ", " + turned},
      {"-o sides=two-sided-long-edge", upright + ", " + upright},
      {"-o sides=two-sided-short-edge -o sides=one-sided", upright + ", " + upright},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult run = Qelprint(std::string("print -O job.prn --paper 3x5in --fit fill ") +
                                   c.options + " two.in.pnm");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no effect"), std::string::npos) << run.err;
    EXPECT_EQ(InspectJson("job.prn", marks), c.pages);
  }
}

// Per page in stream order: its dot count, then "f" for the flip side, "s" for suppressed.
const std::string PageDots =
    R"jq([.jobs[].documents[].pages[] | "\(.dotCount)\(if .flipSide then "f" else "" end))jq"
    R"jq(\(if .suppressed then "s" else "" end)\(.copies)"] | join(" "))jq";

TEST_F(QelprintTest, PageRangesManualDuplexAndCopies) {
  // Five pages on small paper, each told apart by its dot count; page 2 is blank.
  std::string five;
  for (uint32_t page = 1; page <= 5; ++page) {
    five += PgmWithBox(30, 50, 2, 2, page == 2 ? 0 : page * 3, 10);
  }
  WriteFile("five.in.pnm", five);
  WriteFile("one.in.pgm", PgmWithBox(30, 50, 2, 2, 20, 20));
  const std::string small = "--paper 3x5in ";
  ASSERT_EQ(Qelprint("print -O all.prn " + small + "five.in.pnm").status, 0);
  std::vector<std::string> dots;  // by page, from 1
  dots.push_back("");
  {
    std::string all = InspectJson("all.prn", PageDots);
    for (size_t at = 0; at < all.size();) {
      const size_t blank = all.find(' ', at);
      const std::string word = all.substr(at, blank - at);
      dots.push_back(word.substr(0, word.size() - 1));  // without the copy count
      at = blank == std::string::npos ? all.size() : blank + 1;
    }
  }
  ASSERT_EQ(dots.size(), 6u);
  ASSERT_EQ(dots[2], "0");
  struct Case {
    const char *name;
    std::string arguments;
    // Pages of five.in.pnm by number with their marks; "0f" the inserted blank back.
    std::vector<std::string> pages;
    int copies = 1;
    bool warned = false;
  };
  const Case cases[] = {
      // Pages 2 to 5 of the document: fronts 2 and 4, the flip, then the backs 5 and 3.
      {"ranges, copies and manual duplex", "--pages 2-5 -n 2 -o manualduplex=on five.in.pnm",
       {"2", "4", "5f", "3"}, 2},
      {"ranges in any order, open at the end", "--pages 5-,1 five.in.pnm", {"1", "5"}},
      {"ranges across two documents", "--pages 5-6 one.in.pgm five.in.pnm", {"4", "5"}},
      // Fronts 1, 3, 5, the flip, the blank back of sheet 3, then 4 and the blank page 2.
      {"manual duplex keeps blank pages despite suppression",
       "-o manualduplex=yes -o ignoreblankpage=true five.in.pnm",
       {"1", "3", "5", "0f", "4", "2"}, 1, true},
      {"suppression alone leaves the blank page out", "-o ignoreblankpage=on --pages 1-3 five.in.pnm",
       {"1", "2s", "3"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Qelprint("print -O job.prn " + small + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string expected;
    for (const std::string &page : c.pages) {
      const size_t digits = page.find_first_not_of("0123456789");
      const unsigned long number = std::stoul(page.substr(0, digits));
      if (!expected.empty()) expected += ' ';
      expected += (number == 0 ? "0" : dots[number]) + page.substr(digits == std::string::npos ? page.size() : digits) +
                  std::to_string(c.copies);
    }
    EXPECT_EQ(InspectJson("job.prn", PageDots), expected);
    const bool warned = run.err.find("warning: manual duplex prints blank pages") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << run.err;
  }
}

TEST_F(QelprintTest, PaperAndResolutionOptions) {
  struct Case {
    const char *arguments;
    const char *page;  // paper, width x length in dots, resolution
  };
  const Case cases[] = {
      {"--paper legal", "CUSTOM 5100x8400 600"},
      {"--paper Env10 -r 1200x600", "CUSTOM 4950x5700 1200"},
      {"--paper envdl", "CUSTOM 2599x5197 600"},
      {"--paper ENVC5", "CUSTOM 3827x5410 600"},
      {"--paper 'env monarch' --resolution=1200", "CUSTOM 4650x4500 1200"},
      {"--paper 3x5in", "CUSTOM 1800x3000 600"},  // the smallest paper the printer feeds
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult run = Qelprint(std::string("print -O job.prn ") + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(InspectJson("job.prn", R"jq(.jobs[0].documents[0].pages[0] | )jq"
                                     R"jq("\(.paper) \(.paperWidth)x\(.paperLength) \(.resolution)")jq"),
              c.page);
  }
}

TEST_F(QelprintTest, BooleanSpellingsAllMeanTheSame) {
  const auto dots = [&](const std::string &value) {
    // The test page on small paper: toner save shows as well, and sooner.
    const StreamReport report = Print("--paper 3x5in -o tonersave=" + value);
    return report.Pages().empty() ? -1 : report.Pages()[0]->dotCount;
  };
  const long on = dots("TRUE"), off = dots("FALSE");
  ASSERT_LT(on, off);
  for (const char *yes : {"true", "yes", "ON", "1"}) EXPECT_EQ(dots(yes), on) << yes;
  for (const char *no : {"false", "no", "Off", "0"}) EXPECT_EQ(dots(no), off) << no;
}

TEST_F(QelprintTest, ValueRefusalsNameKeyValueAndWhatIsAllowed) {
  const std::string longName(300, 'n');
  const FailureCase cases[] = {
      {"boolean", "-o tonersave=maybe", 2, "setting tonersave=maybe: tonersave takes true or false"},
      {"resolution the printer lacks", "-o dpi.x=1300", 2, "dpi.x=1300: dpi.x takes 600 or 1200"},
      {"resolution beyond the printer", "-o dpi.x=2400", 2, "dpi.x takes 600 or 1200"},
      {"rows are 600 dpi apart", "-o dpi.y=1200", 2, "dpi.y=1200: dpi.y takes 600"},
      {"no number", "-o brightness=abc", 2, "brightness=abc: brightness takes a whole number from -50 to 50"},
      {"out of the tone curves' range", "-o contrast=51", 2, "contrast=51: contrast takes a whole number from -50 to 50"},
      {"screen number", "-o ditheringtext=3", 2, "ditheringtext takes a whole number from 0 to 2"},
      {"unknown symbol", "-o 'caps=QEL_CAPS_REPEAT_SHEET|QEL_CAPS_NOPE'", 2, "caps takes numbers and QEL_CAPS_* names"},
      {"text too long", "-o printjobdocname=" + longName, 2, "printjobdocname takes text of up to 259 bytes"},
      {"-r", "-r 300", 2, "resolution \"300\": the printer prints 600 or 1200x600 dpi"},
      {"-n", "-n 1000", 2, "copy count \"1000\""},
      {"page list", "--pages 3-2", 2, "pages \"3-2\": use page numbers from 1"},
      {"page zero", "--pages 0", 2, "pages \"0\""},
      {"pages beyond the documents", "--pages 9", 2, "none of the pages asked for"},
      {"custom size below the printer's", "--paper 2x4in", 2, "from 3x5in (76.2x127mm) to 8.5x14in"},
      {"custom size beyond the printer's", "--paper 216x400mm", 2, "outside what the printer feeds"},
      {"misspelt option", "--papr A4", 2, "unknown option --papr for print; did you mean --paper?"},
      {"section the file lacks", "--config two.in.ini --section nosuch", 2,
       "two.in.ini has no section [nosuch]; its sections: saving, other"},
      {"bad value in the INI file", "--config bad.in.ini --section broken", 3,
       "bad.in.ini:2: setting brightness=bright: brightness takes"},
  };
  WriteFile("two.in.ini", "[saving]\ntonersave = on\n[other]\n");
  WriteFile("bad.in.ini", "[broken]\nbrightness = bright\n");
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Qelprint("print -O job.prn " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1) << run.err;
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
  }
}

TEST_F(QelprintTest, ShowSettingsAndTheDefaultConfigFile) {
  WriteFile("home.in.ini", "[default]\ntonersave = yes\nbrightness = 10\n");
  WriteFile("named.in.ini", "[default]\ncontrast = -20\n");
  WriteFile("nodefault.in.ini", "[laser]\ntonersave = on\n");
  fs::create_directories(dir_ / "home" / ".config" / "qelprint");
  fs::copy_file(dir_ / "home.in.ini", dir_ / "home" / ".config" / "qelprint" / "qelprint.ini");
  const std::string home = "HOME='" + Path("home") + "' ";
  const auto show = [&](const std::string &arguments, const std::string &prefix) {
    const RunResult run = Qelprint("print --show-settings " + arguments, prefix);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  };
  // The file in the home folder, -o over it; the defaults for the rest.
  std::string out = show("-o brightness=-5 -r 1200", home);
  EXPECT_NE(out.find("\ntonersave=TRUE\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nbrightness=-5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndpi.x=1200\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ncaps=QEL_CAPS_REPEAT_SHEET\n"), std::string::npos) << out;
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')),
            qelhost::SettingKeys().size());
  // $QELPRINT_CONFIG before the home folder's file, --config before both.
  out = show("", home + "QELPRINT_CONFIG=named.in.ini ");
  EXPECT_NE(out.find("\ncontrast=-20\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ntonersave=FALSE\n"), std::string::npos) << out;
  out = show("--config nodefault.in.ini", home + "QELPRINT_CONFIG=named.in.ini ");
  EXPECT_NE(out.find("\ncontrast=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\ntonersave=FALSE\n"), std::string::npos) << out;
  // A section given is applied; a file without [default] applies nothing, and says nothing.
  out = show("--config nodefault.in.ini --section laser", home);
  EXPECT_NE(out.find("\ntonersave=TRUE\n"), std::string::npos) << out;
  const RunResult run = Qelprint("print -O job.prn --config nodefault.in.ini");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("section"), std::string::npos) << run.err;
  // Manual duplex turns suppression off, as the job will have it.
  out = show("-o manualduplex=on -o ignoreblankpage=on", home);
  EXPECT_NE(out.find("\nignoreblankpage=FALSE\n"), std::string::npos) << out;
}

TEST_F(QelprintTest, SettingsListingIsTheModulesKeyTable) {
  const RunResult run = Qelprint("settings --json >settings.json; jq -r '.settings[] | "
                                 "\"\\(.key) \\(.kind) \\(.default) \\(.symbols | length)\"' settings.json");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string expected;
  for (const qelhost::SettingKey &key : qelhost::SettingKeys()) {
    expected += std::string(key.key) + " ";
    const char *kinds[] = {"boolean", "number", "flags", "text", "choice"};
    expected += std::string(kinds[static_cast<int>(key.kind)]) + " " + std::string(key.defaultValue);
    expected += key.kind == qelhost::SettingKind::Flags ? " " : " 0";
    if (key.kind == qelhost::SettingKind::Flags) {
      size_t symbols = 0;
      for (std::string_view name : qelhost::SymbolNames()) symbols += name.starts_with(key.symbols);
      EXPECT_GT(symbols, 0u) << key.key;
      expected += std::to_string(symbols);
    }
    expected += "\n";
  }
  EXPECT_EQ(run.out, expected);
}

TEST_F(QelprintTest, SettingsSayWhatTheyDoAndDocsConfigListsTheSameSplit) {
  const std::string shown = Qelprint("settings").out, all = Qelprint("settings --all").out;
  const std::string marked = ": " + std::string(qelhost::NoEffectText) + "\n";
  // Every key's line starts "  KEY=DEFAULT"; the first listing holds those that change the
  // print, --all every key, an inert one marked as such.
  for (const qelhost::SettingKey &key : qelhost::SettingKeys()) {
    SCOPED_TRACE(key.key);
    const std::string start = "\n  " + std::string(key.key) + "=" + std::string(key.defaultValue);
    EXPECT_EQ(shown.find(start) != std::string::npos, key.effect == qelhost::SettingEffect::Print);
    const size_t at = all.find(start);
    ASSERT_NE(at, std::string::npos);
    const std::string line = all.substr(at + 1, all.find('\n', at + 1) - at);
    EXPECT_EQ(line.ends_with(marked), key.effect == qelhost::SettingEffect::None) << line;
  }
  EXPECT_EQ(shown.find(qelhost::NoEffectText), std::string::npos) << shown;
  // The warning for an inert key: once, whether -o gives it twice or the INI file too.
  WriteFile("inert.in.ini", "[default]\nerrDiff=1\nquality=3\n");
  const RunResult run =
      Qelprint("print -O job.prn -o errDiff=on -o errDiff=off --config inert.in.ini");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char *key : {"errDiff", "quality"}) {
    const std::string warning = "warning: the setting \"" + std::string(key) + "\" is " +
                                std::string(qelhost::NoEffectText) + "\n";
    const size_t first = run.err.find(warning);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(warning, first + 1), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.err.find("tonersave"), std::string::npos) << run.err;
  // docs/config.md: a table per effect of the keys in that group, with default and meaning.
  std::ifstream in(QEL_CONFIG_DOC);
  std::string documented[3], text, group;
  const char *titles[] = {"### Settings that change the print",
                          "### Settings that change something besides the print",
                          "### Accepted for compatibility; no effect on this printer"};
  int section = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      section = -1;
      for (int i = 0; i < 3; ++i) {
        if (line == titles[i]) section = i;
      }
    } else if (section >= 0 && line.starts_with("| `")) {
      for (size_t bar; (bar = line.find("\\|")) != std::string::npos;) line.replace(bar, 2, "\x01");
      documented[section] += line + "\n";
    }
  }
  std::string expected[3];
  for (const qelhost::SettingKey &key : qelhost::SettingKeys()) {
    std::string value(key.defaultValue), meaning(key.help);
    for (std::string *field : {&value, &meaning}) {
      for (char &c : *field) c = c == '|' ? '\x01' : c;
    }
    expected[static_cast<int>(key.effect)] += "| `" + std::string(key.key) + "` | `" +
                                              (value.empty() ? "\"\"" : value) + "` | " + meaning +
                                              " |\n";
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(documented[i], expected[i]) << titles[i];
}

TEST_F(QelprintTest, ProgressClosingLineAndQuiet) {
  RunResult run = Qelprint("print -O job.prn");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("qelprint: 1 page, " + std::to_string(Read("job.prn").size()) +
                         " bytes to job.prn in "), std::string::npos) << run.err;
  // Not a terminal: no progress line, which a terminal would have rewritten in place.
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  run = Qelprint("print -q -O job.prn");
  EXPECT_EQ(run.err, "");
  // On a terminal (script gives qelprint one): one line rewritten in place, from the first side
  // on and then a few times a second (blank backs counted), then the closing line on a line of
  // its own.
  WriteFile("three.in.pnm", PgmWithBox(30, 50, 2, 2, 5, 5) + PgmWithBox(30, 50, 2, 2, 6, 6) +
                                PgmWithBox(30, 50, 2, 2, 7, 7));
  const std::string command = "cd '" + dir_.string() + "' && HOME='" + dir_.string() +
                              "' QELPRINT_CONFIG= script -qec \"'" QELPRINT_PATH
                              "' print -O job.prn --paper 3x5in "
                              "-o manualduplex=on three.in.pnm\" /dev/null >stdout.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  run.out = Read("stdout.txt");
  EXPECT_NE(run.out.find("\rqelprint: page 1 of 4, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\033[Kqelprint: 4 pages, "), std::string::npos) << run.out;

  // Thousands of pages in a second or so: a handful of redraws, not one a page.
  const int pages = 3000;
  std::string kids, objects;
  for (int i = 0; i < pages; ++i) {
    kids += std::to_string(3 + i) + " 0 R ";
    objects += std::to_string(3 + i) +
               " 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>> endobj\n";
  }
  WriteFile("many.in.pdf", "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
                           "2 0 obj <</Type/Pages/Kids[" + kids + "]/Count " +
                               std::to_string(pages) + ">> endobj\n" + objects +
                               "trailer <</Root 1 0 R>>\n%%EOF\n");
  const auto start = std::chrono::steady_clock::now();
  const std::string many = "cd '" + dir_.string() + "' && HOME='" + dir_.string() +
                           "' QELPRINT_CONFIG= script -qec \"'" QELPRINT_PATH
                           "' print -O job.prn many.in.pdf\" /dev/null >stdout.txt";
  ASSERT_EQ(std::system(many.c_str()), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.out = Read("stdout.txt");
  ASSERT_NE(run.out.find("qelprint: 3000 pages, "), std::string::npos) << run.out.substr(0, 400);
  size_t redraws = 0;
  for (size_t at = run.out.find("\rqelprint: page "); at != std::string::npos;
       at = run.out.find("\rqelprint: page ", at + 1)) {
    ++redraws;
  }
  EXPECT_GE(redraws, 1u);
  EXPECT_LE(redraws, 2 + static_cast<size_t>(seconds * 4)) << seconds << " s";
}

TEST_F(QelprintTest, HelpForEveryCommandAndItsPageTellTheSame) {
  const qelhelp::HelpText help = qelhelp::ParseHelp(HelpSource);
  for (const char *command : {"print", "inspect", "settings"}) {
    SCOPED_TRACE(command);
    const RunResult run = Qelprint(std::string(command) + " --help");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, qelhelp::FormatHelp(help, command));
    EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
    // Every option the help names is one the command takes.
    for (const std::string &option : help.Options(command)) {
      const RunResult tried = Qelprint(std::string(command) + " " + option +
                                       (std::string(command) == "print" ? " --show-settings" : ""));
      EXPECT_EQ(tried.err.find("unknown option"), std::string::npos) << option << ": " << tried.err;
    }
  }
  EXPECT_EQ(Qelprint("--help").out, qelhelp::FormatHelp(help));
  // qelprint's page in docs/ shows every command, option and exit status of the help.
  std::ifstream in(QEL_USAGE_DOC);
  const std::string usagePage{std::istreambuf_iterator<char>(in), {}};
  for (const std::string &option : help.Options()) {
    EXPECT_NE(usagePage.find("`" + option), std::string::npos) << option;
  }
  for (const std::string &usage : help.usage) {
    EXPECT_NE(usagePage.find(usage), std::string::npos) << usage;
  }
  // What -r takes: the same values in that page's row as in the help, each one qelprint takes.
  const auto values = [](const std::string &text) {
    std::set<std::string> found;
    for (size_t at = 0; (at = text.find_first_of("0123456789", at)) != std::string::npos;) {
      const size_t end = text.find_first_not_of("0123456789x", at);
      found.insert(text.substr(at, end - at));
      at = end;
    }
    return found;
  };
  std::string helpValues;
  for (const qelhelp::HelpPart &part : help.parts) {
    for (const qelhelp::HelpEntry &entry : part.items) {
      if (entry.tag.starts_with("-r,")) helpValues = entry.lines.front();
    }
  }
  const size_t row = usagePage.find("| `-r`, `--resolution DPI` |");
  ASSERT_NE(row, std::string::npos);
  const std::string pageRow = usagePage.substr(row, usagePage.find(':', row) - row);
  EXPECT_EQ(values(pageRow), values(helpValues.substr(0, helpValues.find(':'))));
  for (const std::string &value : values(pageRow)) {
    EXPECT_EQ(Qelprint("print -r " + value + " --show-settings").status, 0) << value;
  }
  for (const qelhelp::HelpPart &part : help.parts) {
    if (part.title != "Exit status") continue;
    for (const qelhelp::HelpEntry &status : part.items) {
      EXPECT_NE(usagePage.find("| " + status.tag + " | " + status.lines.front().substr(0, 12)),
                std::string::npos) << status.tag;
    }
  }
}

TEST_F(QelprintTest, BashCompletionOffersWhatEachCommandTakes) {
  // Completes the line up to its end as bash would, qelprint on the PATH; the offers sorted,
  // one a line.
  const auto complete = [&](const std::string &line) {
    WriteFile("complete.in.sh", "source '" QEL_COMPLETION "'\nCOMP_LINE='" + line +
                                    "'\nCOMP_POINT=${#COMP_LINE}\n_qelprint\n"
                                    "printf '%s\\n' \"${COMPREPLY[@]}\" | sort\n");
    const std::string command = "cd '" + dir_.string() + "' && PATH='" +
                                fs::path(QELPRINT_PATH).parent_path().string() +
                                "':\"$PATH\" bash complete.in.sh >offers.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << line;
    return Read("offers.txt");
  };
  EXPECT_EQ(complete("qelprint inspect --"), "--dots\n--json\n--png\n--quiet\n");
  EXPECT_EQ(complete("qelprint settings --"), "--all\n--json\n--values\n");
  EXPECT_EQ(complete("qelprint print -o tonersa"), "tonersave=\n");
  // After KEY= only the value is replaced ('=' breaks words in bash).
  EXPECT_EQ(complete("qelprint print -o tonersave="), "false\ntrue\n");
  EXPECT_EQ(complete("qelprint print -o dpi.x=1"), "1200\n");
  EXPECT_EQ(complete("qelprint print -o feededge=QEL_FEEDEDGE_S"), "QEL_FEEDEDGE_SHORT\n");
  EXPECT_EQ(complete("qelprint print --fit f"), "fill\n");
}

TEST_F(QelprintTest, InspectKeepsWhatItRead) {
  WriteFile("two.in.pnm", PgmWithBox(30, 50, 2, 2, 10, 10) + PgmWithBox(30, 50, 2, 2, 20, 10));
  ASSERT_EQ(Qelprint("print -O job.prn --paper 3x5in --source tray2 two.in.pnm").status, 0);
  const std::string stream = Read("job.prn");
  // Cut where the last page's dot count would follow its image.
  const std::string cut = stream.substr(0, stream.rfind("@PJL SET DOTCOUNT"));
  WriteFile("cut.prn", cut);
  RunResult run = Qelprint("inspect cut.prn");
  EXPECT_EQ(run.status, 6);
  EXPECT_NE(run.out.find("    page 1: CUSTOM 1800x3000 dots, 600 dpi, 1 copy, source TRAY2, "
                         "media type PAPER\n      image 1800x3000, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 job, 2 pages, " + std::to_string(cut.size()) +
                         " bytes: read up to a fault"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("(in cut.prn)"), std::string::npos) << run.err;
  // JSON: one object, with the fault's reason and offset besides what was read.
  run = Qelprint("inspect --json cut.prn >cut.json; jq -r '\"\\(.jobs[0].documents[0].pages | length) "
                 "\\(.offset > 0) \\(.error | length > 0)\"' cut.json");
  EXPECT_EQ(run.out, "2 true true\n") << run.err;
  run = Qelprint("inspect --json none.prn >none.json; echo $? >status.txt; jq -r .error none.json");
  EXPECT_EQ(Read("status.txt"), "3\n");
  EXPECT_EQ(run.out, "none.prn: No such file or directory\n");
  // A folder for the pictures that does not exist is named as such.
  run = Qelprint("inspect --png nodir job.prn");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("nodir: No such file or directory"), std::string::npos) << run.err;
}

}  // namespace

// The system's paper (libpaper's file and PAPERSIZE) is the sheet of images and of the test
// page; --paper and -o default-paper, also from the INI file, come first.
TEST_F(QelprintTest, TheSystemsPaperIsTheDefaultSheet) {
  WriteFile("box.in.pgm", PgmWithBox(40, 50, 5, 5, 10, 10));
  WriteFile("papersize.in", "a4\n");
  WriteFile("paper.in.ini", "[default]\ndefault-paper = A5\n");
  const struct {
    const char *prefix, *arguments, *paper;
  } cases[] = {
      {"", "box.in.pgm", "LETTER"},
      {"PAPERCONF=papersize.in ", "box.in.pgm", "A4"},
      {"PAPERSIZE=a4 ", "box.in.pgm", "A4"},
      {"PAPERSIZE=a5 ", "", "A5"},  // the test page
      {"PAPERSIZE=a4 ", "--paper a5 box.in.pgm", "A5"},
      {"PAPERSIZE=a4 ", "-o default-paper=letter box.in.pgm", "LETTER"},
      {"PAPERSIZE=a4 ", "--config paper.in.ini box.in.pgm", "A5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + c.arguments);
    const RunResult run = Qelprint(std::string("print -O job.prn ") + c.arguments, c.prefix);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_EQ(InspectJson("job.prn", ".jobs[0].documents[0].pages[0].paper"), c.paper);
  }
  const RunResult unknown = Qelprint("print -O job.prn box.in.pgm", "PAPERSIZE=b9x ");
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_NE(unknown.err.find("the system's paper \"b9x\" (PAPERSIZE)"), std::string::npos)
      << unknown.err;
  EXPECT_EQ(InspectJson("job.prn", ".jobs[0].documents[0].pages[0].paper"), "LETTER");
}

// lp's option names do here what they do for lp, through the checks of qelprint's own options;
// lp's others are left out with a warning naming what does it here.
TEST_F(QelprintTest, LpOptionNamesMapToOwnOptions) {
  const std::string sample = QEL_SAMPLE_PDF;
  const struct {
    std::string arguments, filter, expected;
  } printed[] = {
      {"-o media=A5 " + sample, ".jobs[0].documents[0].pages[0].paper", "A5"},
      {"-o media=iso_a5_148x210mm " + sample, ".jobs[0].documents[0].pages[0].paper", "A5"},
      {"-o copies=2 " + sample, ".jobs[0].documents[0].pages[0].copies", "2"},
      {"-o page-ranges=2-3 " + sample, "[.jobs[0].documents[0].pages[]] | length", "2"},
  };
  for (const auto &c : printed) {
    SCOPED_TRACE(c.arguments);
    const RunResult run = Qelprint("print -O job.prn " + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(InspectJson("job.prn", c.filter), c.expected);
  }
  const struct {
    const char *option, *setting;
  } settings[] = {
      {"print-quality=3", "tonersave=TRUE"},
      {"print-quality=draft", "tonersave=TRUE"},
      {"print-quality=5", "dpi.x=1200"},
      {"sides=two-sided-long-edge", "manualduplex=TRUE"},
      {"sides=two-sided-long-edge", "duplexMode=QEL_DUPLEX_MODE_NORMAL"},
      {"sides=two-sided-short-edge", "manualduplex=TRUE"},
      {"sides=two-sided-short-edge", "duplexMode=QEL_DUPLEX_MODE_ROTATED"},
  };
  for (const auto &c : settings) {
    const RunResult run = Qelprint(std::string("print --show-settings -o ") + c.option);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("\n") + c.setting + "\n"), std::string::npos) << c.option;
  }
  const struct {
    const char *option, *message;
  } refused[] = {
      {"sides=two-sided", "use one-sided, or two-sided-long-edge or two-sided-short-edge"},
      {"copies=0", "copy count \"0\""},
      {"media=B9", "unknown paper \"B9\""},
      {"page-ranges=3-2", "pages \"3-2\""},
      {"print-quality=7", "use 3 (draft"},
      {"orientation-requested=5", "use 3 (portrait"},
  };
  for (const auto &c : refused) {
    const RunResult run = Qelprint(std::string("print -O job.prn -o ") + c.option);
    EXPECT_EQ(run.status, 2) << c.option;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const RunResult elsewhere = Qelprint("print -O job.prn -o landscape -o number-up=2");
  EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
  EXPECT_NE(elsewhere.err.find("-o landscape is lp's; here it is --orientation landscape"),
            std::string::npos) << elsewhere.err;
  EXPECT_NE(elsewhere.err.find("-o number-up is lp's"), std::string::npos) << elsewhere.err;
  EXPECT_EQ(elsewhere.err.find("has no setting"), std::string::npos) << elsewhere.err;
}

// An encrypted PDF prints with its password, from --password or QELPRINT_PASSWORD; without it,
// or with a wrong one, it is refused and says so.
TEST_F(QelprintTest, PasswordOpensAnEncryptedPdf) {
  const std::string locked = "'" QEL_LOCKED_PDF "'";
  const struct {
    std::string arguments, prefix;
    int status;
    const char *message;
  } cases[] = {
      {locked, "", 3, "needs a password (--password)"},
      {"--password user " + locked, "", 0, nullptr},
      {"--password owner " + locked, "", 0, nullptr},
      {"--password wrong " + locked, "", 3, "the password does not open the document"},
      {locked, "QELPRINT_PASSWORD=user ", 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.prefix + c.arguments);
    const RunResult run = Qelprint("print -O job.prn " + c.arguments, c.prefix);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.message != nullptr) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(InspectJson("job.prn", "[.jobs[0].documents[0].pages[]] | length"), "5");
    }
  }
}

// A PDF MuPDF repairs (a cross-reference table that does not point at its objects) prints as
// repaired, with one warning naming where it was damaged; -q says nothing, --strict refuses it.
TEST_F(QelprintTest, ARepairedPdfWarnsOnceAndStrictRefusesIt) {
  const std::string sample = Read(fs::relative(QEL_SAMPLE_PDF, dir_).string());
  ASSERT_FALSE(sample.empty());
  // The startxref offset pointing nowhere: the file's structure.
  const size_t startxref = sample.rfind("startxref");
  WriteFile("xref.in.pdf", sample.substr(0, startxref) + "startxref\n999\n%%EOF\n");
  // The table's entry of the second page's object 7 bytes off: found when that page is loaded.
  const size_t table = sample.rfind("\nxref\n") + 1;
  const size_t pageObject = sample.find("/Type/Page/");
  ASSERT_NE(pageObject, std::string::npos);
  const size_t second = sample.find("/Type/Page/", pageObject + 1);
  const size_t objectStart = sample.rfind(" 0 obj", second);
  const size_t number = sample.find_last_not_of("0123456789", objectStart - 1) + 1;
  const int object = std::stoi(sample.substr(number, objectStart - number));
  const size_t entry = table + sample.substr(table).find('\n', 5) + 1 + size_t(object) * 20;
  std::string page = sample;
  char offset[11];
  std::snprintf(offset, sizeof offset, "%010lu", std::stoul(sample.substr(entry, 10)) + 7);
  page.replace(entry, 10, offset);
  WriteFile("page.in.pdf", page);

  const struct {
    const char *file, *where;
  } cases[] = {{"xref.in.pdf", "(the file's structure: "}, {"page.in.pdf", "(page 2: "}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    RunResult run = Qelprint(std::string("print -O job.prn ") + c.file);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string line = std::string("warning: ") + c.file + ": the document is damaged";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.where), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("warning"), run.err.rfind("warning")) << "one warning: " << run.err;
    EXPECT_EQ(InspectJson("job.prn", "[.jobs[0].documents[0].pages[]] | length"), "5");
    run = Qelprint(std::string("print -q -O job.prn ") + c.file);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    run = Qelprint(std::string("print --strict -O strict.prn ") + c.file);
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find("the document is damaged"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("strict.prn")));
  }
  // The sample itself is whole.
  EXPECT_EQ(Qelprint("print --strict -O job.prn " + SamplePdf).status, 0);
}

// PostScript and EPS print through Ghostscript's PDF: the sample's PostScript gives the pages of
// the sample PDF that ps2pdf made of it, dot for dot; an EPS is a page of its bounding box; plain
// text is refused with the way to print it.
TEST_F(QelprintTest, PostScriptAndEpsPrintAsTheirPdf) {
  const std::string program = "'" QEL_SAMPLE_PS "'";
  const StreamReport fromPs = Print(program);
  const StreamReport fromPdf = Print(SamplePdf);
  ASSERT_EQ(fromPs.jobs.size(), 1u);
  ASSERT_EQ(fromPdf.jobs.size(), 1u);
  const auto &psPages = fromPs.jobs[0].documents[0].pages;
  const auto &pdfPages = fromPdf.jobs[0].documents[0].pages;
  ASSERT_EQ(psPages.size(), 5u);
  ASSERT_EQ(psPages.size(), pdfPages.size());
  for (size_t i = 0; i < psPages.size(); ++i) {
    EXPECT_EQ(psPages[i].paper, pdfPages[i].paper) << "page " << i + 1;
    EXPECT_EQ(psPages[i].dotCount, pdfPages[i].dotCount) << "page " << i + 1;
  }
  // From standard input too.
  EXPECT_EQ(Qelprint("print -q -O stdin.prn - <" + program).status, 0);
  EXPECT_EQ(InspectJson("stdin.prn", "[.jobs[0].documents[0].pages[]] | length"), "5");

  WriteFile("box.in.eps",
            "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 432 288\n"
            "4 setlinewidth 10 10 412 268 rectstroke\n");
  const RunResult eps = Qelprint("print -O eps.prn --paper letter box.in.eps");
  ASSERT_EQ(eps.status, 0) << eps.err;
  // The 6 x 4 in page turned onto Letter at its own size: its frame, 416 x 272 points with the
  // line's width, is 3467 dots down and 2267 (and the edge's dot) across.
  EXPECT_EQ(InspectJson("eps.prn", R"jq(.jobs[0].documents[0].pages[0].images[0].marks |
      "\(.[2] - .[0]) \(.[3] - .[1])")jq"), "2268 3467");

  WriteFile("bad.in.ps", "%!\n/undefinedname-here\nfoo\n");
  RunResult bad = Qelprint("print -O bad.prn bad.in.ps");
  EXPECT_EQ(bad.status, 3);
  EXPECT_NE(bad.err.find("bad.in.ps: Ghostscript cannot convert the PostScript: Error: /undefined"),
            std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(Path("bad.prn")));
  WriteFile("note.in.txt", "Remember the milk.\n");
  bad = Qelprint("print -O text.prn note.in.txt");
  EXPECT_EQ(bad.status, 3);
  EXPECT_NE(bad.err.find("note.in.txt: plain text"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("enscript -o - FILE | qelprint print -"), std::string::npos) << bad.err;
}

// --content photo prints with the photo screen by itself; a screen named by -o or the INI file
// comes first.
TEST_F(QelprintTest, PhotoContentPrintsWithThePhotoScreen) {
  WriteFile("screen.in.ini", "[default]\nditheringphoto = 1\n");
  const struct {
    const char *arguments, *setting;
  } cases[] = {
      {"--content photo", "ditheringphoto=2"},
      {"--content photo -o ditheringphoto=0", "ditheringphoto=0"},
      {"--content photo --config screen.in.ini", "ditheringphoto=1"},
      {"--content graphics", "ditheringphoto=0"},
  };
  for (const auto &c : cases) {
    const RunResult run = Qelprint(std::string("print --show-settings ") + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("\n") + c.setting + "\n"), std::string::npos)
        << c.arguments << ": " << run.out;
  }
  const auto dots = [&](const std::string &arguments) {
    const StreamReport report = Print(arguments + " '" QEL_SAMPLE_PDF "'");
    return report.jobs.at(0).documents.at(0).pages.at(2).dotCount;
  };
  const long photo = dots("--content photo");
  EXPECT_EQ(photo, dots("--content photo -o ditheringphoto=2"));
  EXPECT_NE(photo, dots("--content photo -o ditheringphoto=0"));
}
