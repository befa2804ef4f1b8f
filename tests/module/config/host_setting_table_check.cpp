// The host's view of the module's settings (setting_table.h) is made from the interface's rows
// and annotates them with kinds and allowed values, to check values and to list them. This test
// links the module's key table, defaults and symbol table beside it: the keys, defaults and
// symbols come from the same rows now, so what it holds is that the host's finer kinds and
// limits fit what the module stores (a text's length its field, a default a value the host lets
// through) and that the default texts read as the module's defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "config/config.h"
#include "oem_settings.h"
#include "qelrender/qelrender.h"
#include "setting_table.h"

namespace {

using qelhost::SettingKind;

// A field of the record as the module stores it, sign-extended from its width.
int64_t FieldValue(const RenderConfig &record, const ConfigKeyEntry &entry) {
  const auto *field = reinterpret_cast<const uint8_t *>(&record) + entry.offset;
  switch (entry.size) {
    case 1: return *field;
    case 2: {
      int16_t value;
      std::memcpy(&value, field, 2);
      return value;
    }
    default: {
      uint32_t value;
      std::memcpy(&value, field, 4);
      return value;
    }
  }
}

TEST(SettingKeys, TheHostKnowsEveryKeyOfTheModuleWithItsKindAndDefault) {
  ASSERT_EQ(qelhost::SettingKeys().size(), size_t{ConfigKeyCount});
  RenderConfig defaults{};
  ConfigSetDefaults(&defaults);
  for (uint32_t i = 0; i < ConfigKeyCount; ++i) {
    const ConfigKeyEntry &entry = ConfigKeyTable[i];
    ASSERT_NE(entry.key, nullptr) << "row " << i;
    SCOPED_TRACE(entry.key);
    // Same keys in the same order of application.
    const qelhost::SettingKey &host = qelhost::SettingKeys()[i];
    ASSERT_EQ(host.key, entry.key);
    EXPECT_TRUE(qelhost::IsKnownSettingKey(entry.key));
    EXPECT_EQ(host.kind == SettingKind::Text, entry.type == ConfigTypeString);
    if (entry.type == ConfigTypeString) {
      EXPECT_EQ(host.defaultValue, reinterpret_cast<const char *>(&defaults) + entry.offset);
      EXPECT_LT(host.maxLength, entry.size);
    } else if (entry.handler == nullptr) {
      // The rows with a handler read their value as a mode; their field is not the value.
      const std::string text(host.defaultValue);
      const int64_t parsed = static_cast<int64_t>(ParseSymbolicValue(text.c_str()));
      const int64_t stored = FieldValue(defaults, entry);
      EXPECT_EQ(entry.size == 4 ? parsed & 0xffffffff : parsed, entry.size == 4 ? stored & 0xffffffff : stored);
    }
    // The default itself is a value the host lets through unchanged.
    EXPECT_EQ(qelhost::NormalizeSettingValue(host, host.defaultValue), std::string(host.defaultValue));
  }
  EXPECT_FALSE(qelhost::IsKnownSettingKey("tonersav"));
}

// The value parser reads a word it does not know as 0, without a word of warning: every word of a
// default text is a number or a name of the symbol table, so that a misspelt default ("True")
// cannot quietly become 0. A fixture with such a word shows that the check sees it.
bool WordsAreKnown(const std::string &text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("| ", start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    start = end + 1;
    if (word.empty() || (word[0] >= '0' && word[0] <= '9') || word[0] == '-') continue;
    bool known = false;
    for (uint32_t i = 0; i < SymbolCount; ++i) known = known || word == SymbolTable[i].name;
    if (!known) return false;
  }
  return true;
}

TEST(SettingKeys, EveryDefaultTextIsReadWordForWord) {
  EXPECT_FALSE(WordsAreKnown("QEL_OPTION_BRUSH_SCALE|True"));
  EXPECT_TRUE(WordsAreKnown("QEL_OPTION_BRUSH_SCALE|QEL_OPTION_PEN_SCALE"));
  for (const QelSettingKey &key : QelSettingKeys) {
    if (key.kind != QelSettingKind::Text) {
      EXPECT_TRUE(WordsAreKnown(key.defaultText)) << key.name;
    }
  }
  // And the record holds what they say, on two rows whose texts are names.
  RenderConfig record{};
  ConfigSetDefaults(&record);
  EXPECT_EQ(record.ulOptions, uint32_t{QEL_OPTION_BRUSH_SCALE | QEL_OPTION_PEN_SCALE});
  EXPECT_EQ(record.bK[PXR_OBJECT_TEXT], 1);
}

// Both lists come from setting_symbols.h; this holds the host's copy to the module's searched
// table (its terminator and order are the module's own).
TEST(SettingKeys, TheHostKnowsEverySymbolOfTheModuleAndNoOther) {
  std::set<std::string> module;
  for (uint32_t i = 0; i < SymbolCount; ++i) module.insert(SymbolTable[i].name);
  const std::set<std::string> host(qelhost::SymbolNames().begin(), qelhost::SymbolNames().end());
  EXPECT_EQ(host, module);
}

TEST(SettingKeys, ValuesAreCheckedByKindAndHandedOnAsTheModuleReadsThem) {
  struct Case {
    const char *key;
    const char *value;
    const char *handedOn;  // null: refused
  };
  const Case cases[] = {
      {"tonersave", "true", "TRUE"},    {"tonersave", "Yes", "TRUE"},  {"tonersave", "ON", "TRUE"},
      {"tonersave", "1", "TRUE"},       {"tonersave", "off", "FALSE"}, {"tonersave", "No", "FALSE"},
      {"tonersave", "0", "FALSE"},      {"tonersave", "2", nullptr},   {"tonersave", "", nullptr},
      {"dpi.x", "1200", "1200"},        {"dpi.x", "1300", nullptr},    {"dpi.x", "2400", nullptr},
      {"dpi.y", "1200", nullptr},       {"brightness", "-50", "-50"},  {"brightness", "+7", "7"},
      {"brightness", "abc", nullptr},   {"brightness", "51", nullptr}, {"contrast", "-51", nullptr},
      // A leading zero is decimal, as people write it; the module alone would read octal.
      {"contrast", "010", "10"},        {"brightness", "5x", nullptr}, {"quality", "0x10", "16"},
      {"caps", "QEL_CAPS_REPEAT_SHEET | 0x200", "QEL_CAPS_REPEAT_SHEET|512"},
      {"caps", "QEL_CAPS_NOPE", nullptr}, {"caps", "2||4", nullptr}, {"caps", "-1", nullptr},
      {"tagPlane", "24", "24"},         {"tagPlane", "8", nullptr},    {"trim", "3", "3"},
      {"ditheringphoto", "2", "2"},     {"ditheringphoto", "3", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const qelhost::SettingKey *key = qelhost::FindSettingKey(c.key);
    ASSERT_NE(key, nullptr);
    const auto handedOn = qelhost::NormalizeSettingValue(*key, c.value);
    ASSERT_EQ(handedOn.has_value(), c.handedOn != nullptr);
    if (c.handedOn != nullptr) {
      EXPECT_EQ(*handedOn, c.handedOn);
    }
  }
  // Text fits the module's field with its terminator: 31 bytes of media name, not 32.
  const qelhost::SettingKey &media = *qelhost::FindSettingKey("media");
  EXPECT_TRUE(qelhost::NormalizeSettingValue(media, std::string(31, 'm')).has_value());
  EXPECT_FALSE(qelhost::NormalizeSettingValue(media, std::string(32, 'm')).has_value());
}

}  // namespace
