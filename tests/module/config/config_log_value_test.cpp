/*
 * Checks the log line that ConfigLogValue writes for one table row and one record. The fixture
 * fills a record with defaults, a test overwrites a field, and LogOne returns the resulting line
 * for an exact comparison. A last test holds ConfigKeyTable itself to the bounds of RenderConfig.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"
#include "config_test_support.h"
#include "job_fixture.h"

namespace qeltest {
namespace {

class ConfigLogValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    ConfigSetDefaults(&record);
  }
  // Clears the host's log first, so the counts cover this call alone: one line, under this tag and
  // no other. The record is kept between calls.
  std::string LogOne(const ConfigKeyEntry &entry, int32_t applied) {
    host().Reset();
    ConfigLogValue("QelConfigApplyINI", &record, &entry, applied);
    std::vector<std::string> lines = host().LogsWithTag("QelConfigApplyINI");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(host().logs.size(), 1u);
    return lines.empty() ? "" : lines[0];
  }
  RenderConfig record{};
};

TEST_F(ConfigLogValueTest, WritesEachWidthWithItsMarker) {
  // Hex digits follow the field's width, two per byte, and the decimal is signed: one byte FF
  // gives -1. A nonzero `applied` puts the star, zero a space.
  record.ucDuplexMode = 0xFF;
  EXPECT_EQ(LogOne(Row("duplexMode"), 1), "3|*ucDuplexMode=FF (-1)");
  record.sContrast = -5;
  EXPECT_EQ(LogOne(Row("contrast"), 1), "3|*sContrast=FFFB (-5)");
  EXPECT_EQ(LogOne(Row("dpi.x"), 0), "3| szDpi.cx=00000258 (600)");
  record.uFormat = 0x80000000u;
  EXPECT_EQ(LogOne(Row("format"), 7), "3|*uFormat=80000000 (-2147483648)");
  record.ulCaps = 0x183;
  EXPECT_EQ(LogOne(Row("trim"), 1), "3|*ulCaps (Trimming)=00000183 (387)");
  EXPECT_EQ(LogOne(Row("intentImageGray"), 0), "3| uIntents[PXR_OBJECT_IMAGE_GRAY]=00000002 (2)");
}

TEST_F(ConfigLogValueTest, QuotesTextFields) {
  EXPECT_EQ(LogOne(Row("halftone"), 0), "3| cHalftone=\"\"");
  std::strcpy(record.cMedia, "Glossy \"A\"; x=y");
  EXPECT_EQ(LogOne(Row("media"), 1), "3|*cMedia=\"Glossy \"A\"; x=y\"");
}

TEST_F(ConfigLogValueTest, RefusesOtherIntegerWidthsWithoutAMarker) {
  // No row of the table has such a width; a record of the same shape shows the message.
  ConfigKeyEntry odd = Row("data1");
  // Only the size changes, so the row still counts as an integer and 8 bytes are refused.
  odd.size = 8;
  EXPECT_EQ(LogOne(odd, 1), "1| iData1: Cannot handle 8-byte integral type");
  odd.type = 0;  // neither flags nor number: shown as text
  odd.offset = offsetof(RenderConfig, cProfile);
  std::strcpy(record.cProfile, "p");
  EXPECT_EQ(LogOne(odd, 0), "3| iData1=\"p\"");
}

TEST(ConfigKeyTable, RowsLieInsideTheRecord) {
  for (const ConfigKeyEntry &entry : ConfigKeyTable) {
    EXPECT_LE(entry.offset + entry.size, sizeof(RenderConfig)) << entry.key;
    if (entry.type == ConfigTypeString) {
      // Room for one character and its terminator.
      EXPECT_GE(entry.size, 2u) << entry.key;
    } else {
      EXPECT_TRUE(entry.size == 1 || entry.size == 2 || entry.size == 4) << entry.key;
    }
  }
  EXPECT_EQ(Row("trim").handler, &ConfigHandleTrim);
  EXPECT_EQ(Row("tagPlane").handler, &ConfigHandleTagPlane);
}

}  // namespace
}  // namespace qeltest
