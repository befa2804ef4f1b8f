// The layers of settings as the job stream shows them: defaults, the INI section at
// initialisation, then the OEM data of each start of document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test_support.h"
#include "job_fixture.h"
#include "stream/stream.h"
#include "temp_files.h"

namespace qeltest {
namespace {

class SettingsInStreamTest : public JobFixture {
 protected:
  // Starts a document with the OEM data and flushes what it wrote, alone, into the stream.
  int32_t Document(const std::string &oem) {
    host().stream.clear();
    int32_t status = StartDoc(0, static_cast<uint32_t>(oem.size()), oem.empty() ? nullptr : oem.data());
    OutputFlush(ctx);
    return status;
  }
  bool StreamHas(const std::string &text) const { return Stream().find(text) != std::string::npos; }
  TempDir dir;
};

TEST_F(SettingsInStreamTest, OemDataOverridesTheIniSectionDocumentByDocument) {
  std::string path = dir.Write("cfg.ini", "[laser]\nprintjobdocname = From INI\n");
  ASSERT_EQ(Init(("main," + path + ",laser").c_str()), STATUS_OK);
  ASSERT_EQ(StartJob(), STATUS_OK);

  ASSERT_EQ(Document(""), STATUS_OK);
  EXPECT_TRUE(StreamHas("@PJL SET FILENAME=From INI\r\n@PJL SET COMPRESS=JBIG\r\n"));
  ASSERT_EQ(EndDoc(), STATUS_OK);

  ASSERT_EQ(Document(List({"modelName=QL-1", "printjobdocname=From driver"})), STATUS_OK);
  EXPECT_TRUE(StreamHas("@PJL SET FILENAME=From driver\r\n"));
  ASSERT_EQ(EndDoc(), STATUS_OK);

  // A later document whose data lacks the key keeps what the earlier one set; blank-page
  // suppression from the data holds the job-level lines back.
  ASSERT_EQ(Document(List({"modelName=QL-1", "ignoreblankpage=TRUE"})), STATUS_OK);
  EXPECT_TRUE(StreamHas("@PJL SET FILENAME=From driver\r\n"));
  EXPECT_FALSE(StreamHas("COMPRESS"));
  ASSERT_EQ(EndDoc(), STATUS_OK);

  // Once the data says ignoreOem, no later document's data is applied.
  ASSERT_EQ(Document(List({"modelName=QL-1", "ignoreOem=1", "printjobdocname=Never"})), STATUS_OK);
  ASSERT_EQ(EndDoc(), STATUS_OK);
  ASSERT_EQ(Document(List({"modelName=QL-1", "ignoreOem=0", "printjobdocname=Never"})), STATUS_OK);
  EXPECT_TRUE(StreamHas("@PJL SET FILENAME=From driver\r\n"));
  ASSERT_EQ(EndDoc(), STATUS_OK);
  ASSERT_EQ(EndJob(), STATUS_OK);
  EXPECT_EQ(ctx->config.bApplied, 1);
}

TEST_F(SettingsInStreamTest, IgnoreOemFromTheIniSectionKeepsTheDataOut) {
  std::string path = dir.Write("cfg.ini", "[default]\nignoreOem = TRUE\n");
  ASSERT_EQ(Init(("main," + path).c_str()), STATUS_OK);
  ASSERT_EQ(StartJob(), STATUS_OK);
  host().logs.clear();
  ASSERT_EQ(Document(List({"modelName=QL-1", "printjobdocname=Driver"})), STATUS_OK);
  EXPECT_TRUE(StreamHas("@PJL SET FILENAME=\r\n"));
  EXPECT_TRUE(host().LogsWithTag("QelConfigApplyStringOEM").empty());
  ASSERT_EQ(EndDoc(), STATUS_OK);
  ASSERT_EQ(EndJob(), STATUS_OK);
}

}  // namespace
}  // namespace qeltest
