#include "command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "host_error.h"
#include "qelrender/qelrender.h"

namespace qelprint {
namespace {

using qelhost::FailureKind;
using qelhost::HostError;
using qelhost::PaperSize;

// Paper names, media sources and media types are the module's own tables (QelPapers,
// QelMediaSources, QelMediaTypes), so qelprint offers exactly what the page header knows.

// Upper case, blanks dropped: "jis b6" and "JISB6" both read "JISB6".
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool ParseDouble(std::string_view text, double &value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0 &&
         std::isfinite(value);
}

}  // namespace

Arguments::Arguments(int argc, char **argv, int first) {
  for (int i = first; i < argc; ++i) words_.emplace_back(argv[i]);
}

std::optional<std::string> Arguments::NextOption() {
  if (inlineValue_) {
    throw HostError(FailureKind::Usage, "option " + option_ + " takes no value");
  }
  while (next_ < words_.size()) {
    const std::string &word = words_[next_++];
    if (optionsEnded_ || word == "-" || word.empty() || word[0] != '-') {
      operands_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded_ = true;
      continue;
    }
    const size_t equals = word.find('=');
    if (word.starts_with("--") && equals != std::string::npos) {
      option_ = word.substr(0, equals);
      inlineValue_ = word.substr(equals + 1);
    } else if (!word.starts_with("--") && word.size() > 2) {
      option_ = word.substr(0, 2);  // "-okey=value", "-Ofile"
      inlineValue_ = word.substr(2);
    } else {
      option_ = word;
    }
    return option_;
  }
  return std::nullopt;
}

std::string Arguments::Value() {
  if (inlineValue_) {
    std::string value = std::move(*inlineValue_);
    inlineValue_.reset();
    return value;
  }
  if (next_ >= words_.size()) {
    throw HostError(FailureKind::Usage, "option " + option_ + " needs a value");
  }
  return words_[next_++];
}

PaperSize ParsePaper(std::string_view text) {
  const std::string folded = Folded(text);
  for (const QelPaper &paper : QelPapers) {
    if (Folded(paper.pjlName) == folded) return {paper.shortEdge, paper.longEdge};
  }
  double unit = 0;
  std::string_view size = text;
  if (size.ends_with("mm")) {
    unit = 1000.0 / 25.4;
    size.remove_suffix(2);
  } else if (size.ends_with("in")) {
    unit = 1000.0;
    size.remove_suffix(2);
  }
  const size_t x = size.find_first_of("xX");
  double width = 0, length = 0;
  if (unit > 0 && x != std::string_view::npos && ParseDouble(size.substr(0, x), width) &&
      ParseDouble(size.substr(x + 1), length)) {
    const double w = std::round(width * unit), l = std::round(length * unit);
    // Up to 100 inches: far beyond any printer, and within the module's dot arithmetic.
    if (w >= 1 && l >= 1 && w <= 100000 && l <= 100000) {
      return {static_cast<int32_t>(w), static_cast<int32_t>(l)};
    }
  }
  std::string names;
  for (const QelPaper &paper : QelPapers) names += std::string(names.empty() ? "" : ", ") + paper.pjlName;
  throw HostError(FailureKind::Usage, "unknown paper \"" + std::string(text) +
                                          "\": use one of " + names +
                                          ", or WIDTHxLENGTH with mm or in (210x297mm)");
}

int16_t ParseSource(std::string_view text) {
  const std::string folded = Folded(text);
  // The first row of a name gives its code; AUTO has several, all alike.
  for (const QelMediaSource &source : QelMediaSources) {
    if (source.pjlName == folded) return source.code;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc() && end == text.data() + text.size() && value >= -32768 &&
      value <= 32767) {
    return static_cast<int16_t>(value);
  }
  throw HostError(FailureKind::Usage, "unknown media source \"" + std::string(text) +
                                          "\": use AUTO, TRAY1 to TRAY5, MANUALFEED or a number");
}

std::string ParseMediaType(std::string_view text) {
  for (const QelMediaType &type : QelMediaTypes) {
    if (Folded(type.driverName) == Folded(text)) return type.driverName;
  }
  std::string names;
  for (const QelMediaType &type : QelMediaTypes) names += std::string(names.empty() ? "" : ", ") + type.driverName;
  throw HostError(FailureKind::Usage,
                  "unknown media type \"" + std::string(text) + "\": use one of " + names);
}

int ParseCount(std::string_view text, const char *what, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw HostError(FailureKind::Usage, std::string(what) + " \"" + std::string(text) +
                                            "\" is not a number from " + std::to_string(low) +
                                            " to " + std::to_string(high));
  }
  return value;
}

}  // namespace qelprint
