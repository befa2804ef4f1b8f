// The job stream reader and inspector on hand-made streams: what a well-formed stream reports,
// and that a truncated, corrupt or foreign stream stops with a StreamError at the right offset.
#include "stream_inspector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "documents.h"
#include "host_error.h"
#include "stream_fixture.h"

namespace {

using qelstream::InspectStream;
using qelbase::StreamError;
using qeltest::Bytes;
using qeltest::EncodeBie;
using qeltest::JobText;
using qeltest::PageText;

// Runs the inspector and hands back the fault it reported.
StreamError FaultOf(const std::string &stream) {
  // Returns the StreamError by value so that a test can go on to compare its offset and reason. An
  // exception of another type is not caught here and fails the test by itself.
  try {
    InspectStream(Bytes(stream));
  } catch (const StreamError &error) {
    return error;
  }
  // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
  // and a dummy fault at offset 0 goes back to the caller.
  ADD_FAILURE() << "no fault reported";
  return StreamError(0, "");
}

TEST(StreamInspector, ReportsPagesImagesAndDots) {
  // 40 rows of 10 black dots make the 400 that the DOTCOUNT line states. The second page is all
  // white, so its count is 0 although it has an image.
  const std::string bie = EncodeBie(64, 40, 10);
  const std::string stream = JobText(PageText(bie, 400) + PageText(EncodeBie(64, 20, 0), 0));
  const qelstream::StreamReport report = InspectStream(Bytes(stream));
  ASSERT_EQ(report.jobs.size(), 1u);
  ASSERT_EQ(report.jobs[0].documents.size(), 1u);
  const qelstream::DocumentReport &document = report.jobs[0].documents[0];
  EXPECT_EQ(document.fileName, "test");
  EXPECT_EQ(document.compress, "JBIG");
  ASSERT_EQ(document.pages.size(), 2u);
  const qelstream::PageReport &page = document.pages[0];
  EXPECT_EQ(page.paper, "LETTER");
  EXPECT_EQ(page.paperWidth, 5100);
  EXPECT_EQ(page.resolution, 600);
  EXPECT_TRUE(page.ended);
  ASSERT_EQ(page.images.size(), 1u);
  EXPECT_EQ(page.images[0].width, 64u);
  EXPECT_EQ(page.images[0].height, 40u);
  EXPECT_EQ(page.images[0].blackDots, 400u);
  // The size counts the encoded image alone, without the IMAGELEN line that introduces it.
  EXPECT_EQ(page.images[0].bytes, bie.size());
  EXPECT_EQ(document.pages[1].images[0].blackDots, 0u);
  EXPECT_NE(qelstream::FormatReportJson(report).find("\"blackDots\": 400"), std::string::npos);
  EXPECT_NE(qelstream::FormatReportText(report).find("well formed"), std::string::npos);
}

TEST(StreamInspector, ImageInSeveralChunksAndTwoImagesInOnePage) {
  const std::string bie = EncodeBie(200, 300, 7);
  // 300 rows of 7 dots are 2100, cut into chunks of 50 bytes. The DOTCOUNT line after them closes
  // the first image, so the next IMAGELEN starts a new one instead of adding a chunk to it.
  std::string page = PageText(bie, 2100, 50);
  // A second image of the same page: its DOTCOUNT carries the dots of both.
  const std::string second = EncodeBie(200, 10, 1);
  page.insert(page.find("@PJL SET PAGESTATUS=END"),
              "@PJL SET IMAGELEN=" + std::to_string(second.size()) + "\r\n" + second +
                  "@PJL SET DOTCOUNT=2110\r\n");
  const auto report = InspectStream(Bytes(JobText(page)));
  const auto pages = report.Pages();
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0]->images.size(), 2u);
  // Rounded up, since the last chunk may be short: 101 bytes would be 3 chunks.
  EXPECT_EQ(pages[0]->images[0].chunks, (bie.size() + 49) / 50);
  // The last DOTCOUNT line stands for the page: 2100 dots from the first image and 10 rows of 1
  // dot from the second.
  EXPECT_EQ(pages[0]->dotCount, 2110);
}

