// The host keeps its own list of the module's setting keys (the module exports no key table), to
// warn about a key the module would ignore. This test links the module's table beside that list
// so that the two cannot drift apart unnoticed.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/render_config.h"
#include "oem_settings.h"

namespace {

TEST(SettingKeys, TheHostKnowsEveryKeyOfTheModuleAndNoOther) {
  std::set<std::string> moduleKeys;
  for (uint32_t i = 0; i < ConfigKeyCount; ++i) {
    const char *key = ConfigKeyTable[i].key;
    ASSERT_NE(key, nullptr) << "row " << i;
    EXPECT_TRUE(qelhost::IsKnownSettingKey(key)) << key;
    moduleKeys.insert(key);
  }
  // The host's list holds as many keys as the module's table, so knowing every module key means
  // knowing no other.
  EXPECT_EQ(moduleKeys.size(), size_t{ConfigKeyCount});
  EXPECT_FALSE(qelhost::IsKnownSettingKey("tonersav"));
}

}  // namespace
