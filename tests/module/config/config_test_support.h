// Helpers shared by the configuration tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"

namespace qeltest {

// The row of ConfigKeyTable for key.
inline const ConfigKeyEntry &Row(const char *key) {
  for (const ConfigKeyEntry &entry : ConfigKeyTable) {
    if (std::strcmp(entry.key, key) == 0) return entry;
  }
  ADD_FAILURE() << "no row " << key;
  return ConfigKeyTable[0];
}

// OEM data in the list form: each string followed by its terminator.
inline std::string List(const std::vector<std::string> &strings) {
  std::string data;
  for (const std::string &s : strings) data += s + std::string(1, '\0');
  return data;
}

}  // namespace qeltest
