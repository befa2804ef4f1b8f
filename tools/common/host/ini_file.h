// The INI file of the module's settings as a host reads it, to check its values and to show the
// settings in effect: "[section]" headers, "key = value" lines, ';' comment lines. As the module
// reads it, a section is the first of its name, a key its first line in it, and an empty value
// no value at all.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "oem_settings.h"

namespace qelhost {

// Files larger than this are refused; an INI file of every key is a few kilobytes.
inline constexpr size_t MaxIniFileBytes = 1 << 20;

struct IniFile {
  std::vector<std::string> sections;  // in file order
  // The entries of the named section, or nullopt when the file has no such section.
  std::optional<std::vector<Setting>> Section(const std::string &name) const;

  struct Entry {
    std::string section;
    Setting setting;
  };
  std::vector<Entry> entries;
};

// Throws HostError (Input) naming the file when it cannot be read or is too large.
IniFile ReadIniFile(const std::string &path);

}  // namespace qelhost
