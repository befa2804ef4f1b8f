/*
 * Checks how symbolic setting values become numbers, and how two handlers turn such numbers into
 * flag bits. ParseSymbolicValue splits a text at blanks and bars, reads each token as a number or
 * a SymbolTable name, and ORs the results; ParseSymbolicSpan must agree with it on bounded text.
 * The trim and tag-plane handlers are then run on single RenderConfig fields through their
 * ConfigKeyTable rows, with the new field value, the returned change flag and the log checked
 * together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "config/config_internal.h"
#include "config/config.h"
#include "config_test_support.h"
#include "job_fixture.h"

namespace qeltest {
namespace {

// SymbolCount leaves out the closing null row, so indexing with it is valid and gives the
// terminator. A repeated name would make one of its two values unreachable by name, hence the set.
TEST(SymbolTable, HasItsNamesOnceAndEndsWithANullRow) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < SymbolCount; ++i) {
    // Must be fatal, because the next line builds a std::string from the name.
    ASSERT_NE(SymbolTable[i].name, nullptr) << "row " << i;
    EXPECT_TRUE(names.insert(SymbolTable[i].name).second) << SymbolTable[i].name;
  }
  EXPECT_EQ(SymbolTable[SymbolCount].name, nullptr);
  EXPECT_EQ(std::string(SymbolTable[0].name), "QEL_FEEDEDGE_EITHER");
  EXPECT_EQ(std::string(SymbolTable[SymbolCount - 1].name), "FALSE");
}

struct ParseCase {
  const char *name;
  const char *text;
  uint32_t expected;
};

class ParseSymbolicValueTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseSymbolicValueTest, ReadsNumbersAndNames) {
  const ParseCase &c = GetParam();
  EXPECT_EQ(ParseSymbolicValue(c.text), c.expected) << '"' << c.text << '"';
  // The bounded reader used inside INI images and OEM data agrees, and stops at a zero byte.
  std::string padded = std::string(c.text) + std::string("\0|7", 3);
  // The size passed includes the zero byte and the "|7" behind it. A reader that went on would OR
  // in 7, turning 600 (0x258) into 0x25F.
  EXPECT_EQ(ParseSymbolicSpan(padded.data(), padded.size()), c.expected);
}

// Tokens are ORed, not added: 600 | 1200 is 0x258 | 0x4B0 = 0x6F8. Unknown words give 0, but
// numbers among them still count, so "0x10 ; was 3 before" yields 0x10 | 3 = 0x13. Saturation
// comes before the sign: -4294967296 is first held at 0xFFFFFFFF, whose negation in 32 bits is 1.
// A tab doesn't separate tokens, so "TRUE\tTRUE" is one unknown name, yet it is skipped in front
// of a number. Digits after a leading 0 are octal, and 08 stops at the 8 with 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSymbolicValueTest,
    ::testing::Values(
        ParseCase{"Empty", "", 0}, ParseCase{"Decimal", "600", 600},
        ParseCase{"Hex", "0x6000", 0x6000}, ParseCase{"HexUpperPrefix", "0XfF", 0xFF},
        ParseCase{"Octal", "010", 8}, ParseCase{"OctalWithNonOctalDigit", "08", 0},
        ParseCase{"DigitsThenLetters", "12abc", 12}, ParseCase{"HexWithoutDigits", "0x", 0},
        ParseCase{"Zero", "0", 0}, ParseCase{"HexZero", "0x0", 0},
        ParseCase{"MinusOne", "-1", 0xFFFFFFFFu}, ParseCase{"Plus", "+7", 7},
        ParseCase{"NegativeHex", "-0x10", 0xFFFFFFF0u},
        ParseCase{"LargestDecimal", "4294967295", 0xFFFFFFFFu},
        ParseCase{"SaturatesAbove32Bits", "4294967296", 0xFFFFFFFFu},
        ParseCase{"SaturatesLongDecimal", "99999999999999999999999999", 0xFFFFFFFFu},
        ParseCase{"NegatesTheSaturatedValue", "-4294967296", 1},
        ParseCase{"SaturatesHex", "0x1FFFFFFFF", 0xFFFFFFFFu},
        ParseCase{"LeadingTabInsideToken", "\t42", 42},
        ParseCase{"True", "TRUE", 1}, ParseCase{"False", "FALSE", 0},
        ParseCase{"NamesAreCaseSensitive", "true", 0},
        ParseCase{"UnknownName", "QEL_NOT_A_NAME", 0},
        ParseCase{"NameWithTrailingText", "TRUEX", 0},
        ParseCase{"OnlySeparators", "  | || ", 0},
        ParseCase{"TabIsNoSeparator", "TRUE\tTRUE", 0},
        ParseCase{"NumbersOrTogether", "600 1200", 0x6F8},
        ParseCase{"PipeAndBlanks", " 1 | 2|4 ", 7},
        ParseCase{"FamiliesMix", "PXR_FORMAT_COLOR_RGB24|PXR_FORMAT_GRAY8_HI", 0x1002},
        ParseCase{"IntentsOr", "PXR_INTENT_PERCEPTUAL | PXR_INTENT_SATURATION", 3},
        ParseCase{"SharedValue", "QEL_CAPS_TRIM_BAND QEL_CAPS_TRIM_BAND_TO_CONTENT", 1},
        ParseCase{"LargestValue", "PXR_FORMAT_FLAG_DIFF", 0x10000000},
        ParseCase{"LastName", "PXR_FORMAT_TAG2", 0x300000},
        ParseCase{"DigitsInATrailingComment", "0x10 ; was 3 before", 0x13},
        ParseCase{"MinusZeroIsAName", "-0", 0}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(ParseSymbolicValue, NullTextGivesZero) { EXPECT_EQ(ParseSymbolicValue(nullptr), 0u); }

// Uses a writable array so that a parser which cut tokens by writing zero bytes into its input
// would be noticed.
TEST(ParseSymbolicValue, LeavesTheTextAsItWas) {
  char text[] = "TRUE|0x2 4";
  EXPECT_EQ(ParseSymbolicValue(text), 7u);
  EXPECT_STREQ(text, "TRUE|0x2 4");
}

// ---- The trim and tag-plane handlers ------------------------------------------------------------

struct HandlerCase {
  const char *name;
  uint32_t before;
  const char *value;
  uint32_t after;
  // What the handler reports, which is not the same as after != before: a tag-plane case expects 0
  // although the field is rewritten.
  int32_t result;
  bool logged;
};

std::string Describe(const ::testing::TestParamInfo<HandlerCase> &tp) { return tp.param.name; }

// Each handler runs on its row's field, and its rejection message names the row.
struct HandlerRow {
  const char *key;
  const char *tag;
  // A pointer to member, so that one Check can serve both ulCaps and ulOptions.
  uint32_t RenderConfig::*field;
};

class HandlerTest : public ::testing::TestWithParam<HandlerCase> {
 protected:
  void SetUp() override { host().Reset(); }
  // Starts from a zeroed record with only the row's field set, then calls the handler through the
  // table entry, which also proves that the row is wired to the right handler.
  void Check(const HandlerRow &row) {
    const HandlerCase &c = GetParam();
    const ConfigKeyEntry &entry = Row(row.key);
    RenderConfig record{};
    record.*row.field = c.before;
    // A writable copy, with room for the 259 characters to which values from an INI file are cut.
    char value[260];
    std::strcpy(value, c.value);
    EXPECT_EQ(entry.handler(&record, &entry, value), c.result);
    EXPECT_EQ(record.*row.field, c.after) << std::hex << record.*row.field;
    std::vector<std::string> lines = host().LogsWithTag(row.tag);
    if (c.logged) {
      EXPECT_EQ(lines, std::vector<std::string>{"1|" + std::string(c.value) +
                                                " is not a valid value for " + entry.displayName});
    } else {
      // Looks at the whole log rather than the handler's tag, so an accepted value has to be
      // entirely silent.
      EXPECT_TRUE(host().logs.empty());
    }
  }
};

// Separate classes give each handler its own list of cases; on a shared one, every case would run
// through both tests.
class TrimTest : public HandlerTest {};
class TagPlaneTest : public HandlerTest {};

// Mode 0 clears bits 0x1, 0x80 and 0x100. Mode 1 sets 0x100 and clears the other two, mode 2 sets
// 0x80 and clears only 0x1, and mode 3 adds 0x1 and clears nothing. So 0x103 with mode 2 becomes
// 0x182. Anything above 3 is logged and leaves the field as it was.
TEST_P(TrimTest, MapsTheModeOntoTheTrimmingBits) {
  Check({"trim", "ConfigHandleTrim", &RenderConfig::ulCaps});
}

// Depths 2, 4 and 24 select bits 0x100, 0x200 and 0x800 and clear the other two, so 0x305 with 24
// becomes 0x805. Unlike trim, 0 leaves the bits alone instead of clearing them.
TEST_P(TagPlaneTest, MapsTheDepthOntoTheTagBits) {
  Check({"tagPlane", "ConfigHandleTagPlane", &RenderConfig::ulOptions});
}

// 0x2 stands for the other bits of ulCaps, which no mode touches.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTest,
    ::testing::Values(
        HandlerCase{"NoneClearsAll", 0x183, "0", 0x2, 1, false},
        HandlerCase{"NoneAlreadyClear", 0x2, "0", 0x2, 0, false},
        HandlerCase{"UnknownWordIsNone", 0x3, "LEAVE_IT", 0x2, 1, false},
        HandlerCase{"EmptyValueIsNone", 0x81, "", 0x0, 1, false},
        HandlerCase{"PageFromBand", 0x3, "1", 0x102, 1, false},
        HandlerCase{"PageAlready", 0x102, "1", 0x102, 0, false},
        HandlerCase{"PageClearsArea", 0x182, "1", 0x102, 1, false},
        HandlerCase{"TrimBandNameIsModeOne", 0x3, "QEL_CAPS_TRIM_BAND", 0x102, 1, false},
        HandlerCase{"AreaKeepsPage", 0x103, "2", 0x182, 1, false},
        HandlerCase{"AreaAlreadyIgnoresPage", 0x182, "2", 0x182, 0, false},
        HandlerCase{"AreaFromNothing", 0x2, "2", 0x82, 1, false},
        HandlerCase{"BandKeepsTheOthers", 0x182, "3", 0x183, 1, false},
        HandlerCase{"BandAlready", 0x3, "3", 0x3, 0, false},
        HandlerCase{"FourIsRejected", 0x3, "4", 0x3, 0, true},
        HandlerCase{"TrimAreaNameIsRejected", 0x3, "QEL_CAPS_TRIM_AREA", 0x3, 0, true},
        HandlerCase{"MinusOneIsRejected", 0x3, "-1", 0x3, 0, true}),
    Describe);

// 0x5 stands for the other option bits, which no depth touches.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagPlaneTest,
    ::testing::Values(
        HandlerCase{"ZeroChangesNothing", 0x905, "0", 0x905, 0, false},
        HandlerCase{"UnknownWordChangesNothing", 0x905, "TAGS", 0x905, 0, false},
        HandlerCase{"TwoBits", 0x5, "2", 0x105, 1, false},
        HandlerCase{"FourBitsClearsTwo", 0x105, "4", 0x205, 1, false},
        HandlerCase{"TwentyFourBits", 0x305, "24", 0x805, 1, false},
        HandlerCase{"AlreadySet", 0x805, "24", 0x805, 0, false},
        // The other bit is cleared and written back, yet the result is 0: the wanted bit was set.
        HandlerCase{"AlreadySetClearsTheOthers", 0x305, "2", 0x105, 0, false},
        HandlerCase{"Tag2NameIsRejected", 0x5, "QEL_OPTION_TAG2", 0x5, 0, true},
        HandlerCase{"EightIsRejected", 0x205, "8", 0x205, 0, true}),
    Describe);

// The same 0 has opposite effects: trim clears 0x81 and returns 1, while the tag plane keeps 0x100
// and returns 0. Neither logs a rejection.
TEST(Handlers, NullTextCountsAsZero) {
  host().Reset();
  RenderConfig record{};
  record.ulCaps = 0x81;
  EXPECT_EQ(ConfigHandleTrim(&record, &Row("trim"), nullptr), 1);
  EXPECT_EQ(record.ulCaps, 0u);
  record.ulOptions = 0x100;
  EXPECT_EQ(ConfigHandleTagPlane(&record, &Row("tagPlane"), nullptr), 0);
  EXPECT_EQ(record.ulOptions, 0x100u);
  EXPECT_TRUE(host().logs.empty());
}

}  // namespace
}  // namespace qeltest
