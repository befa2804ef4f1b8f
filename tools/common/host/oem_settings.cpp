/*
 * Turns settings typed as key=value text into the byte list that a start of document carries. None
 * of the functions keeps state or calls another, so the caller sets the order: split the text,
 * check the value against the key's row, then build the list.
 */
#include "oem_settings.h"

#include <algorithm>
#include <array>

#include "host_error.h"
#include "qelrender/qelrender.h"
#include "setting_table.h"
#include "text_match.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelhost {

Setting ParseSetting(std::string_view text) {
  // Only the first '=' splits: "a=b=c" gives the value "b=c", and "a=" an empty one.
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw HostError(FailureKind::Usage,
                    "setting \"" + std::string(text) + "\" is not of the form key=value");
  }
  return {std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

std::vector<uint8_t> BuildOemList(std::string_view modelName, std::span<const Setting> settings) {
  std::string text;
  const auto add = [&](std::string_view key, std::string_view value) {
    text += key;
    text += '=';
    text += value;
    text += '\0';
  };
  // First in the list, so that this entry wins over a setting that is itself called modelName.
  add("modelName", modelName);
  for (const Setting &setting : settings) add(setting.key, setting.value);
  return {text.begin(), text.end()};
}

bool IsKnownSettingKey(std::string_view key) {
  return std::any_of(std::begin(QelSettingKeys), std::end(QelSettingKeys),
                     [key](const QelSettingKey &row) { return key == row.name; });
}

void CheckSettingValue(Setting &setting) {
  const SettingKey *key = FindSettingKey(setting.key);
  if (key == nullptr) return;
  std::optional<std::string> value = NormalizeSettingValue(*key, setting.value);
  // A refused value leaves the setting as it was.
  if (!value) {
    throw HostError(FailureKind::Usage, "setting " + setting.key + "=" + setting.value + ": " +
                                            setting.key + " takes " + AllowedValues(*key));
  }
  setting.value = std::move(*value);
}

std::vector<std::string> CloseSettingKeys(std::string_view key) {
  std::vector<std::string_view> known;
  for (const QelSettingKey &row : QelSettingKeys) known.emplace_back(row.name);
  return CloseNames(key, known);
}

}  // namespace qelhost
