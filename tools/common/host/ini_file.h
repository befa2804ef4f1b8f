// The INI file of the module's settings as a host reads it, to check its values, to show the
// settings in effect and to warn about what the module would pass over: "[section]" headers,
// "key = value" lines, ';' comment lines. As the module reads it, a section is the first of its
// name, a key its first line in it, an empty value no value at all, and any other line starting
// with '[' ends the settings of its section.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "oem_settings.h"

namespace qelhost {

// Files larger than this are refused; an INI file of every key is a few kilobytes.
inline constexpr size_t MaxIniFileBytes = 1 << 20;

struct IniFile {
  struct Entry {
    Setting setting;
    size_t line;  // from 1
  };
  // A line the module passes over although it is no comment: a line without "key =" in a
  // section, a '[' line that is no header, a repeated section's header.
  struct Stray {
    size_t line;
    std::string text;    // the line, trimmed
    std::string reason;  // what the module makes of it
  };
  struct Section {
    std::vector<Entry> entries;  // the first line of each key, in file order
    std::vector<Stray> strays;
  };

  std::vector<std::string> sections;  // in file order, each name once
  // Lines before the first header, which belong to no section.
  std::vector<Stray> outside;

  // The named section, or nullptr when the file has no such section.
  const Section *Find(const std::string &name) const;
  // Its entries' settings, or nullopt when the file has no such section.
  std::optional<std::vector<Setting>> SectionSettings(const std::string &name) const;

  // Sections by name: each lookup and each line read costs the same however large the file.
  std::unordered_map<std::string, Section> byName;
};

// Throws HostError (Input) naming the file when it cannot be read or is too large. Reads the
// file in one pass; time and memory grow with its size alone.
IniFile ReadIniFile(const std::string &path);

}  // namespace qelhost