TEST(StreamInspector, ImageFedOneByteAChunk) {
  // The image header itself spans twenty chunks.
  const std::string stream = JobText(PageText(EncodeBie(70, 9, 69), 621, 1));
  const auto report = InspectStream(Bytes(stream));
  const auto pages = report.Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0]->images[0].blackDots, 621u);
  EXPECT_EQ(pages[0]->images[0].width, 70u);
}

TEST(StreamInspector, BlankPageLeftBySuppressionIsNoFault) {
  // Suppression leaves a blank page's header and a DOTCOUNT of 0, no image and no page end.
  std::string blank = PageText("", 0);
  // Cuts from the page end line to the end of the text, so the next page's PAGESTATUS=START
  // follows the DOTCOUNT line directly.
  blank.erase(blank.find("@PJL SET PAGESTATUS=END"));
  const std::string stream = JobText(blank + PageText(EncodeBie(16, 16, 1), 16));
  const auto report = InspectStream(Bytes(stream));
  const auto pages = report.Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0]->suppressed);
  EXPECT_FALSE(pages[1]->suppressed);
}

// Copies beyond what every host sends are well formed, and noted; the count the hosts send is
// not.
TEST(StreamInspector, CopiesBeyondWhatHostsSendAreNoted) {
  // The two sides of the rule: 999 passes without a note, and the largest signed 32-bit number is
  // read without overflow and gets one.
  for (const auto &[copies, noted] : {std::pair{"999", false}, {"2147483647", true}}) {
    SCOPED_TRACE(copies);
    std::string page = PageText(EncodeBie(16, 16, 0), 0);
    const size_t at = page.find("@PJL SET COPIES=");
    ASSERT_NE(at, std::string::npos);
    // Replaces up to the CR only, which keeps the line's own ending in place.
    page.replace(at, page.find('\r', at) - at, std::string("@PJL SET COPIES=") + copies);
    const auto report = InspectStream(Bytes(JobText(page)));
    // Must stop the test on a mismatch, because notes[0] is read below.
    ASSERT_EQ(report.notes.size(), noted ? 1u : 0u);
    if (noted) {
      EXPECT_NE(report.notes[0].find("2147483647 copies, more than the 999 that a host sends"),
                std::string::npos) << report.notes[0];
      EXPECT_NE(qelstream::FormatReportText(report).find("note: offset"), std::string::npos);
    }
  }
}

TEST(StreamInspector, FlipAndEmptySheetMarks) {
  std::string page = PageText(EncodeBie(16, 16, 0), 0);
  page.insert(page.find("@PJL SET IMAGELEN"), "@PJL SET PURPOSE=MANUALDUPLEXEMPTYPAPER\r\n");
  // The flip mark stands before the page's PAGESTATUS=START and the empty sheet mark within its
  // header, yet both are expected on the same page's report.
  const std::string stream = JobText("@PJL SET MANUALDUPLEX=FLIPSIDE\r\n" + page);
  const auto report = InspectStream(Bytes(stream));
  const auto pages = report.Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0]->flipSide);
  EXPECT_TRUE(pages[0]->emptySheet);
}

TEST(StreamInspector, EveryTruncationIsAFaultWithinTheBytesGiven) {
  // Chunks of 16 bytes spread several IMAGELEN lines through the image, so the cuts fall inside
  // lines, between lines and inside data. The 30 rows of 3 dots match the 90 stated, which leaves
  // the cut as the only fault.
  const std::string stream = JobText(PageText(EncodeBie(40, 30, 3), 90, 16));
  // Stops short of the full length, as the whole stream is well formed. A stream that lacks just
  // its last byte must still fail.
  for (size_t length = 0; length < stream.size(); ++length) {
    SCOPED_TRACE(length);
    // An offset equal to length is allowed: it is the point where the next byte was expected.
    const StreamError error = FaultOf(stream.substr(0, length));
    EXPECT_LE(error.offset(), length);
  }
}

