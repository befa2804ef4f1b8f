// The host's INI reader: the sections and keys the module would read, the lines it passes over
// (with their line numbers, for warnings), and time that grows with the file's size alone.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "ini_file.h"

namespace {

namespace fs = std::filesystem;
using qelhost::IniFile;

std::string WriteIni(const std::string &name, const std::string &text) {
  const fs::path path = fs::temp_directory_path() / ("qel_ini_file_test_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string Settings(const IniFile &file, const std::string &section) {
  const auto settings = file.SectionSettings(section);
  if (!settings) return "(none)";
  std::string text;
  for (const qelhost::Setting &s : *settings) text += s.key + "=" + s.value + ";";
  return text;
}

std::string Strays(const std::vector<IniFile::Stray> &strays) {
  std::string text;
  for (const IniFile::Stray &s : strays) text += std::to_string(s.line) + ":" + s.text + ";";
  return text;
}

TEST(IniFile, ReadsWhatTheModuleReadsAndNamesTheLinesItPassesOver) {
  const std::string path = WriteIni("semantics.ini",
                                    "stray = 1\n"                  // 1: before any section
                                    "[a]\n"                        // 2
                                    "x = 1\n"                      // 3
                                    "x = 2\n"                      // 4: a key's first line counts
                                    "empty =\n"                    // 5: no value at all...
                                    "empty = 3\n"                  // 6: ...and the first line
                                    "; comment\n"                  // 7
                                    "garbage\n"                    // 8: no '='
                                    "= 4\n"                        // 9: no key
                                    "  y\t=  five words \r\n"      // 10
                                    "[b]\n"                        // 11
                                    "z = 6\n"                      // 12
                                    "[b\n"                         // 13: no header: ends [b]
                                    "v = 8\n"                      // 14
                                    "[a]\n"                        // 15: a repeat is not read
                                    "w = 7\n"                      // 16
                                    "[ c ] trailing\r"             // 17: CR ends a line
                                    "t=10\r\n"                     // 18: and so does CR LF
                                    "u=9");                        // 19, no line feed
  const IniFile file = qelhost::ReadIniFile(path);
  EXPECT_EQ(file.sections, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Settings(file, "a"), "x=1;y=five words;");
  EXPECT_EQ(Settings(file, "b"), "z=6;");
  EXPECT_EQ(Settings(file, "c"), "t=10;u=9;");
  EXPECT_EQ(Settings(file, "A"), "(none)");
  EXPECT_EQ(Strays(file.outside), "1:stray = 1;");
  EXPECT_EQ(Strays(file.Find("a")->strays), "8:garbage;9:= 4;15:[a];");
  EXPECT_EQ(Strays(file.Find("b")->strays), "13:[b;");
  EXPECT_EQ(file.Find("a")->entries[1].line, 10u);
  EXPECT_EQ(file.Find("c")->entries[1].line, 19u);
  fs::remove(path);
}

// Guards against lookups that scan what was read before: each file takes a few milliseconds.
TEST(IniFile, LargeFilesReadInTimeLinearInTheirSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr double Slower = 4;  // the sanitizers' own cost
#else
  constexpr double Slower = 1;
#endif
  std::string keys = "[default]\n", sections, shortKeys = "[s]\n";
  for (int i = 0; i < 100000; ++i) keys.append("k").append(std::to_string(i)).append("=1\n");
  for (int i = 0; i < 50000; ++i) sections.append("[s").append(std::to_string(i)).append("]\nk=1\n");
  for (int i = 0; shortKeys.size() < qelhost::MaxIniFileBytes - 16; ++i) {
    shortKeys.append(std::to_string(i)).append("=1\n");
  }
  const struct {
    const char *name;
    std::string text;
    size_t entries;  // in the last section
  } cases[] = {{"100k keys", keys, 100000}, {"50k sections", sections, 1},
               {"1 MiB of short keys", shortKeys, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteIni("large.ini", c.text);
    // The CPU time of this process, which other work on a shared machine does not lengthen.
    const std::clock_t start = std::clock();
    const IniFile file = qelhost::ReadIniFile(path);
    const std::string &last = file.sections.back();
    const auto *section = file.Find(last);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_NE(section, nullptr);
    if (c.entries != 0) {
      EXPECT_EQ(section->entries.size(), c.entries);
    }
    EXPECT_LT(seconds, 1.0 * Slower);
    fs::remove(path);
  }
}

}  // namespace
