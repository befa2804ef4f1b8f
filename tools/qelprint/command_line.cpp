/*
 * Turns the words of the command line into options, operands and checked values. A command calls
 * NextOption until it returns nullopt, calling Value right after an option that takes one, and
 * only then reads operands(). The Parse functions each take one such value and either return it in
 * the printer's terms or throw a Usage HostError that quotes the text and says what is allowed.
 * Numbers go through from_chars, which must use up the whole text, so trailing letters are
 * refused.
 */
#include "command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host_error.h"
#include "paper_catalogue.h"
#include "qelrender/qelrender.h"
#include "text_match.h"

namespace qelprint {
namespace {

using qelhost::EditDistance;
using qelbase::FailureKind;
using qelbase::HostError;
using qelbase::PaperSize;

// Paper names, media sources and media types are the module's own tables (PaperTable,
// MediaSourceMap, MediaTypeMap), so qelprint offers exactly what the page header knows.

// Upper case, blanks dropped: "jis b6" and "JISB6" both read "JISB6".
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// from_chars also reads "inf" and "nan"; the test for more than 0 drops nan and isfinite drops
// inf. When this returns false, value may already have been overwritten, as by the 12 of "12a".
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
  // A value still here was never fetched, so the previous option takes none: "--json=1" is
  // returned as "--json" first and refused on the next call. A caller that stops before nullopt
  // would miss this.
  if (inlineValue_) {
    throw HostError(FailureKind::Usage, "option " + option_ + " takes no value");
  }
  while (next_ < words_.size()) {
    const std::string &word = words_[next_++];
    // A lone "-" is an operand, as it stands for standard input, and after "--" so is every word,
    // whatever it starts with.
    if (optionsEnded_ || word == "-" || word.empty() || word[0] != '-') {
      operands_.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded_ = true;
      continue;
    }
    const size_t equals = word.find('=');
    // "--name=" leaves an empty value, which still counts as given. Only the first equals sign
    // splits, so the value may hold others.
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
  // The inline value must be cleared once taken, or the next NextOption would report it as
  // unwanted.
  if (inlineValue_) {
    std::string value = std::move(*inlineValue_);
    inlineValue_.reset();
    return value;
  }
  if (next_ >= words_.size()) {
    throw HostError(FailureKind::Usage, "option " + option_ + " needs a value");
  }
  // The next word is taken whatever it looks like: in "--png --json" the folder is "--json". A
  // second call for the same option would swallow one more word.
  return words_[next_++];
}

PaperSize ParsePaper(std::string_view text) {
  const std::string folded = Folded(text);
  // Names are tried before sizes, and the module's table before the host's catalogue, so the
  // module's size stands for a name found in both.
  for (const QelPaper &paper : PaperTable) {
    if (Folded(paper.pjlName) == folded) return {paper.shortEdge, paper.longEdge};
  }
  for (const qelbase::CataloguePaper &paper : qelbase::ExtraPapers) {
    if (Folded(paper.name) == folded) return {paper.width, paper.length};
  }
  // The unit is a factor to thousandths of an inch and covers both numbers: "100x150mm" gives 3937
  // by 5906, "4x6in" gives 4000 by 6000. It stays 0 without a lower-case mm or in, and the text is
  // then refused as an unknown paper.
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
    // The limits are checked while the sizes are still doubles, so a huge number is refused here
    // and cannot overflow the casts below. Width and length are not swapped to make them fit.
    if (w < qelbase::MinPaperWidth || l < qelbase::MinPaperLength ||
        w > qelbase::MaxPaperWidth || l > qelbase::MaxPaperLength) {
      const auto limit = [](int32_t across, int32_t down) {
        char out[64];
        // Multiplying by 0.254 turns thousandths of an inch into tenths of a millimetre, rounded
        // there: 3000 gives 762, shown as 76.2.
        std::snprintf(out, sizeof out, "%gx%gin (%gx%gmm)", across / 1000.0, down / 1000.0,
                      std::round(across * 0.254) / 10.0, std::round(down * 0.254) / 10.0);
        return std::string(out);
      };
      throw HostError(FailureKind::Usage,
                      "paper " + std::string(text) + " is outside what the printer feeds: from " +
                          limit(qelbase::MinPaperWidth, qelbase::MinPaperLength) + " to " +
                          limit(qelbase::MaxPaperWidth, qelbase::MaxPaperLength) +
                          ", width first");
    }
    return {static_cast<int32_t>(w), static_cast<int32_t>(l)};
  }
  throw HostError(FailureKind::Usage, "unknown paper \"" + std::string(text) +
                                          "\": use one of " + PaperNames() +
                                          ", or WIDTHxLENGTH with mm or in (100x150mm)");
}

std::string PaperNames() {
  std::string names;
  for (const QelPaper &paper : PaperTable) {
    names += std::string(names.empty() ? "" : ", ") + paper.pjlName;
  }
  for (const qelbase::CataloguePaper &paper : qelbase::ExtraPapers) {
    names += ", " + std::string(paper.name);
  }
  return names;
}

std::pair<int32_t, int32_t> ParseResolution(std::string_view text) {
  std::string_view across = text, down = text;
  // Without an x both directions take the same text, so "600" means 600x600, while "1200" needs
  // its own case. "1200x1200" is refused by the test on down.
  if (const size_t x = text.find_first_of("xX"); x != std::string_view::npos) {
    across = text.substr(0, x);
    down = text.substr(x + 1);
  } else if (text == "1200") {
    down = "600";  // the printer's rows are always 600 dpi apart
  }
  if ((across == "600" || across == "1200") && down == "600") {
    return {across == "600" ? 600 : 1200, 600};
  }
  throw HostError(FailureKind::Usage, "resolution \"" + std::string(text) +
                                          "\": the printer prints 600 or 1200x600 dpi");
}

std::vector<qelhost::PageRange> ParsePageRanges(std::string_view text) {
  std::vector<qelhost::PageRange> ranges;
  // Reads one page number, or throws with the whole list in the message; an empty word throws too,
  // which the loop below relies on.
  const auto number = [&](std::string_view word) {
    int value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || error != std::errc() || end != word.data() + word.size() || value < 1) {
      throw HostError(FailureKind::Usage,
                      "pages \"" + std::string(text) +
                          "\": use page numbers from 1 and ranges, such as 2-5,7 or 3-");
    }
    return value;
  };
  size_t start = 0;
  // The test is <= so that an empty text or a trailing comma still yields an empty item, which
  // number refuses. For "2-5,7" the items start at 0 and 4, and start then becomes 6, past the
  // size of 5.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = text.substr(start, comma - start);
    const size_t dash = item.find('-');
    qelhost::PageRange range;
    if (dash == std::string_view::npos) {
      range.first = range.last = number(item);
    } else {
      range.first = number(item.substr(0, dash));
      // An open range runs to the largest int: "3-" is 3 to INT32_MAX. In "-3" the first number is
      // empty and refused.
      range.last = dash + 1 == item.size() ? INT32_MAX : number(item.substr(dash + 1));
      // Called only for its throw: "5-2" gets the same message as a bad number. Ranges that
      // overlap or are out of order are kept as given.
      if (range.last < range.first) number("");
    }
    ranges.push_back(range);
    start = comma + 1;
  }
  return ranges;
}

