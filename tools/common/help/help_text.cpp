/*
 * Turns one help source text into the terminal help, the manual page and the list of option words,
 * so that the three agree. ParseHelp reads the source line by line into usage lines and parts,
 * each part holding entries (a tag with its meaning) or plain text lines, which have an empty tag.
 * FormatHelp and FormatManual then walk that structure in source order, and neither changes it.
 * Malformed source throws std::invalid_argument.
 */
#include "help_text.h"

#include <stdexcept>

namespace qelhelp {
namespace {

// Counted from 0: meanings begin after 24 characters, in what the error message calls column 25.
// Parsing and printing share it.
constexpr size_t MeaningColumn = 24;

// Blank lines within the text are kept, so that line numbers stay right, but a final newline adds
// no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The line must be at least as long as the directive, since substr throws beyond the end; callers
// have matched the directive first.
std::string After(const std::string &line, std::string_view directive) {
  std::string rest = line.substr(directive.size());
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

// Text for a man page: backslashes and minus signs escaped, no line starting with a control
// character.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // The zero-width \& keeps a leading dot or quote from being read as a roff request. Only the
  // start of the text is checked, so callers pass one line at a time.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string FormatPart(const HelpPart &part) {
  std::string out;
  if (!part.isCommand) out += part.title + ":\n";
  for (const HelpEntry &item : part.items) {
    if (item.tag.empty()) {
      out += item.lines.front() + "\n";
      continue;
    }
    std::string first = "  " + item.tag;
    // At least two blanks must separate tag and meaning. With the indent of 2, a tag of 20
    // characters still fits (22 + 2 = 24); one of 21 gets a line of its own.
    if (first.size() + 2 > MeaningColumn) {
      out += first + "\n";
      first.clear();
    }
    for (const std::string &line : item.lines) {
      // Pads the tag on the first pass; later passes start from an empty string and so give a
      // plain indent of 24 blanks.
      first.resize(MeaningColumn, ' ');
      out += first + line + "\n";
      first.clear();
    }
  }
  return out;
}

}  // namespace

// Collects the words of entry tags that start with '-', from the named command or, when `command`
// is empty, from every command; other sections are left out. The tag "-o, --output FILE" gives
// "-o" and "--output". A lone "-" is no option, and the length test also drops the empty word
// between a comma and a blank.
std::vector<std::string> HelpText::Options(std::string_view command) const {
  std::vector<std::string> options;
  for (const HelpPart &part : parts) {
    if (!part.isCommand || (!command.empty() && part.title != command)) continue;
    for (const HelpEntry &item : part.items) {
      size_t start = 0;
      while (start < item.tag.size()) {
        size_t end = item.tag.find_first_of(" ,", start);
        if (end == std::string::npos) end = item.tag.size();
        const std::string word = item.tag.substr(start, end - start);
        if (word.size() > 1 && word[0] == '-') options.push_back(word);
        start = end + 1;
      }
    }
  }
  return options;
}

HelpText ParseHelp(std::string_view source) {
  HelpText help;
  bool inUsage = false;
  int number = 0;
  for (const std::string &line : Lines(source)) {
    ++number;
    const auto fail = [&](const char *why) {
      // Throwing here lets the code after each check rely on it, as the substr calls on `blank`
      // do.
      throw std::invalid_argument("help line " + std::to_string(number) + ": " + why);
    };
    if (line.starts_with("@name")) {
      const std::string rest = After(line, "@name");
      const size_t blank = rest.find(' ');
      if (blank == std::string::npos) fail("@name needs the program and its manual section");
      help.name = rest.substr(0, blank);
      help.section = rest.substr(blank + 1);
    } else if (line.starts_with("@summary")) {
      help.summary = After(line, "@summary");
    } else if (line.starts_with("@usage")) {
      inUsage = true;
    } else if (line.starts_with("@manual")) {
      inUsage = false;
      help.parts.push_back({false, After(line, "@manual"), true, {}});
    } else if (line.starts_with("@command") || line.starts_with("@section")) {
      inUsage = false;
      // "@command" and "@section" are both 8 characters long, so cutting the length of one serves
      // for either.
      help.parts.push_back({line.starts_with("@command"), After(line, "@command"), false, {}});
    } else if (line.starts_with("@")) {
      fail("unknown directive");
    } else if (inUsage) {
      help.usage.push_back(line);
    } else if (help.parts.empty()) {
      if (!line.empty()) fail("text before the first @command or @section");
    } else if (line.starts_with(std::string(MeaningColumn, ' '))) {
      auto &items = help.parts.back().items;
      if (items.empty() || items.back().tag.empty()) fail("a continuation without an entry");
      items.back().lines.push_back(line.substr(MeaningColumn));
    } else if (line.starts_with("  ")) {
      // The first double blank after the indent ends the tag, so a tag may hold single blanks, as
      // in "-o FILE". Without a double blank the whole line is the tag, and its meaning comes from
      // the continuation lines below it.
      const size_t gap = line.find("  ", 2);
      HelpEntry entry;
      entry.tag = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
      if (gap != std::string::npos) {
        if (line.size() < MeaningColumn) fail("an entry's meaning starts before column 25");
        entry.lines.push_back(line.substr(MeaningColumn));
      }
      help.parts.back().items.push_back(std::move(entry));
    } else if (!line.empty()) {
      help.parts.back().items.push_back({"", {line}});
    }
  }
  if (help.name.empty() || help.usage.empty()) throw std::invalid_argument("help without @name or @usage");
  return help;
}

std::string FormatHelp(const HelpText &help, std::string_view command) {
  std::string out;
  bool first = true;
  for (const std::string &line : help.usage) {
    // The blank after the command keeps a name that merely begins with the same letters from
    // matching.
    if (!command.empty() && !line.starts_with(help.name + " " + std::string(command) + " ")) {
      continue;
    }
    out += first ? "usage: " : "       ";
    out += line;
    out += '\n';
    first = false;
  }
  for (const HelpPart &part : help.parts) {
    // Naming a command drops the other commands but keeps the general sections; manual-only parts
    // are left out either way.
    if (part.manualOnly || (part.isCommand && !command.empty() && part.title != command)) continue;
    out += '\n';
    out += FormatPart(part);
  }
  return out;
}

std::string FormatManual(const HelpText &help) {
  std::string out = ".TH " + Upper(help.name) + " " + help.section + "\n";
  out += ".SH NAME\n" + Roff(help.name) + " \\- " + Roff(help.summary) + "\n";
  // Between .nf and .fi roff does not fill lines, so each usage line stays on its own.
  out += ".SH SYNOPSIS\n.nf\n";
  for (const std::string &line : help.usage) out += Roff(line) + "\n";
  out += ".fi\n";
  bool described = false;
  for (const HelpPart &part : help.parts) {
    if (part.isCommand) {
      // The heading is written once, before the first command; each command is a subsection.
      if (!described) out += ".SH DESCRIPTION\n";
      described = true;
      out += ".SS " + Roff(help.name + " " + part.title) + "\n";
    } else {
      out += ".SH " + Roff(Upper(part.title)) + "\n";
    }
    bool inText = false;
    for (const HelpEntry &item : part.items) {
      if (item.tag.empty()) {
        // Only the first of a run of text lines opens a paragraph; an entry ends the run, so text
        // after it starts a new one.
        if (!inText) out += ".PP\n";
        inText = true;
        out += Roff(item.lines.front()) + "\n";
        continue;
      }
      inText = false;
      out += ".TP\n.B " + Roff(item.tag) + "\n";
      for (const std::string &line : item.lines) out += Roff(line) + "\n";
    }
  }
  return out;
}

}  // namespace qelhelp
