#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config_test_support.h"
#include "job_fixture.h"
#include "stream/stream.h"

namespace qeltest {
namespace {

// A block of exactly count bytes on the heap, so that the sanitizer build catches any read past it.
struct OemBlock {
  // The count must not exceed the size of bytes, since the range is copied without a check.
  explicit OemBlock(const std::string &bytes, size_t count) : bytes_(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)) {}
  explicit OemBlock(const std::string &bytes) : OemBlock(bytes, bytes.size()) {}
  // An empty vector may return a null or a non-null pointer; the explicit null makes the empty
  // case the same everywhere.
  const void *data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  std::vector<char> bytes_;
};

class OemTest : public ::testing::Test {
 protected:
  // Also called by hand inside loops over many counts, so that each pass starts from the defaults
  // and an empty log.
  void SetUp() override {
    host().Reset();
    ConfigSetDefaults(&record);
  }
  // Lines of the list form. The structure form logs under QelConfigApplyStructOEM, except for its
  // warning about bIgnoreOEM, which appears here.
  std::vector<std::string> Rows() const { return host().LogsWithTag("QelConfigApplyStringOEM"); }
  RenderConfig record{};
};

// ---- The list form -------------------------------------------------------------------------------

struct ModelNameCase {
  const char *name;
  std::string data;
  size_t count;  // bytes given; npos for all
  bool list;
};

class ModelNameTest : public ::testing::TestWithParam<ModelNameCase> {};

TEST_P(ModelNameTest, TellsTheFormsApart) {
  const ModelNameCase &c = GetParam();
  OemBlock block(c.data, c.count == std::string::npos ? c.data.size() : c.count);
  EXPECT_EQ(OemHasModelName(block.data(), block.size()), c.list ? 1 : 0);
}

// The data is a list when one of its entries begins with exactly "modelName=", wherever that entry
// stands and even if its value is empty. A blank, a longer name or a missing '=' makes it a
// structure. The name has 9 letters, so a count of 9 ends just before the '=' and a count of 10
// just includes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelNameTest,
    ::testing::Values(
        ModelNameCase{"First", List({"modelName=QL-1", "dpi.x=1200"}), std::string::npos, true},
        ModelNameCase{"Later", List({"dpi.x=1200", "modelName="}), std::string::npos, true},
        ModelNameCase{"Unterminated", List({"a=1"}) + "modelName=Q", std::string::npos, true},
        ModelNameCase{"NoModelName", List({"dpi.x=1200", "media=A4"}), std::string::npos, false},
        ModelNameCase{"BlankBefore", List({" modelName=QL-1"}), std::string::npos, false},
        ModelNameCase{"BlankBeforeEquals", List({"modelName =QL-1"}), std::string::npos, false},
        ModelNameCase{"LongerName", List({"modelNames=QL-1"}), std::string::npos, false},
        ModelNameCase{"NoEquals", List({"modelName"}), std::string::npos, false},
        ModelNameCase{"InsideAValue", List({"media=modelName=x"}), std::string::npos, false},
        ModelNameCase{"CountEndsBeforeTheEquals", List({"modelName=QL-1"}), 9, false},
        ModelNameCase{"CountEndsAfterTheEquals", List({"modelName=QL-1"}), 10, true},
        ModelNameCase{"StructureBytes", std::string(906, '\0'), std::string::npos, false},
        ModelNameCase{"Empty", "", 0, false}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST(OemLookups, FindTheFirstEntryOfAKey) {
  OemBlock block(List({"modelName=Q", "contrast =9", "data1=5", "data1=6", "data10=7", "media=  A4 ",
                       "empty="}) +
                 "tail=end");
  uint32_t value = 99;
  // The whole key is compared and the first entry wins: "data1" gives 5, not the 6 of its second
  // entry nor the 7 of "data10".
  EXPECT_EQ(OemGetNumber("data1", block.data(), block.size(), &value), 1);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(OemGetNumber("contrast", block.data(), block.size(), &value), 0);  // blank before '='
  // A failed lookup leaves the caller's value as it was, so a row without an entry can keep its
  // earlier setting. An entry with an empty value is different: it counts as found and gives 0.
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(OemGetNumber("empty", block.data(), block.size(), &value), 1);
  EXPECT_EQ(value, 0u);
  char dest[8];
  // The fill shows what is written: the five characters of the value, blanks included, and then
  // zeros up to the full size of 8.
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(OemGetString("media", block.data(), block.size(), dest, sizeof dest), 1);
  EXPECT_EQ(std::string(dest, sizeof dest), std::string("  A4 \0\0\0", 8));
  // A value that fills the buffer gets no terminator, so the result is compared by length. A
  // caller that needs a C string must pass one byte less than its buffer holds.
  EXPECT_EQ(OemGetString("tail", block.data(), block.size(), dest, 3), 1);  // at most destSize
  EXPECT_EQ(std::string(dest, 3), "end");
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(OemGetString("absent", block.data(), block.size(), dest, sizeof dest), 0);
  EXPECT_EQ(std::string(dest, sizeof dest), std::string(8, 'x'));
}

TEST_F(OemTest, AppliesTheListThroughTheKeyTable) {
  record.sContrast = 12;  // as an INI section might have left it
  // The rows are applied in the order of the table, not of the list. That matters for caps and
  // trim, which share ulCaps: caps, row 5, stores 0x183, and then the empty trim, row 6, clears
  // 0x181 and leaves 2. Of the two dpi.x entries the first counts. 0x1FF is cut to the byte FF,
  // and the 40 letters of media to 31 and a terminator.
  OemBlock block(List({"modelName=QL-1", "dpi.x=1200", "dpi.x=2400", "trim=", "caps=0x183",
                       "media=" + std::string(40, 'M'), "printjobdocname= spaced ", "tonersave=TRUE",
                       "data2=", "duplexMode=0x1FF", "contrast =3"}));
  QelConfigApplyOEM(block.data(), block.size(), &record);
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), ConfigKeyCount);
  EXPECT_EQ(rows[0], "3| cRscDir=\"\"");
  EXPECT_EQ(rows[1], "3|*szDpi.cx=000004B0 (1200)");
  EXPECT_EQ(rows[5], "3|*ulCaps=00000183 (387)");
  EXPECT_EQ(rows[6], "3|*ulCaps (Trimming)=00000002 (2)");  // an empty trim clears the three bits
  EXPECT_EQ(rows[8], "3|*ucDuplexMode=FF (-1)");
  // "contrast =3" does not match its key because of the blank, so the row is logged without the
  // marker and keeps the 12 set above.
  EXPECT_EQ(rows[14], "3| sContrast=000C (12)");
  EXPECT_EQ(rows[37], "3|*cMedia=\"" + std::string(31, 'M') + "\"");
  EXPECT_EQ(rows[41], "3|*iData2=00000000 (0)");
  EXPECT_EQ(rows[45], "3|*bTonerSave=00000001 (1)");
  EXPECT_EQ(rows[47], "3|*cPrintJobDocName=\" spaced \"");
  EXPECT_EQ(record.szDpi.cx, 1200);
  EXPECT_EQ(record.ulCaps, 0x2u);
  EXPECT_EQ(record.sContrast, 12);
  EXPECT_EQ(record.cCmmModule[0], '\0');
  EXPECT_EQ(record.bApplied, 0);
  // One line for each row, whether or not the list had an entry for it, and nothing else.
  EXPECT_EQ(host().logs.size(), ConfigKeyCount);
}

