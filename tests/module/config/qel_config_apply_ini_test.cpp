/*
 * Writes INI files into a temporary directory, applies one section of them to a RenderConfig with
 * QelConfigApplyINI, and checks the return value, the changed fields and the host log. A
 * successful application logs one line per row of ConfigKeyTable in table order, so many checks
 * index the log by row number. ApplyIniTest calls the function directly on a record holding the
 * defaults, and also covers refused files, cut values, failed allocations and running time.
 * IniThroughInitializeTest reaches the same code through the initialisation string and reads the
 * result from the context's config.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "job_fixture.h"
#include "temp_files.h"

namespace qeltest {
namespace {

// Each test starts with an empty host log, no allocation failure armed and a record at its
// defaults. TearDown disarms the failure point again, so that a test which armed one can't upset
// the next, and requires that no allocation is still live.
class ApplyIniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    QelFailAllocationAt(0);
    ConfigSetDefaults(&record);
  }
  void TearDown() override {
    QelFailAllocationAt(0);
    EXPECT_EQ(QelLiveAllocations(), 0) << "a file image was not freed";
  }
  // The entries come back as "level|text". The character after "3|" is a star when the row was
  // applied and a blank when it was not, or when its handler returned 0.
  std::vector<std::string> Rows() const { return host().LogsWithTag("QelConfigApplyINI"); }
  TempDir dir;
  RenderConfig record{};
};

struct RowCase {
  const char *line;      // the INI line for the row's key, or null when the section lacks it
  const char *expected;  // the row's log line, level 3
};

// Longer than the 31 characters that cMedia keeps, so the cut is visible in both the log and the
// field.
const std::string LongMedia(40, 'M');

// One case per row of ConfigKeyTable, in table order.
const std::vector<RowCase> &EveryRow() {
  // Later rows build on earlier ones: caps gives 3, then trim = 2 turns that into 0x82; options
  // gives 0x305, then tagPlane = 4 leaves 0x205. Narrow fields keep the low bits: 70000 - 65536 =
  // 4464 for brightness, and 0x1FF becomes FF for duplexMode, which the log prints as -1. For
  // quality, 4294967296 saturates to FFFFFFFF, again -1. An unknown word such as yes reads as 0
  // and still counts as applied, while an empty value, as for intentGraphics, leaves the field
  // alone.
  static const std::vector<RowCase> rows = {
      {"resourceDir = /opt/qel/res", "*cRscDir=\"/opt/qel/res\""},
      {"dpi.x = 1200", "*szDpi.cx=000004B0 (1200)"},
      {"dpi.y = 0x258", "*szDpi.cy=00000258 (600)"},
      {"cmm = FALSE", "*bCmm=00000000 (0)"},
      {"format = PXR_FORMAT_GRAY8_HI|PXR_FORMAT_TAG4", "*uFormat=00201000 (2101248)"},
      {"caps = QEL_CAPS_REPEAT_SHEET QEL_CAPS_TRIM_BAND", "*ulCaps=00000003 (3)"},
      {"trim = 2", "*ulCaps (Trimming)=00000082 (130)"},
      {"feededge = QEL_FEEDEDGE_LONG", "*uFeedEdge=00000002 (2)"},
      {"duplexMode = 0x1FF", "*ucDuplexMode=FF (-1)"},
      {"mediaFlags = QEL_MEDIA_MIRRORED|QEL_MEDIA_ROTATE180", "*ulMediaFlags=00000009 (9)"},
      {"options = QEL_OPTION_TAG2 | QEL_OPTION_TAG4 | 5", "*ulOptions=00000305 (773)"},
      // TAG2 is cleared, TAG4 was set already: the handler reports no change.
      {"tagPlane = 4", " ulOptions (Tag Plane)=00000205 (517)"},
      {"manDuplexFlags = QEL_MANUAL_DUPLEX_REV_FRONTS", "*ulManDuplexFlags=00000004 (4)"},
      {"manDuplexBin = 3", "*sManDuplexBin=0003 (3)"},
      {"contrast = -5", "*sContrast=FFFB (-5)"},
      {"brightness = 70000", "*sBrightness=1170 (4464)"},
      {"errDiff = TRUE", "*bErrDiff=00000001 (1)"},
      {"transMode = QEL_TRANSPARENCY_MODE_ROP", "*uTransMode=00000002 (2)"},
      {"brushScaleDpi = 300", "*uBrushScaleDpi=0000012C (300)"},
      {"penScaleDpi = 600", "*uPenScaleDpi=00000258 (600)"},
      {"compression = 010", "*uCompression=00000008 (8)"},
      {nullptr, " uEncoding=00000000 (0)"},
      {"intentImage = PXR_INTENT_COLORIMETRIC", "*uIntents[PXR_OBJECT_IMAGE]=00000003 (3)"},
      {"intentText = PXR_INTENT_PERCEPTUAL", "*uIntents[PXR_OBJECT_TEXT]=00000002 (2)"},
      {"intentGraphics =", " uIntents[PXR_OBJECT_GRAPHICS]=00000001 (1)"},
      {"intentImageGray = 0", "*uIntents[PXR_OBJECT_IMAGE_GRAY]=00000000 (0)"},
      {"preserveKImage = TRUE", "*bK[PXR_OBJECT_IMAGE]=00000001 (1)"},
      {"preserveKText = FALSE", "*bK[PXR_OBJECT_TEXT]=00000000 (0)"},
      {"preserveKGraphics = yes", "*bK[PXR_OBJECT_GRAPHICS]=00000000 (0)"},
      {nullptr, " bK[PXR_OBJECT_IMAGE_GRAY]=00000001 (1)"},
      {"halftone = screens/photo.hft", "*cHalftone=\"screens/photo.hft\""},
      {"profile = \"my profile\" ; quoted", "*cProfile=\"\"my profile\" ; quoted\""},
      {"ignoreWCS = 1", "*bIgnWcs=00000001 (1)"},
      {"ignoreOem = TRUE", "*bIgnoreOEM=00000001 (1)"},
      {"saveTiffs = -1", "*bSaveTiffs=FFFFFFFF (-1)"},
      {nullptr, " bEmbedProfile=00000000 (0)"},
      {"quality = 4294967296", "*iQuality=FFFFFFFF (-1)"},
      {nullptr, nullptr},  // media: built below, cut to 31 characters
      {nullptr, " cCmmModule=\"\""},
      {"useColorworlds = TRUE", "*bUseCw=00000001 (1)"},
      {"data1 = 7", "*iData1=00000007 (7)"},
      {"data2 = 0x7FFFFFFF", "*iData2=7FFFFFFF (2147483647)"},
      {"data3 = -2", "*iData3=FFFFFFFE (-2)"},
      {nullptr, " iData4=00000000 (0)"},
      {"ignoreblankpage = TRUE", "*bIgnoreBlankPage=00000001 (1)"},
      {"tonersave = TRUE", "*bTonerSave=00000001 (1)"},
      {"WMtransparenttext = TRUE", "*bWMTransparent=00000001 (1)"},
      {"printjobdocname = Report = Q4.pdf", "*cPrintJobDocName=\"Report = Q4.pdf\""},
      {"manualduplex = TRUE", "*bManualDuplex=00000001 (1)"},
      {"ditheringtext = 1", "*ditheringtext=00000001 (1)"},
      {"ditheringgraphic = 2", "*ditheringgraphic=00000002 (2)"},
      {"ditheringphoto = 3", "*ditheringphoto=00000003 (3)"},
      {"iscustompaper = TRUE", "*iscustompaper=00000001 (1)"},
      {"inupindex = 4", "*inupindex=00000004 (4)"},
      {"itargetpaperindex = 5", "*itargetpaperindex=00000005 (5)"},
      {"ifittopaperindex = 6", "*ifittopaperindex=00000006 (6)"},
  };
  return rows;
}

TEST_F(ApplyIniTest, AppliesAndLogsEveryRowInTableOrder) {
  const std::string mediaLine = "media = " + LongMedia;
  const std::string mediaLog = "*cMedia=\"" + std::string(31, 'M') + "\"";
  // Cases and table rows are paired by index below, so a table row added without its case has to
  // stop the test here.
  ASSERT_EQ(EveryRow().size(), ConfigKeyCount);
  // The file lists the keys backwards, between other sections: the table's order governs.
  std::string file = "[other]\ndpi.x = 300\n[laser]\n";
  std::vector<std::string> expected;
  // The decrement happens inside the condition because size_t can't go below zero: the body sees
  // ConfigKeyCount - 1 down to 0.
  for (size_t i = ConfigKeyCount; i-- > 0;) {
    const RowCase &row = EveryRow()[i];
    // Only the media case has a null expected text, and its line is built at run time. The type
    // check means that a null case which slipped onto a row of another type would write no line
    // and fail the log comparison.
    const char *line = ConfigKeyTable[i].type == ConfigTypeString && row.expected == nullptr
                           ? mediaLine.c_str()
                           : row.line;
    if (line != nullptr) file += std::string(line) + "\n";
  }
  // A lookup that ran on past the end of [laser] would pick up this 1, but the uEncoding row
  // expects 0. In the same way, dpi.x = 300 in [other] must not win over 1200.
  file += "[last]\nencoding = 1\n";
  for (const RowCase &row : EveryRow()) {
    expected.push_back("3|" + std::string(row.expected != nullptr ? row.expected : mediaLog.c_str()));
  }
  // The file has no line for this field, so its row logs whatever the record holds; the expected
  // text is the empty string.
  std::strcpy(record.cCmmModule, "");
  std::string path = dir.Write("cfg.ini", file);

  EXPECT_EQ(QelConfigApplyINI(path.c_str(), "laser", &record), 1);
  EXPECT_EQ(Rows(), expected);
  // Counts the lines under every tag, so a message from the file reader or from a handler would
  // fail here even though Rows() matches.
  EXPECT_EQ(host().logs.size(), ConfigKeyCount);
  EXPECT_EQ(record.bApplied, 1);
  EXPECT_EQ(record.szDpi.cx, 1200);
  EXPECT_EQ(record.ulCaps, 0x82u);
  EXPECT_EQ(record.ulOptions, 0x205u);
  EXPECT_EQ(record.ucDuplexMode, 0xFF);
  EXPECT_EQ(record.sContrast, -5);
  EXPECT_STREQ(record.cPrintJobDocName, "Report = Q4.pdf");
  EXPECT_EQ(std::string(record.cMedia), std::string(31, 'M'));
  EXPECT_EQ(record.cCmmModule[0], '\0');  // the cut media value doesn't run on into it
}

// Section names match by case and need their closing bracket: neither [Laser] nor an unclosed
// [laser counts as laser. A file that can't be opened logs twice, first from the reader and then
// as a missing section.
TEST_F(ApplyIniTest, RefusesAMissingNameOrSection) {
  std::string empty = dir.Write("empty.ini", "");
  std::string other = dir.Write("other.ini", "[Laser]\ndpi.x=1200\n[laser\n");
  std::string missing = dir.Path("missing.ini");
  struct Case {
    const char *path;
    std::vector<std::string> lines;  // every line logged, as "tag|level|text"
  };
  const Case cases[] = {
      {nullptr, {"QelConfigApplyINI|2|NULL or zero-length .INI file name"}},
      {"", {"QelConfigApplyINI|2|NULL or zero-length .INI file name"}},
      {empty.c_str(),
       {"QelConfigApplyINI|2|.INI file does not contain given section; filename: " + empty +
        ", section: laser"}},
      {other.c_str(),
       {"QelConfigApplyINI|2|.INI file does not contain given section; filename: " + other +
        ", section: laser"}},
      {missing.c_str(),
       {"IniFileRead|2|Could not open file; pIniFile: " + missing + "; err: 2",
        "QelConfigApplyINI|2|.INI file does not contain given section; filename: " + missing +
            ", section: laser"}},
  };
  for (const Case &c : cases) {
    // Only the log is cleared between cases. The record is carried through all of them, so the
    // single comparison after the loop covers every refusal.
    host().Reset();
    EXPECT_EQ(QelConfigApplyINI(c.path, "laser", &record), 0);
    std::vector<std::string> lines;
    for (const LogLine &line : host().logs) {
      lines.push_back(line.tag + "|" + std::to_string(line.level) + "|" + line.text);
    }
    EXPECT_EQ(lines, c.lines);
  }
  // Prepared in the same way as the fixture's record, so comparing the bytes checks all fields
  // without naming them.
  RenderConfig defaults{};
  ConfigSetDefaults(&defaults);
  EXPECT_EQ(std::memcmp(&record, &defaults, sizeof record), 0) << "a refused file changed a field";
}

// Neither line may count as a change. With ulCaps at its default of 2, trim = 0 finds no trimming
// bit to clear, and the name QEL_OPTION_TAG2 reads as its bit, 0x100, which is not one of the
// depths tagPlane accepts. The application itself still succeeds and returns 1.
TEST_F(ApplyIniTest, HandlersThatChangeNothingLeaveBAppliedAlone) {
  std::string path = dir.Write("cfg.ini", "[default]\ntrim = 0\ntagPlane = QEL_OPTION_TAG2\n");
  EXPECT_EQ(QelConfigApplyINI(path.c_str(), "default", &record), 1);
  EXPECT_EQ(record.bApplied, 0);
  std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), ConfigKeyCount);
  // Rows 6 and 11 are trim and tagPlane, counted from 0 in table order.
  EXPECT_EQ(rows[6], "3| ulCaps (Trimming)=00000002 (2)");
  EXPECT_EQ(rows[11], "3| ulOptions (Tag Plane)=00000005 (5)");
  EXPECT_EQ(host().LogsWithTag("ConfigHandleTagPlane"),
            std::vector<std::string>{"1|QEL_OPTION_TAG2 is not a valid value for ulOptions (Tag Plane)"});
  EXPECT_TRUE(host().LogsWithTag("ConfigHandleTrim").empty());
}

// The section exists but its key belongs to no row, so nothing is applied; the flag set beforehand
// must survive. It therefore accumulates over applications and doesn't describe the latest one.
TEST_F(ApplyIniTest, BAppliedIsNeverCleared) {
  std::string path = dir.Write("cfg.ini", "[default]\nunknown = 1\n");
  record.bApplied = 1;
  EXPECT_EQ(QelConfigApplyINI(path.c_str(), "default", &record), 1);
  EXPECT_EQ(record.bApplied, 1);
}

// The cut happens before a handler sees the value: the rejection message repeats 259 sevens, not
// 300. Read as a number they saturate, which is no trim mode.
TEST_F(ApplyIniTest, CutsLongValuesTo259Characters) {
  const std::string longDir(300, 'd');
  const std::string longTrim(300, '7');
  std::string path =
      dir.Write("cfg.ini", "[default]\nresourceDir = " + longDir + "\ntrim = " + longTrim + "\n");
  EXPECT_EQ(QelConfigApplyINI(path.c_str(), "default", &record), 1);
  EXPECT_EQ(std::string(record.cRscDir), std::string(259, 'd'));
  EXPECT_EQ(host().LogsWithTag("ConfigHandleTrim"),
            std::vector<std::string>{"1|" + std::string(259, '7') +
                                     " is not a valid value for ulCaps (Trimming)"});
}

// Every lookup loads the file anew: a load that fails loses only its own row.
TEST_F(ApplyIniTest, ALoadFailureLosesOnlyItsRow) {
  const std::string content = "[default]\ndpi.x = 1200\ntonersave = TRUE\nmedia = A4\n";
  std::string path = dir.Write("cfg.ini", content);
  // The reader asks for two bytes more than the file holds, and its message reports that sum.
  const std::string allocLine =
      "2|Could not allocate " + std::to_string(content.size() + 2) + " bytes for file";
  // Fails the first allocation, then the second, and so on, with a fresh record each time. The
  // loop has no bound of its own; it ends once a run makes fewer than n allocations, so that the
  // armed failure was not reached.
  for (uint32_t n = 1;; ++n) {
    host().Reset();
    record = RenderConfig{};
    ConfigSetDefaults(&record);
    QelFailAllocationAt(n);
    int32_t result = QelConfigApplyINI(path.c_str(), "default", &record);
    if (QelAllocationCount() < n) {
      // ConfigKeyCount + 1 loads succeed in an undisturbed run, so the first n out of reach is one
      // higher.
      EXPECT_EQ(n, ConfigKeyCount + 2) << "one load for the section test and one per row";
      EXPECT_TRUE(host().LogsWithTag("IniFileRead").empty());
      break;
    }
    EXPECT_EQ(QelLiveAllocations(), 0);
    EXPECT_EQ(host().LogsWithTag("IniFileRead"),
              std::vector<std::string>{allocLine});
    // The first load serves the section test. Without it the section counts as missing and no row
    // is tried.
    if (n == 1) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Rows().size(), 1u);  // the missing-section line only
      continue;
    }
    EXPECT_EQ(result, 1);
    ASSERT_EQ(Rows().size(), ConfigKeyCount);
    // Load 2 belongs to row 0, so n = 3 loses row 1, dpi.x, which then keeps its default of 600.
    // Rows 37 and 45 are media and tonersave; these numbers must follow any change to the table's
    // order.
    const uint32_t lostRow = n - 2;
    EXPECT_EQ(Rows()[lostRow][2], ' ') << "row " << lostRow << " was applied";
    EXPECT_EQ(record.szDpi.cx, lostRow == 1 ? 600 : 1200);
    EXPECT_EQ(record.bTonerSave, lostRow == 45 ? 0 : 1);
    EXPECT_STREQ(record.cMedia, lostRow == 37 ? "" : "A4");
    // Holds for every n from 2 up, because losing one row leaves at least two of the three keys
    // applied.
    EXPECT_EQ(record.bApplied, 1);
  }
}

// Each lookup is one pass over the file, so a file four times as large takes four times as long
// (a lookup that rescanned what it passed would take sixteen): files of 25k and 100k keys, and of
// 12.5k and 50k sections before the one applied. Compared with each other rather than with a
// clock, the bound holds on a slow or busy machine and under the sanitizers.
TEST_F(ApplyIniTest, LargeFilesApplyInTimeLinearInTheirSize) {
  // The key that is checked comes last, so finding it means passing all the filler before it.
  const auto keys = [](int count) {
    std::string text = "[default]\n";
    for (int i = 0; i < count; ++i) text.append("k").append(std::to_string(i)).append("=1\n");
    return text.append("tonersave = TRUE\n");
  };
  const auto sections = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text.append("[s").append(std::to_string(i)).append("]\nk=1\n");
    }
    return text.append("[default]\ntonersave = TRUE\n");
  };
  // The fastest of two applications of the file.
  const auto secondsFor = [&](const std::string &content) {
    const std::string path = dir.Write("large.ini", content);
    double best = 1e9;
    for (int run = 0; run < 2; ++run) {
      record = RenderConfig{};
      ConfigSetDefaults(&record);
      // The CPU time of this process, which other work on a shared machine does not lengthen.
      const std::clock_t start = std::clock();
      // EXPECT rather than ASSERT, since a fatal assertion can't be used in a lambda that returns
      // a value.
      EXPECT_EQ(QelConfigApplyINI(path.c_str(), "default", &record), 1);
      best = std::min(best, double(std::clock() - start) / CLOCKS_PER_SEC);
      EXPECT_EQ(record.bTonerSave, 1);
    }
    return best;
  };
  const struct {
    std::function<std::string(int)> make;
    int count;  // of the smaller file
  } cases[] = {{keys, 25000}, {sections, 12500}};
  for (const auto &[make, count] : cases) {
    const std::string small = make(count), large = make(4 * count);
    const double smallSeconds = secondsFor(small), largeSeconds = secondsFor(large);
    // The factor 8 lies between linear growth, 4, and quadratic, 16; the added 0.05 s absorbs
    // clock noise when the times are tiny. With 0.1 s for the small file the limit is 0.85 s:
    // linear takes about 0.4 s, quadratic about 1.6 s.
    EXPECT_LT(largeSeconds, 8 * smallSeconds + 0.05)
        << small.size() << " bytes in " << smallSeconds << " s, " << large.size() << " in "
        << largeSeconds << " s";
  }
}

class IniThroughInitializeTest : public JobFixture {
 protected:
  TempDir dir;
};

// The string's second field names the file and the third the section, with "default" used when the
// third is left out. Sections aren't merged: with laser named, tonersave from [default] stays 0,
// and without it dpi.x stays 600.
TEST_F(IniThroughInitializeTest, AppliesTheNamedOrTheDefaultSection) {
  std::string path =
      dir.Write("cfg.ini", "[default]\ntonersave = TRUE\n[laser]\ndpi.x = 1200\nmedia = Bond\n");
  ASSERT_EQ(Init(("main," + path + ",laser").c_str()), STATUS_OK);
  EXPECT_EQ(ctx->config.szDpi.cx, 1200);
  EXPECT_STREQ(ctx->config.cMedia, "Bond");
  EXPECT_EQ(ctx->config.bTonerSave, 0);
  EXPECT_EQ(ctx->config.bApplied, 1);
  EXPECT_EQ(host().LogsWithTag("QelConfigApplyINI").size(), ConfigKeyCount);
  QelDeinitialize(ctx);
  ctx = nullptr;

  host().Reset();
  ASSERT_EQ(Init(("main," + path).c_str()), STATUS_OK);
  EXPECT_EQ(ctx->config.szDpi.cx, 600);
  EXPECT_EQ(ctx->config.bTonerSave, 1);
}

// Initialisation succeeds although the file can't be read. The two log lines are the reader's and
// the missing-section one.
TEST_F(IniThroughInitializeTest, AMissingFileKeepsTheDefaults) {
  std::string missing = dir.Path("none.ini");
  ASSERT_EQ(Init(("main," + missing + ",laser").c_str()), STATUS_OK);
  EXPECT_EQ(ctx->config.bApplied, 0);
  EXPECT_EQ(ctx->config.szDpi.cx, 600);
  EXPECT_EQ(host().logs.size(), 2u);
}

// A section without a file name is ignored silently. QelConfigApplyINI would log a line for an
// empty name, so the empty log shows that it isn't called.
TEST_F(IniThroughInitializeTest, NoFileNoLookup) {
  ASSERT_EQ(Init("main,,laser"), STATUS_OK);
  EXPECT_TRUE(host().logs.empty());
  EXPECT_EQ(ctx->config.bApplied, 0);
}

}  // namespace
}  // namespace qeltest
