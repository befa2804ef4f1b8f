// The reader of a printer's PJL answers: a table of what printers send and what is made of it,
// the bounds, and the status codes' meaning to a print client.
#include "pjl_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qelstream::ConditionOf;
using qelstream::PjlAnswerBounds;
using qelstream::PjlAnswerReader;
using qelstream::PjlDeviceStatus;

PjlAnswerReader Read(const std::string &bytes, PjlAnswerBounds bounds = {}) {
  PjlAnswerReader reader(bounds);
  reader.Feed({reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()});
  return reader;
}

struct AnswerCase {
  const char *what;
  std::string bytes;
  std::vector<PjlDeviceStatus> statuses;
  std::optional<int64_t> pageCount;
};

TEST(PjlAnswerReader, TakesWholeAnswersOnly) {
  const std::string ready = "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f";
  const AnswerCase cases[] = {
      {"ready", ready, {{10001, "READY", true}}, std::nullopt},
      {"status and page count in one read",
       ready + "@PJL INFO PAGECOUNT\r\nPAGECOUNT=10923\r\n\f",
       {{10001, "READY", true}},
       10923},
      {"a bare page count, LF only", "@PJL INFO PAGECOUNT\n  4711 \n\f", {}, 4711},
      {"an unasked message after the answer",
       ready + "@PJL USTATUS DEVICE\r\nCODE=41213\r\nDISPLAY=\"LOAD TRAY 2 LETTER\"\r\n"
               "ONLINE=FALSE\r\n\f",
       {{10001, "READY", true}, {41213, "LOAD TRAY 2 LETTER", false}},
       std::nullopt},
      {"keys of the printer's own passed over",
       "@PJL INFO STATUS\r\nCODE=40022\r\nDISPLAY=\"13.1 PAPER JAM\"\r\nLOCATION=TRAY1\r\n\f",
       {{40022, "13.1 PAPER JAM", std::nullopt}},
       std::nullopt},
      {"the echo of the request before the answer",
       "@PJL ECHO 1234\r\n\f" + ready, {{10001, "READY", true}}, std::nullopt},
      {"cut short: no form feed", "@PJL INFO STATUS\r\nCODE=41213\r\n", {}, std::nullopt},
      {"a new answer before the form feed drops the first",
       "@PJL INFO STATUS\r\nCODE=41213\r\n" + ready, {{10001, "READY", true}}, std::nullopt},
      {"a code of four digits", "@PJL INFO STATUS\r\nCODE=1001\r\n\f", {}, std::nullopt},
      {"a code of letters", "@PJL INFO STATUS\r\nCODE=1OOO1\r\n\f", {}, std::nullopt},
      {"no code", "@PJL INFO STATUS\r\nDISPLAY=\"READY\"\r\n\f", {}, std::nullopt},
      {"an unquoted display", "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=READY\r\n\f", {},
       std::nullopt},
      {"online neither true nor false", "@PJL INFO STATUS\r\nCODE=10001\r\nONLINE=MAYBE\r\n\f",
       {}, std::nullopt},
      {"a control byte in the display",
       "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"RE\x1b" "ADY\"\r\n\f", {}, std::nullopt},
      {"a page count beyond twelve digits", "@PJL INFO PAGECOUNT\r\n1234567890123\r\n\f", {},
       std::nullopt},
      {"a page count with a sign", "@PJL INFO PAGECOUNT\r\nPAGECOUNT=-5\r\n\f", {},
       std::nullopt},
      {"values before any answer's first line", "CODE=41213\r\n\fPAGECOUNT=5\r\n\f", {},
       std::nullopt},
      {"garbage", std::string("\x00\xff\x13garbage=\"\"\f\f\f\x0c@PJ", 20), {}, std::nullopt},
  };
  for (const AnswerCase &c : cases) {
    SCOPED_TRACE(c.what);
    const PjlAnswerReader reader = Read(c.bytes);
    EXPECT_EQ(reader.Statuses(), c.statuses);
    EXPECT_EQ(reader.PageCount(), c.pageCount);
    EXPECT_FALSE(reader.Cut());
  }
}