TEST_F(OemTest, IgnoreOemStopsTheList) {
  OemBlock block(List({"modelName=QL-1", "ignoreOem=TRUE", "dpi.x=1200"}));
  QelConfigApplyOEM(block.data(), block.size(), &record);
  // The flag is looked at before the table is walked. The row of dpi.x comes before that of
  // ignoreOem, yet its value stays 600 and no row is logged.
  EXPECT_EQ(Rows(), std::vector<std::string>{"2|bIgnoreOEM is TRUE, ignoring this OEM data"});
  EXPECT_EQ(host().logs.size(), 1u);
  EXPECT_EQ(record.bIgnoreOEM, 1);
  EXPECT_EQ(record.szDpi.cx, 600);
}

TEST_F(OemTest, IgnoreOemZeroIsAppliedLikeAnyRow) {
  record.bIgnoreOEM = 0;
  OemBlock block(List({"modelName=QL-1", "ignoreOem=0", "dpi.x=1200"}));
  QelConfigApplyOEM(block.data(), block.size(), &record);
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), ConfigKeyCount);
  EXPECT_EQ(rows[33], "3|*bIgnoreOEM=00000000 (0)");
  EXPECT_EQ(record.szDpi.cx, 1200);
}

TEST_F(OemTest, AListEndingWithoutATerminatorEndsAtTheCount) {
  std::string data = List({"modelName=QL-1"}) + "media=Bond";
  // The last four characters are cut off and given back one by one. At the first count the block
  // ends right after "media=", which gives an empty text; then come "B", "Bo", "Bon" and "Bond".
  for (size_t count = data.size() - 4; count <= data.size(); ++count) {
    SetUp();
    OemBlock block(data, count);
    QelConfigApplyOEM(block.data(), block.size(), &record);
    EXPECT_EQ(std::string(record.cMedia), std::string("Bond").substr(0, count - (data.size() - 4)));
  }
}

