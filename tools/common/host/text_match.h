// Matching the names people type against the tools' own: letter case folded, and the edit
// distance by which the closest names to a mistyped one are offered.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace qelhost {

inline std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Insertions, deletions and substitutions of one letter each between two short texts. Letter
// case counts; a caller that ignores it folds both texts first.

inline size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A name as it is compared with another: lower case, without the '-' and '_' between words.
inline std::string FoldedName(std::string_view text) {
  std::string out = LowerCase(text);
  std::erase_if(out, [](char c) { return c == '-' || c == '_'; });
  return out;
}

// The known names close to a mistyped one, best first: those it starts (three letters or more),
// then those a letter or two off; compared folded (FoldedName).
inline std::vector<std::string> CloseNames(std::string_view word,
                                           std::span<const std::string_view> known) {
  const std::string folded = FoldedName(word);
  std::vector<std::pair<size_t, std::string_view>> scored;
  for (const std::string_view name : known) {
    const std::string candidate = FoldedName(name);
    const bool sameStart = folded.size() >= 3 && candidate.starts_with(folded);
    const size_t distance = EditDistance(folded, candidate);
    if (sameStart || distance <= 2) scored.emplace_back(sameStart ? 0 : distance, name);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> close;
  for (const auto &[distance, name] : scored) {
    if (std::find(close.begin(), close.end(), name) == close.end()) close.emplace_back(name);
  }
  return close;
}

// "; did you mean A or B?" for the close names, nothing when there are none: the end of a
// message about a name nobody knows.
inline std::string DidYouMean(std::span<const std::string> close) {
  std::string hint;
  for (const std::string &name : close) {
    hint.append(hint.empty() ? "; did you mean " : " or ").append(name);
  }
  if (!hint.empty()) hint.push_back('?');
  return hint;
}

}  // namespace qelhost
