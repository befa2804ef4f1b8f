// qelprint end to end: the real program prints real documents through the real module and
// engine, and the job streams are checked by the inspector, which decodes every page image.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bilevel_image.h"
#include "host_error.h"
#include "stream_inspector.h"

namespace {

namespace fs = std::filesystem;
using qelhost::PageReport;
using qelhost::StreamReport;

// The status is the exit code, or -1 when the shell did not exit normally; err and out are the
// texts of stderr.txt and stdout.txt after the run.
struct RunResult {
  int status;
  std::string err;
  std::string out;
};

// Gives each test a folder of its own, in which qelprint runs, so tests can use the same short
// file names without meeting each other's files. The folder is cleared before a test and left in
// place afterwards.
class QelprintTest : public testing::Test {
 protected:
  void SetUp() override {
    // The name of a parameterised test contains a slash before its parameter's name, so this can
    // be a nested path; create_directories makes the parents too.
    dir_ = fs::path(QEL_TEST_WORK_DIR) /
           testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string Path(const std::string &name) const { return (dir_ / name).string(); }

  // Runs qelprint with the arguments (shell words) in the test's folder.
  // Standard output goes to stdout.txt unless `out` names another file.
  RunResult Qelprint(const std::string &arguments, const std::string &prefix = "",
                     const std::string &out = "stdout.txt") const {
    // The arguments are pasted in unquoted so that the shell splits them and honours a redirection
    // such as <box.in.pgm; paths with special characters need their own quotes. The prefix runs
    // after the cd and in the same shell, so a ulimit in it applies to qelprint.
    const std::string command = "cd '" + dir_.string() + "' && " + prefix + "'" QELPRINT_PATH
                                "' " + arguments + " >" + out + " 2>stderr.txt";
    const int result = std::system(command.c_str());
    // std::system returns a wait status, from which the exit code must be extracted.
    const int status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    // Reads stdout.txt even when `out` names another file; the out text is then what an earlier
    // run left there, or empty.
    return {status, Read("stderr.txt"), Read("stdout.txt")};
  }

  // Binary mode keeps stream bytes as they are. A file that cannot be opened reads as an empty
  // string.
  std::string Read(const std::string &name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  StreamReport Inspect(const std::string &name) const {
    const std::string text = Read(name);
    return qelhost::InspectStream({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
  }

  // Prints and inspects; a failed print fails the test.
  StreamReport Print(const std::string &arguments) const {
    const RunResult run = Qelprint("print -O job.prn " + arguments);
    // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void. The
    // inspection therefore goes on after a failed print.
    EXPECT_EQ(run.status, 0) << run.err;
    return Inspect("job.prn");
  }

  // Files left in the test's folder besides the ones a run always makes.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      // Input files are recognised by ".in" anywhere in the name, as in bad.in.pnm. An input
      // written without it would count as a leftover.
      if (name != "stdout.txt" && name != "stderr.txt" && name.find(".in") == std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  void WriteFile(const std::string &name, const std::string &bytes) const {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // qelprint is started.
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
      // The box is half open: with x0 = 10 and w = 20, columns 10 to 29 are black.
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

// Quoted for the shell. It must stay above PrintCases, whose initialiser uses it: within one file,
// globals are initialised in order of definition.
const std::string SamplePdf = "'" QEL_SAMPLE_PDF "'";

// The arguments are those that follow "print -O job.prn"; check receives the inspected stream of
// that job.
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
    // ASSERT leaves only this function, not the calling test, and guards the images[0] below.
    // Suppressed pages are exempt because they carry no image.
    ASSERT_EQ(page.images.size(), 1u) << "page " << page.number;
    // The page image fills the paper that the header announces.
    EXPECT_EQ(page.images[0].width, static_cast<uint32_t>(imageWidth ? imageWidth : width))
        << "page " << page.number;
    EXPECT_EQ(page.images[0].height, static_cast<uint32_t>(length)) << "page " << page.number;
  }
}

// Letter is 8.5 x 11 inches, so 5100 x 6600 dots at 600 dpi. Each check asserts a count before it
// indexes, since a wrong count would otherwise read past the end.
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
       // Setting dpi.x changes the horizontal resolution alone: the length stays 7016, as for A4
       // at 600 dpi. The width shows the rounding difference, 9922 in the header against 9921 in
       // the image.
       ExpectPage(*r.Pages()[0], "A4", 9922, 7016, 1200, 9921);
     }},
    {"PDF with a blank page and an A4 page", SamplePdf,
     [](const StreamReport &r) {
       const auto pages = r.Pages();
       ASSERT_EQ(pages.size(), 5u);
       // Indexes count from 0: pages[1] is the blank page 2, and pages[3] is the A4 page checked
       // on the next line.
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
       // A suppressed page is still reported, so the count stays five, but it has no image and no
       // end.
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
       // Five pages take three sheets, so six sides with the blank back.
       ASSERT_EQ(pages.size(), 6u);
       // The flip mark belongs to the first side after the three fronts, index 3, which is also
       // the blank one.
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
       // Copies are a number on each page, not repeated pages, so three copies still give five
       // pages.
       ASSERT_EQ(pages.size(), 5u);
       for (const PageReport *page : pages) {
         EXPECT_EQ(page->copies, 3);
         // The length fits paper measured in thousandths of an inch: 150 mm is 5.906 inches, and
         // 5.906 x 600 = 3543.6 gives 3544, whereas the unrounded 3543.3 would give 3543.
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
       // Two images from the first file and one from the second.
       EXPECT_EQ(r.Pages().size(), 3u);
     }},
    {"standard input, media and source", "--source tray2 --media-type thick - <box.in.pgm",
     [](const StreamReport &r) {
       ASSERT_EQ(r.Pages().size(), 1u);
       // The stream holds the module's names, not the words of the command line: tray2 becomes
       // TRAY2 and thick becomes CARDSTOCK.
       EXPECT_EQ(r.Pages()[0]->mediaSource, "TRAY2");
       EXPECT_EQ(r.Pages()[0]->mediaType, "CARDSTOCK");
     }},
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages
// instead of the bytes of the struct.
void PrintTo(const PrintCase &c, std::ostream *out) { *out << c.name; }

class QelprintPrintTest : public QelprintTest, public testing::WithParamInterface<PrintCase> {};

// Both input files are written for every case, also for those that print the test page or the PDF;
// a new case can name them without further setup.
TEST_P(QelprintPrintTest, StreamHoldsWhatWasAskedFor) {
  WriteFile("two.in.pnm", PgmWithBox(40, 50, 5, 5, 10, 10) + PpmOfColour(30, 30, 200, 0, 0));
  WriteFile("box.in.pgm", PgmWithBox(51, 66, 10, 10, 20, 20));
  const StreamReport report = Print(GetParam().arguments);
  GetParam().check(report);
}

// Test names may hold only letters and digits here, so blanks and punctuation are dropped: "PNM,
// two images in one file" becomes PNMtwoimagesinonefile. Names must remain unique, so two cases
// must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Combinations, QelprintPrintTest, testing::ValuesIn(PrintCases),
                         [](const testing::TestParamInfo<PrintCase> &param) {
                           std::string name;
                           for (const char *c = param.param.name; *c; ++c) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST_F(QelprintTest, ImageOfThePaperSizeMapsDotForDot) {
  // A 5100 x 6600 image on Letter at 600 dpi is copied pixel for pixel: the black box is all
  // there is, and the module counts exactly its dots.
  WriteFile("page.in.pgm", PgmWithBox(5100, 6600, 1000, 2000, 300, 200));
  const StreamReport report = Print("page.in.pgm");
  ASSERT_EQ(report.Pages().size(), 1u);
  EXPECT_EQ(report.Pages()[0]->dotCount, 300 * 200);
}

TEST_F(QelprintTest, PngInput) {
  qelhost::BilevelImage image;
  image.width = 850;
  image.height = 1100;
  // Rows are padded to whole bytes: 850 pixels take (850 + 7) / 8 = 107 bytes.
  image.stride = (image.width + 7) / 8;
  image.bits.assign(image.stride * image.height, 0);
  // Byte 10 of a row holds pixels 80 to 87, and set bits are black. A hundred rows of 8 pixels, at
  // 36 dots each, make the 28800 dots expected below.
  for (uint32_t y = 100; y < 200; ++y) image.bits[y * image.stride + 10] = 0xff;
  qelhost::WriteBilevelPng(Path("in.png"), image, 100, 100);
  const StreamReport report = Print("in.png");
  ASSERT_EQ(report.Pages().size(), 1u);
  ExpectPage(*report.Pages()[0], "LETTER", 5100, 6600, 600);
  // Each image pixel becomes 6 x 6 dots.
  EXPECT_EQ(report.Pages()[0]->dotCount, 100 * 8 * 36);
}

TEST_F(QelprintTest, TonerSaveThinsAndTheIniFileAppliesAtInitialisation) {
  WriteFile("settings.in.ini", "[saving]\ntonersave = TRUE\n");
  const StreamReport plain = Print("");
  // The baseline for the comparisons below. Each Print overwrites job.prn, so the reports are kept
  // in variables rather than read again from the file.
  const long full = plain.Pages()[0]->dotCount;
  const StreamReport fromOption = Print("-o tonersave=TRUE");
  const StreamReport fromIni = Print("--config settings.in.ini --section saving");
  // The last -o of a key counts.
  const StreamReport overridden = Print("-o tonersave=TRUE -o tonersave=FALSE");
  const long thinned = fromOption.Pages()[0]->dotCount;
  // The bound asks for a clear reduction, at least a quarter of the dots, without fixing the exact
  // pattern; the INI run must then match the option's count exactly.
  EXPECT_LT(thinned, full * 3 / 4);
  EXPECT_GT(thinned, 0);
  EXPECT_EQ(fromIni.Pages()[0]->dotCount, thinned);
  EXPECT_EQ(overridden.Pages()[0]->dotCount, full);
}

// A misspelt key is a warning and not an error: the job is still printed and the status is 0.
TEST_F(QelprintTest, UnknownSettingWarnsWithCloseMatches) {
  const RunResult run = Qelprint("print -O job.prn -o tonersav=TRUE");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("no setting \"tonersav\"; did you mean tonersave?"), std::string::npos)
      << run.err;
}

TEST_F(QelprintTest, VerboseShowsTheSettingsAppliedAndQuietShowsNothing) {
  RunResult run = Qelprint("print -v -O job.prn -o tonersave=TRUE");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("*bTonerSave=00000001 (1)"), std::string::npos) << run.err;
  // The same misspelt key as in the test above, which warns without -q, so the empty text shows
  // that -q suppresses the warning.
  run = Qelprint("print -q -O job.prn -o tonersav=TRUE");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// The statuses group the causes: 2 for the command line, 3 for input, 4 for output and 5 for the
// render module. The message is a part of the error text, and the prefix is shell code run before
// qelprint.
struct FailureCase {
  const char *name;
  std::string arguments;
  int status;
  const char *message;
  std::string prefix = "";
};

TEST_F(QelprintTest, FailuresGiveOneLineAStatusAndNoOutput) {
  // The header takes 13 bytes and the image needs 10 x 10 x 3 = 300 more, of which 5 are there;
  // hence the fault at byte 13.
  WriteFile("bad.in.pnm", "P6 10 10 255\nshort");
  WriteFile("text.in.txt", "hello\n");
  const std::vector<FailureCase> cases = {
      {"missing file", "no-such.pdf", 3, "no-such.pdf: No such file or directory"},
      {"corrupt PNM", "bad.in.pnm", 3, "bad.in.pnm: corrupt PNM image at byte 13"},
      {"unsupported format", "text.in.txt", 3, "unsupported format"},
      {"encrypted PDF", "'" QEL_LOCKED_PDF "'", 3, "encrypted"},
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
  };
  for (const FailureCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = "job.prn";
    // The case name selects the output path here, so renaming either of these two cases also means
    // changing the comparison.
    if (std::string(c.name) == "output folder missing") output = "missing/job.prn";
    if (std::string(c.name) == "disk full") output = "/dev/full";
    // In the file size case the prefix ignores SIGXFSZ, and a started program inherits that. The
    // write then fails with an error that qelprint can report, instead of the signal ending the
    // process.
    const RunResult run = Qelprint("print -O " + output + " " + c.arguments, c.prefix);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Command line faults, status 2, print two lines; the others print one.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 2 ? 2 : 1)
        << run.err;
    // Even a job that fails midway must leave no partial job.prn. The cases share the folder, so
    // one leftover also fails the cases after it. The front() is evaluated only when the
    // expectation fails, when the list is not empty.
    EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
  }
}

TEST_F(QelprintTest, InspectCommand) {
  ASSERT_EQ(Qelprint("print -O testpage.prn").status, 0);
  // The folder for the page images has to exist beforehand; the nowhere case further down expects
  // status 4 without it.
  fs::create_directories(dir_ / "out");
  RunResult run = Qelprint("inspect --png out testpage.prn");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("well formed"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "testpage-1.png"));

  run = Qelprint("inspect --json - <testpage.prn");
  EXPECT_EQ(run.status, 0);
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(run.out.rfind("{\"bytes\": ", 0), 0u) << run.out;

  const std::string stream = Read("testpage.prn");
  // Half a stream ends before the job does, which is malformed content and gives 6; a stream file
  // that cannot be found gives 3.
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

TEST_F(QelprintTest, DocumentNamesBeyondAsciiComeBackFromInspect) {
  // The module writes bytes from 0x80 up unchanged in FILENAME: an accented name in UTF-8, and
  // the same name in Latin-1, as a host of that character set would pass it.
  struct Case {
    const char *file;
    const char *json;  // the name as the JSON summary gives it
  };
  // The first name is valid UTF-8 and appears unchanged in the JSON. In the second, the byte e9 is
  // not valid UTF-8 by itself, so it is escaped as the code point of the same value, 00e9.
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
    // The plain summary gives the name's raw bytes in both cases; only the JSON form escapes.
    EXPECT_NE(run.out.find(std::string("\"") + c.file + "\""), std::string::npos) << run.out;
    run = Qelprint("inspect --json named.prn");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.json), std::string::npos) << run.out;
  }
}

}  // namespace