TEST(PjlAnswerReader, AnswersSplitAnywhereReadTheSame) {
  const std::string answer =
      "@PJL INFO STATUS\r\nCODE=40021\r\nDISPLAY=\"CLOSE DOOR\"\r\nONLINE=FALSE\r\n\f"
      "@PJL INFO PAGECOUNT\r\nPAGECOUNT=77\r\n\f";
  for (size_t split = 0; split <= answer.size(); ++split) {
    PjlAnswerReader reader;
    const auto *bytes = reinterpret_cast<const uint8_t *>(answer.data());
    reader.Feed({bytes, split});
    reader.Feed({bytes + split, answer.size() - split});
    ASSERT_EQ(reader.Statuses(), (std::vector<PjlDeviceStatus>{{40021, "CLOSE DOOR", false}}))
        << split;
    ASSERT_EQ(reader.PageCount(), 77) << split;
  }
}

TEST(PjlAnswerReader, StopsAtItsBounds) {
  const std::string ready = "@PJL INFO STATUS\r\nCODE=10001\r\n\f";
  PjlAnswerBounds bounds;
  bounds.maxBytes = 100;
  // A flood: the answer read first counts, nothing past the byte bound is taken.
  PjlAnswerReader flood = Read(ready + std::string(100000, 'A') + ready, bounds);
  EXPECT_TRUE(flood.Cut());
  EXPECT_EQ(flood.BytesTaken(), 100u);
  EXPECT_EQ(flood.Statuses().size(), 1u);

  bounds = {};
  bounds.maxLines = 3;
  PjlAnswerReader lines = Read(ready + "\n\n\n\n" + ready, bounds);
  EXPECT_TRUE(lines.Cut());
  EXPECT_EQ(lines.Statuses().size(), 1u);  // the second answer lies past the line bound

  // A line past its bound spoils its answer, and the reader goes on with the next one.
  bounds = {};
  bounds.maxLineBytes = 40;
  PjlAnswerReader longLine = Read(
      "@PJL INFO STATUS\r\nCODE=40022\r\nDISPLAY=\"" + std::string(60, 'J') + "\"\r\n\f" + ready,
      bounds);
  EXPECT_FALSE(longLine.Cut());
  EXPECT_EQ(longLine.Statuses(), (std::vector<PjlDeviceStatus>{{10001, "", std::nullopt}}));

  // The panel text is kept to its bound.
  bounds = {};
  bounds.maxDisplayBytes = 5;
  EXPECT_EQ(Read("@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"READY NOW\"\r\n\f", bounds)
                .Statuses()
                .at(0)
                .display,
            "READY");
}

struct ConditionCase {
  int code;
  std::optional<bool> online;
  std::vector<std::string> reasons;
  bool stopped;
};

TEST(PjlCondition, MapsTheStatusTable) {
  const ConditionCase cases[] = {
      {10001, true, {}, false},                      // ready
      {10002, false, {"offline"}, true},             // ready, off line
      {10003, std::nullopt, {}, false},              // warming up
      {10023, true, {}, false},                      // processing a job
      {10006, true, {"toner-low"}, false},           // toner low, printing on
      {40038, false, {"toner-low"}, true},           // toner low, waiting
      {40010, false, {"toner-empty"}, true},         // no cartridge
      {40046, false, {"toner-empty"}, true},         // insert the cartridge
      {11201, true, {"media-empty"}, false},         // tray 2 empty, another feeds
      {41213, false, {"media-empty"}, true},         // load tray 2, Letter
      {41001, std::nullopt, {"media-empty"}, true},  // load the manual feed
      {40022, false, {"media-jam"}, true},           // paper jam
      {42101, false, {"media-jam"}, true},           // one page jammed, place 01
      {44002, false, {"media-jam"}, true},
      {40021, false, {"door-open"}, true},
      {40079, false, {"offline"}, true},             // taken off line
      {10001, false, {"offline"}, true},             // ready yet off line
      {30016, true, {"other"}, false},               // memory overflow, continues
      {40019, false, {"other"}, true},               // output bin full
      {50001, false, {"other"}, true},               // needs service
      {40000, true, {}, false},                      // sleeping
      {25001, std::nullopt, {}, false},              // not in the table
      {69999, false, {}, false},                     // not in the table, even off line
  };
  for (const ConditionCase &c : cases) {
    SCOPED_TRACE(c.code);
    const qelstream::PjlCondition condition = ConditionOf({c.code, "", c.online});
    EXPECT_EQ(condition.reasons, c.reasons);
    EXPECT_EQ(condition.stopped, c.stopped);
  }
}

}  // namespace