struct FaultCase {
  const char *name;
  std::string stream;
  // Counted from the first byte of the whole stream, not from the page or the image.
  uint64_t offset;
  const char *reason;  // found within the message
};

// Each case damages one well-formed job in one place and gives the offset where the reader should
// stop. The offsets are worked out from positions in the undamaged job, so a case that adds or
// removes bytes before the fault has to shift its offset by as many.
std::vector<FaultCase> FaultCases() {
  const std::string bie = EncodeBie(32, 8, 2);
  const std::string page = PageText(bie, 16);
  const std::string good = JobText(page);
  const size_t pageAt = good.find("@PJL SET PAGESTATUS=START");
  const size_t dotsAt = good.find("@PJL SET DOTCOUNT");
  const size_t imageAt = good.find("@PJL SET IMAGELEN");
  const size_t eojAt = good.find("@PJL EOJ");
  // The first byte of image data, just past the CR and LF of the IMAGELEN line.
  const size_t headerAt = good.find("\r\n", imageAt) + 2;
  // Works on a fresh copy for each case. A count of 0 inserts the text, and an empty text deletes
  // the bytes.
  const auto replaced = [&](size_t at, size_t count, const std::string &with) {
    std::string s = good;
    return s.replace(at, count, with);
  };
  std::string notSinglePlane = good;
  notSinglePlane[headerAt + 2] = 2;  // P, the number of planes
  std::string unended = good;
  // The page end line is 25 bytes with its CR and LF, so the EOJ line, where the missing end is
  // noticed, moves from eojAt to eojAt - 25.
  unended.erase(unended.find("@PJL SET PAGESTATUS=END"), 25);
  return {
      {"empty", "", 0, "empty"},
      {"a PDF", "%PDF-1.4\n%\xe2\xe3\n", 0, "not a job stream"},
      {"a PNG", "\x89PNG\r\n\x1a\n", 0, "not a job stream"},
      {"UEL without @PJL", "\x1b%-12345X@PCL\r\n", 9, "not \"@PJL\""},
      {"garbage between lines", replaced(pageAt, 0, "xyz"), pageAt, "expected a PJL line"},
      {"control byte in a line", replaced(pageAt + 5, 1, "\x01"), pageAt + 5, "inside a PJL line"},
      {"DEL in a line", replaced(pageAt + 5, 1, "\x7f"), pageAt + 5, "inside a PJL line"},
      {"CR without LF", replaced(pageAt + 26, 1, "X"), pageAt + 25, "CR without its LF"},
      {"IMAGELEN not a number", replaced(imageAt + 18, 0, "x"), imageAt, "not a positive"},
      {"IMAGELEN beyond the end", replaced(imageAt + 18, 0, "9"), headerAt + 1,
       "ends inside image data"},
      {"image not single-plane", notSinglePlane, headerAt, "single-plane"},
      {"DOTCOUNT wrong", replaced(dotsAt + 18, 2, "17"), dotsAt, "hold 16 black dots"},
      {"DOTCOUNT not a number", replaced(dotsAt + 18, 2, "1x"), dotsAt, "number"},
      {"page not ended", unended, eojAt - 25, "is not ended"},
      {"page end without a page", replaced(pageAt, 0, "@PJL SET PAGESTATUS=END\r\n"), pageAt,
       "closes no page"},
      {"no EOJ", replaced(eojAt, 10, ""), eojAt, "without \"@PJL EOJ\""},
      {"no closing UEL", good.substr(0, good.size() - 11), good.size() - 11,
       "without the closing UEL"},
      {"image without COMPRESS", replaced(good.find("@PJL SET COMPRESS"), 24, ""), imageAt - 24,
       "COMPRESS=JBIG"},
      {"line after EOJ", replaced(eojAt + 10, 0, "@PJL SET COPIES=1\r\n"), eojAt + 10,
       "after \"@PJL EOJ\""},
      {"bytes after the job", good + "junk", good.size(), "after the end of a job"},
  };
}

