#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace qelcups {

// ASCII letters compared without regard to case, the way the print server compares option
// names and choices.
inline bool SameText(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace qelcups