// The start of document applies the OEM data unless bIgnoreOEM is set or there is none; OEM
// data that sets bIgnoreOEM keeps it from every later document.
class OemThroughDocumentTest : public JobFixture {};

// The flag is kept in the context's configuration and outlives a document. The second list sets
// it, so the third is not even read: its ignoreOem=0 cannot clear the flag again.
TEST_F(OemThroughDocumentTest, LaterDocumentsSkipTheDataOnceIgnored) {
  ASSERT_EQ(Init(), STATUS_OK);
  OemBlock first(List({"modelName=Q", "dpi.x=1200", "ignoreOem=0"}));
  ASSERT_EQ(PrepareDocument(ctx, first.data(), first.size()), STATUS_OK);
  EXPECT_EQ(ctx->config.szDpi.cx, 1200);
  OemBlock stop(List({"modelName=Q", "ignoreOem=1", "dpi.x=2400"}));
  ASSERT_EQ(PrepareDocument(ctx, stop.data(), stop.size()), STATUS_OK);
  EXPECT_EQ(ctx->config.bIgnoreOEM, 1);
  // Drops the lines of the first two documents, so that the empty log below speaks for the third
  // alone.
  host().Reset();
  OemBlock later(List({"modelName=Q", "ignoreOem=0", "dpi.x=2400"}));
  ASSERT_EQ(PrepareDocument(ctx, later.data(), later.size()), STATUS_OK);
  EXPECT_TRUE(host().LogsWithTag("QelConfigApplyStringOEM").empty());
  EXPECT_EQ(ctx->config.bIgnoreOEM, 1);
}

TEST_F(OemThroughDocumentTest, NoDataOrNoSizeAppliesNothing) {
  ASSERT_EQ(Init(), STATUS_OK);
  OemBlock list(List({"modelName=Q", "dpi.x=1200"}));
  // A null pointer with a size and a pointer with size 0 are both taken as no data, so neither
  // loader runs.
  ASSERT_EQ(PrepareDocument(ctx, nullptr, list.size()), STATUS_OK);
  ASSERT_EQ(PrepareDocument(ctx, list.data(), 0), STATUS_OK);
  EXPECT_TRUE(host().LogsWithTag("QelConfigApplyStringOEM").empty());
  EXPECT_TRUE(host().LogsWithTag("QelConfigApplyStructOEM").empty());
}

// ---- The structure form --------------------------------------------------------------------------

void Put32(std::string &s, size_t offset, uint32_t v) { std::memcpy(&s[offset], &v, 4); }
// As in Put32, memcpy is used because the structure is packed: the 32-bit field at 238, for one,
// is not on a multiple of 4. The string must already be long enough.
void Put16(std::string &s, size_t offset, int16_t v) { std::memcpy(&s[offset], &v, 2); }

// A full structure with a value in every field the module reads, and bytes beyond 906.
std::string FullStruct() {
  std::string s(1000, '\0');
  for (size_t i = 0; i < 232; ++i) s[i] = static_cast<char>('a' + i % 26);  // never read
  Put32(s, 232, 0x1000);                                                  // dwColorFormat
  Put16(s, 236, 2);                                                       // sScreening
  // The low two bits of the first number give the intent: 6 is binary 110 and gives 2, and
  // 0xFFFFFFF1 ends in 01 and gives 1. The second number is taken over as it is, as the 7 of the
  // graphics option shows.
  Put32(s, 238, 6);                                                       // text: intent 2
  Put32(s, 242, 0);
  Put32(s, 302, 0xFFFFFFF1u);                                             // image: intent 1
  Put32(s, 306, 1);
  Put32(s, 366, 3);                                                       // graphics
  Put32(s, 370, 7);
  Put32(s, 430, 0);                                                       // general
  Put32(s, 434, 1);
  Put16(s, 494, 2);                                                       // sProfile
  // No terminator is written; the zeros the string was filled with end the name inside its field
  // of 200 bytes.
  std::memcpy(&s[496], "sRGB.icc", 8);
  Put16(s, 696, 1);                                                       // sScreen
  std::memcpy(&s[698], "fine.hft", 8);
  Put16(s, 898, 1200);
  Put16(s, 900, -300);
  Put16(s, 902, -20);
  Put16(s, 904, 35);
  return s;
}

