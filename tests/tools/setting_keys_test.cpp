// The host warns about a key the module would ignore, from the interface's list of setting keys
// (QelSettingKeys), which the module checks at compile time against its own key table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qelrender/qelrender.h"
#include "oem_settings.h"

namespace {

TEST(SettingKeys, TheHostKnowsEveryKeyOfTheModuleAndNoOther) {
  std::set<std::string> moduleKeys;
  for (size_t i = 0; i < QelSettingKeyCount; ++i) {
    const char *key = QelSettingKeys[i].name;
    ASSERT_NE(key, nullptr) << "row " << i;
    EXPECT_TRUE(qelhost::IsKnownSettingKey(key)) << key;
    moduleKeys.insert(key);
  }
  EXPECT_EQ(moduleKeys.size(), QelSettingKeyCount) << "a key listed twice";
  EXPECT_FALSE(qelhost::IsKnownSettingKey("tonersav"));
}

}  // namespace
