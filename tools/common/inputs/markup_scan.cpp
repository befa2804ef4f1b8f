#include "markup_scan.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace qelinputs {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (SameName(name, n)) return true;
  }
  return false;
}

// HTML's elements that never hold others.
bool Void(std::string_view name) {
  return OneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                      "param", "source", "track", "wbr", "basefont", "frame", "keygen"});
}

// Elements that a following one of their kind ends, when it is the innermost open.
bool EndsAtNextOfKind(std::string_view name) {
  return OneOf(name, {"p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup", "thead",
                      "tbody", "tfoot", "rt", "rp"});
}

// Elements whose text is not markup, in HTML. Read as XML, what they hold is not drawn (the
// style sheet hides them), so what it nests does not count.
bool RawText(std::string_view name) { return OneOf(name, {"script", "style"}); }

bool NameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool NameChar(char c) {
  return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '/' && c != '>';
}

// Adds the squares of the lengths of the words of text (between tags) to squares.
void CountWords(std::string_view text, uint64_t &squares) {
  uint64_t letters = 0;
  const auto endWord = [&] {
    const uint64_t square = letters >= uint64_t{1} << 32 ? UINT64_MAX : letters * letters;
    squares = square > UINT64_MAX - squares ? UINT64_MAX : squares + square;
    letters = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f') {
      endWord();
    } else if (byte < 0x80) {
      ++letters;
    } else if (byte >= 0xC0) {
      // A letter's first byte: U+00AD (C2 AD), a soft hyphen; from U+2E80 (E2 BA 80) on, each
      // letter a word.
      const bool softHyphen = byte == 0xC2 && i + 1 < text.size() &&
                              static_cast<unsigned char>(text[i + 1]) == 0xAD;
      const bool ownWord = byte >= 0xF0 || (byte >= 0xE3) ||
                           (byte == 0xE2 && i + 1 < text.size() &&
                            static_cast<unsigned char>(text[i + 1]) >= 0xBA);
      if (softHyphen) {
        endWord();
      } else if (ownWord) {
        endWord();
        letters = 1;
        endWord();
      } else {
        ++letters;
      }
    }
  }
  endWord();
}

}  // namespace

namespace {

// The name after its namespace prefix, as MuPDF's XML reader matches end tags.
std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool White(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether the element `open`, innermost, ends where an element `name` begins, by HTML's rules
// of omitted end tags.
bool EndsAt(std::string_view open, std::string_view name) {
  if (OneOf(name, {"td", "th"})) return OneOf(open, {"td", "th"});
  if (SameName(name, "tr")) return OneOf(open, {"td", "th", "tr"});
  if (OneOf(name, {"thead", "tbody", "tfoot"})) {
    return OneOf(open, {"td", "th", "tr", "thead", "tbody", "tfoot"});
  }
  if (OneOf(name, {"dt", "dd"})) return OneOf(open, {"dt", "dd", "p"});
  if (SameName(name, "li")) return OneOf(open, {"li", "p"});
  if (SameName(name, "optgroup")) return OneOf(open, {"option", "optgroup"});
  if (OneOf(name, {"rt", "rp"})) return OneOf(open, {"rt", "rp"});
  return EndsAtNextOfKind(name) && SameName(open, name);
}

struct Scan {
  size_t depth = 0;
  bool wellFormed = true;  // as XML: every end tag ends the innermost element
};

// One pass over the markup as XML, which MuPDF reads first (every element nests until its end
// tag, which must end the innermost one, else the markup is no XML and MuPDF reads it as HTML),
// or as HTML (scan comment in markup_scan.h); `words` gets the text's words in the HTML pass.
Scan ScanMarkup(std::string_view text, bool xml, uint64_t *words) {
  Scan scan;
  std::array<std::string_view, MaxMarkupNesting + 1> open;
  size_t depth = 0;
  const size_t n = text.size();
  size_t at = 0;
  const auto skipPast = [&](std::string_view end) {
    const size_t found = text.find(end, at);
    at = found == std::string_view::npos ? n : found + end.size();
  };
  while (at < n) {
    const size_t lt = text.find('<', at);
    if (words != nullptr) {
      CountWords(text.substr(at, (lt == std::string_view::npos ? n : lt) - at), *words);
    }
    if (lt == std::string_view::npos || lt + 1 >= n) break;
    at = lt + 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("!--")) {
      skipPast("-->");
      continue;
    }
    if (rest.starts_with("![CDATA[")) {
      skipPast("]]>");
      continue;
    }
    if (rest[0] == '!' || rest[0] == '?') {
      skipPast(">");
      continue;
    }
    const bool closing = rest[0] == '/';
    size_t nameStart = at + (closing ? 1 : 0);
    // XML lets white space come before the name; to HTML that, or anything but a name after
    // '<' (or "</"), is text.
    if (xml) {
      while (nameStart < n && White(text[nameStart])) ++nameStart;
    }
    if (nameStart >= n || !NameStart(text[nameStart])) {
      if (xml) {
        scan.wellFormed = false;
        return scan;
      }
      continue;
    }
    at = nameStart;
    while (at < n && NameChar(text[at])) ++at;
    const std::string_view name = text.substr(nameStart, at - nameStart);
    // The rest of the tag, past quoted attribute values (a quote after '='), which may hold '>'.
    bool selfClosing = false, value = false;
    while (at < n && text[at] != '>') {
      const char c = text[at++];
      if (value && (c == '"' || c == '\'')) {
        const size_t quote = text.find(c, at);
        at = quote == std::string_view::npos ? n : quote + 1;
        value = false;
        continue;
      }
      if (White(c)) continue;
      value = c == '=';
      selfClosing = c == '/';
    }
    if (at < n) ++at;  // past '>'
    if (closing) {
      if (xml) {
        if (depth == 0 || LocalName(open[depth - 1]) != LocalName(name)) {
          scan.wellFormed = false;
          return scan;
        }
        --depth;
        continue;
      }
      // Closes the innermost open element of that name, and all inside it; one not open is
      // passed over.
      for (size_t i = depth; i > 0; --i) {
        if (SameName(open[i - 1], name)) {
          depth = i - 1;
          break;
        }
      }
      continue;
    }
    if (selfClosing) continue;
    if (!xml) {
      if (Void(name)) continue;
      while (depth > 0 && EndsAt(open[depth - 1], name)) --depth;
      if (RawText(name)) {
        // To its end tag, whatever lies between.
        size_t end = text.find("</", at);
        while (end != std::string_view::npos &&
               !SameName(text.substr(end + 2, name.size()), name)) {
          end = text.find("</", end + 2);
        }
        at = end == std::string_view::npos ? n : end;
        continue;
      }
    }
    if (depth == MaxMarkupNesting) {
      scan.depth = MaxMarkupNesting + 1;
      return scan;
    }
    open[depth++] = name;
    scan.depth = std::max(scan.depth, depth);
  }
  return scan;
}

}  // namespace

MarkupMeasure MeasureMarkup(std::string_view text) noexcept {
  MarkupMeasure measure;
  const Scan asHtml = ScanMarkup(text, false, &measure.wordSquares);
  const Scan asXml = ScanMarkup(text, true, nullptr);
  // Markup that is XML as far as the scan went is read as XML, deeper than the bound or not.
  measure.depth = asXml.wellFormed ? asXml.depth : asHtml.depth;
  return measure;
}

}  // namespace qelinputs