struct StructLine {
  // The smallest count that covers the field, that is, the offset of its end: dwColorFormat starts
  // at 232 and needs 236. An option block spans 64 bytes, 238 to 302 for text, and is skipped
  // unless it is there in full.
  uint32_t needed;
  const char *line;
};

// In the order in which the fields are applied, which shows in the resolution: the X value sets
// both directions, and the Y value then replaces szDpi.cy. With a count of 900 or 901 both are
// therefore 1200.
const StructLine FullStructLines[] = {
    {236, "3|dwColorFormat=00001000 -> uFormat=00001000"},
    {238, "3|sScreening=2 -> bUseErrDiff=1"},
    {302, "3|dwTextOption=6,0 -> uIntent=2, bK=0"},
    {366, "3|dwImageOption=-15,1 -> uIntent=1, bK=1"},
    {430, "3|dwGraphicsOption=3,7 -> uIntent=3, bK=7"},
    {494, "3|dwGeneralOption=0,1 -> uIntent=0, bK=1"},
    {696, "3|sProfile=2, profile_name=sRGB.icc -> bCmm=1, cProfile=sRGB.icc"},
    {898, "3|sScreen=1, screen_name=fine.hft -> cHalftone=fine.hft"},
    {900, "3|sXResolution=1200  -> szDpi.cx=1200, szDpi.cy=1200"},
    {902, "3|sYResolution=-300  -> szDpi.cx=1200, szDpi.cy=-300"},
    {904, "3|sContrast=-20"},
    {906, "3|sBrightness=35"},
};

class StructSizeTest : public OemTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StructSizeTest, AppliesTheFieldsTheCountCovers) {
  const uint32_t count = GetParam();
  OemBlock block(FullStruct(), count);
  // Marks the profile, so that a count below 696 can be seen to leave the field alone.
  record.cProfile[0] = 'x';
  QelConfigApplyOEM(block.data(), block.size(), &record);
  std::vector<std::string> expected;
  for (const StructLine &line : FullStructLines) {
    if (count >= line.needed) expected.push_back(line.line);
  }
  EXPECT_EQ(host().LogsWithTag("QelConfigApplyStructOEM"), expected);
  EXPECT_EQ(host().logs.size(), expected.size());
  RenderConfig defaults{};
  ConfigSetDefaults(&defaults);
  EXPECT_EQ(record.uFormat, count >= 236 ? 0x1000u : defaults.uFormat);
  EXPECT_EQ(record.bErrDiff, count >= 238 ? 1 : 0);
  EXPECT_EQ(record.uIntents[PXR_OBJECT_TEXT], count >= 302 ? 2u : 1u);
  EXPECT_EQ(record.bK[PXR_OBJECT_IMAGE_GRAY], 1);  // set to 1 by default and by the data
  // The gray image intent follows the general option, not the image option. With a count of 493
  // the image option has been applied with intent 1, but this entry still holds its default of 2;
  // from 494 on it is 0.
  EXPECT_EQ(record.uIntents[PXR_OBJECT_IMAGE_GRAY], count >= 494 ? 0u : 2u);
  EXPECT_STREQ(record.cProfile, count >= 696 ? "sRGB.icc" : "x");
  EXPECT_STREQ(record.cHalftone, count >= 898 ? "fine.hft" : "");
  EXPECT_EQ(record.szDpi.cx, count >= 900 ? 1200 : 600);
  EXPECT_EQ(record.szDpi.cy, count >= 902 ? -300 : count >= 900 ? 1200 : 600);
  EXPECT_EQ(record.sContrast, count >= 904 ? -20 : 0);
  EXPECT_EQ(record.sBrightness, count >= 906 ? 35 : 0);
  EXPECT_EQ(record.bApplied, 0);
}

