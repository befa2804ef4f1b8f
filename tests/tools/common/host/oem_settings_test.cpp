// The OEM list's bytes, a setting's parse and the close matches of an unknown key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_error.h"
#include "oem_settings.h"

namespace {

using qelbase::HostError;

TEST(OemList, ModelNameFirstThenEverySettingZeroTerminated) {
  const std::vector<qelhost::Setting> settings = {{"tonersave", "TRUE"}, {"media", ""}};
  const std::vector<uint8_t> data = qelhost::BuildOemList("m1", settings);
  // The explicit length keeps the embedded zeros, where a plain literal would stop at the first:
  // 13 + 15 + 7 = 35 bytes, so an empty value still leaves "media=" and its zero.
  const std::string expected("modelName=m1\0tonersave=TRUE\0media=\0", 35);
  EXPECT_EQ(std::string(data.begin(), data.end()), expected);
  // Only the first '=' separates key from value; later ones belong to the value.
  EXPECT_EQ(qelhost::ParseSetting("a=b=c").value, "b=c");
  EXPECT_THROW(qelhost::ParseSetting("=x"), HostError);
}

TEST(OemList, CloseMatchesOfUnknownKeys) {
  EXPECT_EQ(qelhost::CloseSettingKeys("TonerSave").front(), "tonersave");
  EXPECT_EQ(qelhost::CloseSettingKeys("dpi").front(), "dpi.x");
  EXPECT_TRUE(qelhost::CloseSettingKeys("zzzzzzzz").empty());
  // Known keys match by exact case, whereas the close matches above bridge a difference in case.
  EXPECT_TRUE(qelhost::IsKnownSettingKey("WMtransparenttext"));
  EXPECT_FALSE(qelhost::IsKnownSettingKey("wmtransparenttext"));
}

}  // namespace