TEST(StreamInspector, FaultsNameTheirOffset) {
  for (const FaultCase &fault : FaultCases()) {
    SCOPED_TRACE(fault.name);
    const StreamError error = FaultOf(fault.stream);
    // The message is printed on a mismatch, since the number alone would not tell which check
    // stopped the reader.
    EXPECT_EQ(error.offset(), fault.offset) << error.what();
    EXPECT_NE(error.reason().find(fault.reason), std::string::npos) << error.what();
  }
}

// A bi-level image header and a stripe of arithmetic-coded zeros ended at once: the decoder
// would make up every row of the stripe from those few bytes.
std::string HostileBie(uint32_t width, uint32_t height, uint8_t options) {
  // Given as a list of characters because the bytes include zeros, at which a string literal would
  // end. The third byte is the single plane.
  std::string bie = {0, 0, 1, 0};
  for (uint32_t word : {width, height, height}) {  // XD, YD, and one stripe of all rows (L0)
    // Most significant byte first: 40000 becomes 00 00 9c 40. The three words bring the header to
    // 16 bytes.
    for (int shift = 24; shift >= 0; shift -= 8) bie += static_cast<char>(word >> shift);
  }
  bie += {0, 0, 0, static_cast<char>(options)};  // MX, MY, order, options
  // With these 6 bytes after the 20 of the header the image is 26 bytes long, whatever size it
  // claims.
  bie += {0, 0, 0, 0, '\xff', 0x02};                // four bytes of data, SDNORM
  return bie;
}

