#include "ini_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "host_error.h"

namespace qelhost {
namespace {

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::vector<Setting>> IniFile::Section(const std::string &name) const {
  if (std::find(sections.begin(), sections.end(), name) == sections.end()) return std::nullopt;
  std::vector<Setting> settings;
  for (const Entry &entry : entries) {
    if (entry.section != name) continue;
    const bool seen = std::any_of(settings.begin(), settings.end(),
                                  [&](const Setting &s) { return s.key == entry.setting.key; });
    if (!seen) settings.push_back(entry.setting);
  }
  return settings;
}

IniFile ReadIniFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostError(FailureKind::Input, path + ": " + std::strerror(errno));
  std::string text(MaxIniFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw HostError(FailureKind::Input, path + ": " + std::strerror(errno));
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > MaxIniFileBytes) {
    throw HostError(FailureKind::Input, path + ": larger than " +
                                            std::to_string(MaxIniFileBytes) +
                                            " bytes, not a settings file");
  }
  IniFile file;
  std::string current;
  bool inRepeat = false;  // in a later section of a name already seen, which the module skips
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos || close == 1) continue;
      current = Trimmed(line.substr(1, close - 1));
      inRepeat = std::find(file.sections.begin(), file.sections.end(), current) !=
                 file.sections.end();
      if (!inRepeat) file.sections.push_back(current);
      continue;
    }
    const size_t equals = line.find('=');
    if (current.empty() || inRepeat || equals == std::string::npos) continue;
    Setting setting{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
    if (!setting.key.empty() && !setting.value.empty()) {
      file.entries.push_back({current, std::move(setting)});
    }
  }
  return file;
}

}  // namespace qelhost
