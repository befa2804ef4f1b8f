// The driver's OEM data in its key=value list form, as the host builds it for every start of
// document: zero-terminated "key=value" strings one after another, the "modelName" entry first.
// When a key appears twice the module takes the first entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

struct Setting {
  std::string key;
  std::string value;
};

// "key=value" into a Setting; throws HostError (Usage) when there is no '=' or no key.
Setting ParseSetting(std::string_view text);

std::vector<uint8_t> BuildOemList(std::string_view modelName, std::span<const Setting> settings);

// Whether the module has a row for key, compared case-sensitively as the module does.
bool IsKnownSettingKey(std::string_view key);
// Checks the value by its key's kind (setting_table.h) and rewrites it the way the module reads
// it (TRUE/FALSE, decimal numbers). Throws HostError (Usage) naming the key, the value and what
// is allowed. A key the module does not know is left as it is.
void CheckSettingValue(Setting &setting);
// Known keys close to an unknown one (another letter case, a letter or two off), best first.
std::vector<std::string> CloseSettingKeys(std::string_view key);

}  // namespace qelhost
