/*
 * Reads a settings file whole into memory, then walks it line by line in a single pass, carrying
 * the current section and its seen keys from line to line. Settings land in their section's
 * entries, and lines that are passed over become strays with a reason, kept by the section or,
 * before any header, by the file. The lookups then only search the finished map.
 */
#include "ini_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_set>

#include "host_error.h"

using qelbase::FailureKind;
using qelbase::HostError;

namespace qelhost {
namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

const IniFile::Section *IniFile::Find(const std::string &name) const {
  const auto found = byName.find(name);
  return found == byName.end() ? nullptr : &found->second;
}

// A section with a header but no settings gives an empty list, which callers can tell from
// nullopt.
std::optional<std::vector<Setting>> IniFile::SectionSettings(const std::string &name) const {
  const Section *section = Find(name);
  if (section == nullptr) return std::nullopt;
  std::vector<Setting> settings;
  settings.reserve(section->entries.size());
  for (const Entry &entry : section->entries) settings.push_back(entry.setting);
  return settings;
}

IniFile ReadIniFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostError(FailureKind::Input, path + ": " + std::strerror(errno));
  // One byte more than the limit is asked for, so that a file of exactly MaxIniFileBytes passes
  // and a longer one shows without being read to its end.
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
  // Where the lines go: the section being read, or nowhere (a repeated section, or after a '['
  // line that is no header); keys already seen in it, empty values included, since the module
  // stops at a key's first line.
  IniFile::Section *current = nullptr;
  bool inSection = false;
  std::unordered_set<std::string> seen;
  const std::string_view all(text);
  size_t start = 0;
  for (size_t number = 1; start < all.size(); ++number) {
    // CR, LF and CR LF end a line, as for the module.
    size_t end = all.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = Trimmed(all.substr(start, end - start));
    // At the end of the text the compare sees an empty rest, and start moves past the size, which
    // ends the loop. CR LF is skipped as one, or line numbers would count double.
    start = end + (all.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty() || line[0] == ';') continue;
    const auto stray = [&](const char *reason) {
      IniFile::Stray entry{number, std::string(line), reason};
      if (current != nullptr) {
        current->strays.push_back(std::move(entry));
      } else if (!inSection) {
        file.outside.push_back(std::move(entry));
      }
    };
    if (line[0] == '[') {
      const size_t close = line.find(']');
      const std::string name(close == std::string_view::npos ? std::string_view{}
                                                             : Trimmed(line.substr(1, close - 1)));
      if (name.empty()) {
        // Called before current is cleared, so that the line is reported in the section it ends.
        stray("is no section header, and the lines after it up to the next section are not read");
        current = nullptr;
        continue;
      }
      inSection = true;
      seen.clear();
      const auto [slot, added] = file.byName.try_emplace(name);
      if (added) {
        file.sections.push_back(name);
        // The pointer survives later insertions, since an unordered_map never moves its elements
        // when it rehashes.
        current = &slot->second;
      } else {
        slot->second.strays.push_back(
            {number, std::string(line), "repeats a section; only the first of a name is read"});
        current = nullptr;
      }
      continue;
    }
    const size_t equals = line.find('=');
    const std::string_view key =
        equals == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(0, equals));
    if (key.empty()) {
      stray("is not a setting (key = value)");
      continue;
    }
    if (current == nullptr && !inSection) {
      stray("comes before the first section, and is not read");
      continue;
    }
    // The key is marked as seen before its value is looked at: after "a =", a later "a = 5" is
    // dropped too, and a gets no entry.
    if (current == nullptr || !seen.emplace(key).second) continue;
    // Only the first '=' splits the line: "a = b=c" gives the value "b=c".
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (!value.empty()) current->entries.push_back({{std::string(key), std::string(value)}, number});
  }
  return file;
}

}  // namespace qelhost