// The counts lie on both sides of the field ends, where a comparison that is off by one would
// show: 235 applies nothing, 236 the format, 237 still only the format.
INSTANTIATE_TEST_SUITE_P(Sizes, StructSizeTest,
                         ::testing::Values(0u, 1u, 235u, 236u, 237u, 238u, 300u, 301u, 302u, 493u,
                                           494u, 695u, 696u, 700u, 897u, 898u, 899u, 900u, 901u,
                                           902u, 904u, 905u, 906u, 1000u));

// Every count from 0 past the structure's end, each in a block of exactly that size.
TEST_F(OemTest, EveryStructureSizeIsReadWithinItsCount) {
  const std::string full = FullStruct();
  for (uint32_t count = 0; count <= full.size(); ++count) {
    SetUp();
    OemBlock block(full, count);
    QelConfigApplyOEM(block.data(), block.size(), &record);
    // One line is expected for each field covered. The values are checked in the test above, so
    // here the number of lines is enough.
    size_t expected = 0;
    for (const StructLine &line : FullStructLines) expected += count >= line.needed ? 1 : 0;
    ASSERT_EQ(host().logs.size(), expected) << "count " << count;
  }
}

// A list cut at every byte: entries end at the count, and nothing past it is read.
TEST_F(OemTest, EveryTruncationOfAListIsReadWithinItsCount) {
  // Up to a count of 9 the block is not yet a list, and it is far too short for the first field of
  // the structure, so the defaults stay. From 10 on it is read as a list.
  const std::string full = List({"modelName=QL-1", "media=Bond", "dpi.x=1200", "trim=3"});
  for (uint32_t count = 0; count <= full.size(); ++count) {
    SetUp();
    OemBlock block(full, count);
    QelConfigApplyOEM(block.data(), block.size(), &record);
    // "dpi.x=1200" lies at bytes 26 to 35; its value grows digit by digit from byte 32 on.
    const int32_t dpi[] = {0, 1, 12, 120, 1200};
    // At a count of 32 the entry ends at its '=' and gives 0; 33 gives 1, 34 gives 12, and from 36
    // on the number is complete.
    EXPECT_EQ(record.szDpi.cx, count < 32 ? 600 : dpi[count < 36 ? count - 32 : 4]) << count;
    EXPECT_LE(std::strlen(record.cMedia), 4u);
  }
}

TEST_F(OemTest, KeyValueStringsWithoutAModelNameAreAStructure) {
  std::string data = List({"dpi.x=1200", "media=A4"});
  // With 300 bytes the format and the screening are covered, but not the text option, which needs
  // 302. The strings themselves lie in the first 232 bytes, which the structure form does not
  // read.
  data.resize(300, '\0');
  OemBlock block(data);
  QelConfigApplyOEM(block.data(), block.size(), &record);
  EXPECT_EQ(record.szDpi.cx, 600);
  EXPECT_EQ(host().LogsWithTag("QelConfigApplyStructOEM").size(), 2u);  // format, screening
  EXPECT_TRUE(Rows().empty());
}

struct ProfileCase {
  const char *name;
  int16_t sProfile;
  int32_t bCmm;
  bool copied;
  const char *line;
};