TEST(StreamInspector, ImagesBeyondWhatTheirBytesCanHonestlyHoldAreRefused) {
  // The bits of the header's options byte that the cases set. VariableLength lets the height in
  // the header stand for a count not yet known, so that height cannot be judged up front.
  constexpr uint8_t TypicalPrediction = 0x08, VariableLength = 0x20;
  struct Case {
    const char *name;
    std::string bie;
    const char *reason;
  };
  // Each case reaches a different limit, as the reasons show. The last has sides of 33600, which
  // is 14 in at 2400 dpi, and so is stopped by its total of about 1.1 billion dots and not by its
  // width or its rows.
  const Case cases[] = {
      {"2^31 one-dot rows", HostileBie(1, 0x80000000u, TypicalPrediction), "too large"},
      {"wider than the longest sheet", HostileBie(40000, 10, TypicalPrediction), "dots wide"},
      {"rows of unknown count without end", HostileBie(1, 0xffffffffu,
                                                        TypicalPrediction | VariableLength),
       "more than 33600 rows"},
      {"a sheet of 14 x 14 in at 2400 dpi from 26 bytes",
       HostileBie(33600, 33600, TypicalPrediction), "more than a printer's page image"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal has to come out the same whether or not pictures are asked for.
    for (bool pictures : {false, true}) {
      const std::string stream = JobText(PageText(c.bie, 0));
      // The first byte of the image. The fault may lie there or later, as some limits show only
      // once decoding has begun, but not in the lines before it.
      const size_t imageAt = stream.find("\r\n", stream.find("@PJL SET IMAGELEN")) + 2;
      qelstream::InspectOptions options;
      if (pictures) options.pngDir = "/nonexistent";  // never reached: the image is refused
      try {
        InspectStream(Bytes(stream), options);
        ADD_FAILURE() << "no fault reported";
      } catch (const StreamError &error) {
        EXPECT_GE(error.offset(), imageAt) << error.what();
        EXPECT_NE(error.reason().find(c.reason), std::string::npos) << error.what();
      }
    }
  }
}

// A page text with one header line replaced.
std::string PageWith(const std::string &bie, long dots, const std::string &from,
                     const std::string &to) {
  std::string page = PageText(bie, dots);
  // The text to replace must occur in the page exactly, line endings and order of lines included:
  // otherwise find gives npos and replace throws std::out_of_range. The first match is taken,
  // which lies in the header ahead of the image bytes.
  page.replace(page.find(from), from.size(), to);
  return page;
}

TEST(StreamInspector, PageHeadersWhoseSizeAndResolutionContradictAreFaults) {
  struct Case {
    const char *name;
    std::string from, to;
    const char *fault;  // null: consistent
  };
  // PAPERWIDTH is measured at the given RESOLUTION, PAPERLENGTH at 600 dpi throughout. Letter at
  // 1200 dpi is therefore 10200 / 1200 = 8.5 in across but still 6600 / 600 = 11 in long, and a
  // width of 20400 at 600 dpi comes to 34 in. A length of 8400 is 14 in and passes; 8460 is 14.1
  // in and does not.
  const Case cases[] = {
      {"Letter at 600 dpi", "RESOLUTION=600", "RESOLUTION=600", nullptr},
      {"Letter at 1200 dpi", "PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=6600\r\n@PJL SET RESOLUTION=600",
       "PAPERWIDTH=10200\r\n@PJL SET PAPERLENGTH=6600\r\n@PJL SET RESOLUTION=1200", nullptr},
      // What the module wrote for dpi.x=2400 before the host checked values.
      {"Letter four times too wide", "PAPERWIDTH=5100", "PAPERWIDTH=20400",
       "that is 34.00 x 11.00 in, not LETTER"},
      {"a resolution the printer lacks", "RESOLUTION=600", "RESOLUTION=300",
       "the printer prints at 600 or 1200 dpi across"},
      {"A4 named, Letter given", "PAPER=LETTER", "PAPER=A4", "not A4"},
      // The printer feeds every sheet short edge first: a page 11 in across is one it cannot.
      {"landscape Letter", "PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=6600",
       "PAPERWIDTH=6600\r\n@PJL SET PAPERLENGTH=5100",
       "11.00 x 8.50 in is wider than the printer feeds (at most 8.5 in across); turned, it would "
       "fit"},
      {"custom paper beyond the printer", "PAPER=LETTER\r\n@PJL SET PAPERWIDTH=5100",
       "PAPER=CUSTOM\r\n@PJL SET PAPERWIDTH=20400", "34.00 x 11.00 in is wider than the printer feeds"},
      {"custom paper longer than the printer's", "PAPER=LETTER\r\n@PJL SET PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=6600",
       "PAPER=CUSTOM\r\n@PJL SET PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=8460", "8.50 x 14.10 in is longer than the printer feeds"},
      {"custom paper below the smallest sheet", "PAPER=LETTER\r\n@PJL SET PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=6600",
       "PAPER=CUSTOM\r\n@PJL SET PAPERWIDTH=1200\r\n@PJL SET PAPERLENGTH=1200",
       "2.00 x 2.00 in is smaller than the printer's smallest sheet (3 x 5 in)"},
      {"custom paper of no size", "PAPER=LETTER\r\n@PJL SET PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=6600",
       "PAPER=CUSTOM\r\n@PJL SET PAPERWIDTH=0\r\n@PJL SET PAPERLENGTH=0",
       "a page of 0.00 x 0.00 in has no size"},
      {"Legal as custom paper", "PAPER=LETTER\r\n@PJL SET PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=6600",
       "PAPER=CUSTOM\r\n@PJL SET PAPERWIDTH=5100\r\n@PJL SET PAPERLENGTH=8400", nullptr},
  };
  // 8 rows of 1 dot match the count of 8 passed below. The image is far narrower than the pages,
  // which the consistent cases expect to be no fault.
  const std::string bie = EncodeBie(64, 8, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stream = JobText(PageWith(bie, 8, c.from, c.to));
    // ReadStream puts the fault into the report instead of throwing, so consistent and
    // contradictory headers can be checked the same way.
    const qelstream::StreamReport report = qelstream::ReadStream(Bytes(stream));
    EXPECT_EQ(report.faulty, c.fault != nullptr) << report.fault;
    if (c.fault != nullptr) {
      EXPECT_NE(report.fault.find(c.fault), std::string::npos) << report.fault;
      // The contradiction is between several lines, so the fault points at the start of the page
      // and not at one of them.
      EXPECT_EQ(report.faultOffset, stream.find("@PJL SET PAGESTATUS=START"));
    }
  }
}

TEST(StreamInspector, LargestPagesPass) {
  // Blank Legal pages, the best an honest page compresses: at the printer's highest resolution,
  // and at twice that across.
  for (uint32_t width : {10200u, 20400u}) {
    const std::string bie = EncodeBie(width, 8400, 0);
    const auto report = InspectStream(Bytes(JobText(PageText(bie, 0))));
    EXPECT_EQ(report.Pages()[0]->images[0].height, 8400u) << width;
  }
}

TEST(StreamInspector, APageCutShortByACancelledJobIsReportedAsSuch) {
  const std::string bie = EncodeBie(64, 40, 10);
  const std::string first = PageText(bie, 400);
  // The module's end of a cancelled job: the page ended in the middle of its image, then EOJ.
  const std::string cut = first.substr(0, first.find("@PJL SET IMAGELEN")) +
                          "@PJL SET IMAGELEN=10\r\n" + bie.substr(0, 10) +
                          "@PJL SET PAGESTATUS=END\r\n";
  qelstream::StreamReport report = InspectStream(Bytes(JobText(first + cut)));
  ASSERT_EQ(report.Pages().size(), 2u);
  EXPECT_FALSE(report.Pages()[0]->cutShort);
  EXPECT_TRUE(report.Pages()[1]->cutShort);
  // An image whose header was not complete is left out of the report.
  EXPECT_TRUE(report.Pages()[1]->images.empty());
  EXPECT_NE(qelstream::FormatReportText(report).find("cut short: the job was cancelled"),
            std::string::npos);
  // Only the job's end may follow such a page.
  const StreamError error = FaultOf(JobText(cut + first));
  // In a job without pages the EOJ line stands right after the job's header, so its position is
  // that header's length. Adding the cut page gives the start of the page that should not follow.
  EXPECT_EQ(error.offset(), cut.size() + JobText("").find("@PJL EOJ"));
  EXPECT_NE(error.reason().find("after a page that ended without its DOTCOUNT line"),
            std::string::npos) << error.what();
}

TEST(StreamInspector, ABrokenStreamKeepsWhatWasReadBeforeTheFault) {
  const std::string bie = EncodeBie(64, 40, 10);
  const std::string stream = JobText(PageText(bie, 400) + PageText(bie, 400));
  // The page end, EOJ and closing UEL lines take 25 + 10 + 11 = 46 bytes. Dropping 40 leaves the
  // first 6 bytes of the second page's end line, so that page is in the report with its image and
  // count but is not ended.
  const std::string cut = stream.substr(0, stream.size() - 40);
  const qelstream::StreamReport report = qelstream::ReadStream(Bytes(cut));
  ASSERT_TRUE(report.faulty);
  ASSERT_EQ(report.Pages().size(), 2u);
  EXPECT_EQ(report.Pages()[0]->images.size(), 1u);
  const std::string text = qelstream::FormatReportText(report);
  EXPECT_NE(text.find("source AUTO, media type PAPER"), std::string::npos) << text;
  EXPECT_NE(text.find("bytes in 1 chunk,"), std::string::npos) << text;
  EXPECT_NE(text.find("read up to a fault"), std::string::npos) << text;
  const std::string json = qelstream::FormatReportJson(report);
  EXPECT_NE(json.find("\"error\": \""), std::string::npos) << json;
  // The closing brace is part of the search so that an offset which merely begins with the same
  // digits does not match.
  EXPECT_NE(json.find("\"offset\": " + std::to_string(report.faultOffset) + "}"),
            std::string::npos) << json;
}

TEST(StreamInspector, CorruptImageDataNeverCrashes) {
  const std::string bie = EncodeBie(48, 48, 5);
  const std::string good = JobText(PageText(bie, 240));
  const size_t dataAt = good.find("\r\n", good.find("@PJL SET IMAGELEN")) + 2;
  // Each byte of the image past its header, turned over: a fault or a wrong count, never more.
  for (size_t i = 20; i < bie.size(); ++i) {
    std::string stream = good;
    stream[dataAt + i] = static_cast<char>(~stream[dataAt + i]);
    // Finishing without a fault is accepted too, since a changed byte need not alter the decoded
    // dots. Any exception other than StreamError fails the test.
    try {
      InspectStream(Bytes(stream));
    } catch (const StreamError &error) {
      // Damage may show up only in the dot count after the image, so any offset from the image
      // data on will do.
      EXPECT_GE(error.offset(), dataAt);
    }
  }
}

TEST(StreamInspector, PageThatFailsItsDotCountLeavesNoPicture) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel_inspect_fail." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  qelstream::InspectOptions options;
  options.pngDir = dir.string();
  options.pngStem = "job";
  // 20 rows of 9 dots are 180, and the page states 179. The image itself decodes, so the fault
  // appears only after a picture could have been made.
  const std::string stream = JobText(PageText(EncodeBie(30, 20, 9), 179));
  EXPECT_THROW(InspectStream(Bytes(stream), options), StreamError);
  // Looks for any entry at all, so a partly written or temporary file would fail the test as well.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

TEST(StreamInspector, WritesEachPageImageAsPng) {
  // A directory of this process's own: runs of other builds may share the temporary directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel_inspect_png." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  qelstream::InspectOptions options;
  options.pngDir = dir.string();
  options.pngStem = "job";
  const std::string stream = JobText(PageText(EncodeBie(30, 20, 9), 180));
  const auto report = InspectStream(Bytes(stream), options);
  // The name is the stem, a hyphen and the page's number counted from 1.
  const std::filesystem::path png = dir / "job-1.png";
  ASSERT_EQ(report.Pages()[0]->images[0].pngPath, png.string());
  std::ifstream in(png, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const qelinputs::RasterImage image = qelinputs::DecodeImages(bytes, png.string()).at(0);
  EXPECT_EQ(image.width, 30u);
  EXPECT_EQ(image.height, 20u);
  // A sample of 0 is black, and 20 rows of 9 dots give 180 of them. This also shows that black and
  // white were not swapped on the way into the PNG.
  EXPECT_EQ(std::count(image.samples.begin(), image.samples.end(), 0), 180);
  std::filesystem::remove_all(dir);
}

TEST(StreamInspector, PicturesHaveSquarePixelsUnlessDotsAreAsked) {
  const std::filesystem::path png = std::filesystem::temp_directory_path() /
                                    ("qel_square." + std::to_string(getpid()) + ".png");
  // Two rows of five dots at 1200 x 600 dpi: 11 10 0 and 01 00 1.
  qelstream::BilevelImage image;
  image.width = 5;
  image.height = 2;
  image.stride = 1;
  // The first dot is the top bit. One byte holds the five dots of a row, and its low three bits
  // are padding that must not show up in the picture.
  image.bits = {0b11100000, 0b01001000};
  // Reads the file anew on each call, as every write below goes to the same path.
  const auto decode = [&] {
    std::ifstream in(png, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return qelinputs::DecodeImages(bytes, png.string()).at(0);
  };
  // Each two dots across one pixel: black, gray where they differ, white; a last dot alone.
  qelstream::WriteBilevelPng(png.string(), image, 1200, 600, qelstream::PngPixels::Square);
  qelinputs::RasterImage picture = decode();
  EXPECT_EQ(picture.width, 3u);
  // The first row's pairs 11, 10 and the lone 0 give 0, 128 and 255; the second row's 01, 00 and
  // the lone 1 give 128, 255 and 0. Five dots make three pixels because the odd one keeps a pixel
  // to itself.
  EXPECT_EQ(picture.samples, (std::vector<uint8_t>{0, 128, 255, 128, 255, 0}));
  // Dot for dot when asked, and at one resolution both ways.
  for (const auto &[dpiX, pixels] : {std::pair{1200, qelstream::PngPixels::Dots},
                                     std::pair{600, qelstream::PngPixels::Square}}) {
    qelstream::WriteBilevelPng(png.string(), image, dpiX, 600, pixels);
    picture = decode();
    EXPECT_EQ(picture.samples,
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 0, 255, 255, 0}));
  }
  std::filesystem::remove(png);
}

}  // namespace
