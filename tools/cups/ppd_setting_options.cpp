// Writes the PPD option blocks of the settings that the driver offers, in the driver-information
// file's language, from the PPD column of the host's settings table: one option for each offered
// setting, in its group, its default the choice whose value is the setting's default. The
// driver-information file (qelrender.drv) includes what this writes at build time, as the
// manual pages are made from the help sources.
//
//   qel_ppd_setting_options OUTPUT
#include <cstdio>
#include <string>

#include "setting_table.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qel_ppd_setting_options OUTPUT\n");
    return 2;
  }
  std::string out =
      "// Made by the build from the PPD column of the settings table "
      "(tools/common/host/setting_table.cpp).\n";
  std::string_view group;
  for (const qelhost::SettingKey *key : qelhost::PpdOfferedKeys()) {
    if (key->ppd.group != group) {
      group = key->ppd.group;
      out += "Group \"" + std::string(group) + "\"\n";
    }
    const bool boolean = key->kind == qelhost::SettingKind::Boolean;
    out += "  Option \"" + std::string(key->ppd.option) + "/" + std::string(key->ppd.label) +
           "\" " + (boolean ? "Boolean" : "PickOne") + " AnySetup 20.0\n";
    bool hasDefault = false;
    for (const qelhost::OfferedChoice &choice : key->ppd.choices) {
      const bool isDefault = choice.value == key->defaultValue;
      hasDefault = hasDefault || isDefault;
      out += std::string("    ") + (isDefault ? "*" : "") + "Choice \"" + std::string(choice.name) +
             "/" + std::string(choice.label) + "\" \"\"\n";
    }
    if (!hasDefault) {
      std::fprintf(stderr, "qel_ppd_setting_options: %s: no choice is the default %s\n",
                   std::string(key->ppd.option).c_str(), std::string(key->defaultValue).c_str());
      return 1;
    }
  }
  std::FILE *file = std::fopen(argv[1], "w");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