class ProfileTest : public OemTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, SetsColourManagementAndTheProfile) {
  const ProfileCase &c = GetParam();
  std::string s = FullStruct();
  Put16(s, 494, c.sProfile);
  // The block ends with the profile field, so that its line is the last one in the log.
  OemBlock block(s, 696);
  // A value that no case expects, so that each case proves that bCmm is written. Only sProfile 1
  // turns it off, and only 2 copies the name.
  record.bCmm = 7;
  QelConfigApplyOEM(block.data(), block.size(), &record);
  EXPECT_EQ(record.bCmm, c.bCmm);
  EXPECT_STREQ(record.cProfile, c.copied ? "sRGB.icc" : "");
  EXPECT_EQ(host().LogsWithTag("QelConfigApplyStructOEM").back(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTest,
    ::testing::Values(
        ProfileCase{"Zero", 0, 1, false, "3|sProfile=0,  -> bCmm=1"},
        ProfileCase{"One", 1, 0, false, "3|sProfile=1,  -> bCmm=0"},
        ProfileCase{"Two", 2, 1, true, "3|sProfile=2, profile_name=sRGB.icc -> bCmm=1, cProfile=sRGB.icc"},
        ProfileCase{"Three", 3, 1, false, "3|sProfile=3,  -> bCmm=1"},
        ProfileCase{"Negative", -1, 1, false, "3|sProfile=-1,  -> bCmm=1"}),
    [](const auto &tp) { return std::string(tp.param.name); });

TEST_F(OemTest, ScreeningOtherThanTwoKeepsAnEarlierErrorDiffusion) {
  std::string s = FullStruct();
  Put16(s, 236, 1);
  OemBlock block(s, 238);
  record.bErrDiff = 1;
  QelConfigApplyOEM(block.data(), block.size(), &record);
  // The screening value can switch error diffusion on but not off. The log line shows the field as
  // it stands afterwards, so it reads 1 although the data did not ask for it.
  EXPECT_EQ(record.bErrDiff, 1);
  EXPECT_EQ(host().LogsWithTag("QelConfigApplyStructOEM").back(), "3|sScreening=1 -> bUseErrDiff=1");
}

TEST_F(OemTest, ScreenOtherThanOneChangesNothingAndLogsNothing) {
  std::string s = FullStruct();
  Put16(s, 696, 2);
  // The count does cover the screen field, so eight lines would be due; the seven found show that
  // the field was skipped by its value, not by the size.
  OemBlock block(s, 898);
  QelConfigApplyOEM(block.data(), block.size(), &record);
  EXPECT_STREQ(record.cHalftone, "");
  EXPECT_EQ(host().LogsWithTag("QelConfigApplyStructOEM").size(), 7u);
}

TEST_F(OemTest, UnterminatedNamesRunOnIntoTheFieldsEarlierBytes) {
  std::string s = FullStruct();
  std::memset(&s[496], 'n', 200);
  std::memset(&s[698], 'h', 200);
  OemBlock block(s, 906);
  // The fill stops at 259 bytes, so the byte after it stays as the defaults left it and ends the
  // string. The copy brings 200 bytes without a terminator, and 59 old ones remain visible: 200 +
  // 59 = 259.
  std::memset(record.cProfile, 'p', 259);
  std::memset(record.cHalftone, 'q', 259);
  QelConfigApplyOEM(block.data(), block.size(), &record);
  const std::string profile = std::string(200, 'n') + std::string(59, 'p');
  const std::string halftone = std::string(200, 'h') + std::string(59, 'q');
  EXPECT_EQ(std::string(record.cProfile), profile);
  EXPECT_EQ(std::string(record.cHalftone), halftone);
  std::vector<std::string> lines = host().LogsWithTag("QelConfigApplyStructOEM");
  ASSERT_EQ(lines.size(), 12u);
  // The name from the data is printed with a limit of 200, so the log does not run on into the
  // next field of the block.
  EXPECT_EQ(lines[6], "3|sProfile=2, profile_name=" + std::string(200, 'n') +
                          " -> bCmm=1, cProfile=" + profile);
  EXPECT_EQ(lines[7], "3|sScreen=1, screen_name=" + std::string(200, 'h') +
                          " -> cHalftone=" + halftone);
}

TEST_F(OemTest, AStructureIsAppliedEvenWhenIgnoreIsSet) {
  // For a structure the flag only leads to a warning. It is the start of a document that keeps the
  // data away when the flag is set, so a direct caller has to look at the flag itself.
  record.bIgnoreOEM = 1;
  OemBlock block(FullStruct(), 236);
  QelConfigApplyOEM(block.data(), block.size(), &record);
  EXPECT_EQ(Rows(), std::vector<std::string>{
                        "2|Applying OEM datato config even though bIgnoreOEM is TRUE!"});
  EXPECT_EQ(record.uFormat, 0x1000u);
}

TEST_F(OemTest, ResolutionIsSignExtended) {
  std::string s = FullStruct();
  // Read as unsigned, these 16 bits would give 65534. The block ends before the Y value, so
  // szDpi.cy is the copy of X.
  Put16(s, 898, -2);
  OemBlock block(s, 900);
  QelConfigApplyOEM(block.data(), block.size(), &record);
  EXPECT_EQ(record.szDpi.cx, -2);
  EXPECT_EQ(record.szDpi.cy, -2);
}

}  // namespace
}  // namespace qeltest