std::vector<std::string> CloseWords(std::string_view word, std::span<const std::string> known) {
  std::vector<std::string> close;
  for (const std::string &candidate : known) {
    if (EditDistance(word, candidate) <= 2) close.push_back(candidate);
  }
  return close;
}

int16_t ParseSource(std::string_view text) {
  const std::string folded = Folded(text);
  // The first row of a name gives its code; AUTO has several, all alike.
  for (const QelMediaSource &source : MediaSourceMap) {
    // Only the typed text is folded here, unlike in ParsePaper, so a row can match only if its
    // name is in upper case without blanks.
    if (source.pjlName == folded) return source.code;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The bounds are those of int16_t, checked before the cast; negative codes pass.
  if (error == std::errc() && end == text.data() + text.size() && value >= -32768 &&
      value <= 32767) {
    return static_cast<int16_t>(value);
  }
  throw HostError(FailureKind::Usage, "unknown media source \"" + std::string(text) +
                                          "\": use AUTO, TRAY1 to TRAY5, MANUALFEED or a number");
}

std::string ParseMediaType(std::string_view text) {
  for (const QelMediaType &type : MediaTypeMap) {
    // Both sides are folded to compare, but the table's own spelling is returned.
    if (Folded(type.driverName) == Folded(text)) return type.driverName;
  }
  std::string names;
  for (const QelMediaType &type : MediaTypeMap) names += std::string(names.empty() ? "" : ", ") + type.driverName;
  throw HostError(FailureKind::Usage,
                  "unknown media type \"" + std::string(text) + "\": use one of " + names);
}

int ParseCount(std::string_view text, const char *what, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both limits are allowed values. A number too large for int sets error, so it is refused like
  // any other out of range.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw HostError(FailureKind::Usage, std::string(what) + " \"" + std::string(text) +
                                            "\" is not a number from " + std::to_string(low) +
                                            " to " + std::to_string(high));
  }
  return value;
}

}  // namespace qelprint
