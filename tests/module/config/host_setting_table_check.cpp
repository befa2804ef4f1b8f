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

// The built-in defaults as the record holds them after the rows' default texts are read.
TEST(SettingKeys, TheDefaultTextsGiveTheRecordsDefaults) {
  RenderConfig record{};
  ConfigSetDefaults(&record);
  RenderConfig expected{};
  expected.szDpi = {600, 600};
  expected.bCmm = 1;
  expected.uFormat = PXR_FORMAT_GRAY1;
  expected.ulCaps = QEL_CAPS_REPEAT_SHEET;
  expected.uFeedEdge = QEL_FEEDEDGE_SHORT;
  expected.ulOptions = QEL_OPTION_BRUSH_SCALE | QEL_OPTION_PEN_SCALE;
  expected.uBrushScaleDpi = 150;
  expected.uPenScaleDpi = 300;
  expected.uIntents[PXR_OBJECT_IMAGE] = PXR_INTENT_PERCEPTUAL;
  expected.uIntents[PXR_OBJECT_TEXT] = PXR_INTENT_SATURATION;
  expected.uIntents[PXR_OBJECT_GRAPHICS] = PXR_INTENT_SATURATION;
  expected.uIntents[PXR_OBJECT_IMAGE_GRAY] = PXR_INTENT_PERCEPTUAL;
  expected.bK[PXR_OBJECT_TEXT] = 1;
  expected.bK[PXR_OBJECT_IMAGE_GRAY] = 1;
  EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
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
