// A program's help in one source file, from which both its --help text and its manual page are
// made, so that the two cannot tell different stories. The source is plain text with a few
// directives at the start of a line:
//   @name PROGRAM SECTION      the program and its manual section
//   @summary TEXT              one line for the manual's NAME
//   @usage                     the synopsis lines follow
//   @command NAME              the part of one command: text, then entries
//   @section TITLE             a part of its own, such as "Exit status"
//   @manual TITLE              a part of the manual page only, such as "Examples"
// An entry is a line indented by two blanks: its tag (an option, a file, a status), two or more
// blanks, and its meaning, continued on lines indented by 24 blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelhelp {

struct HelpEntry {
  std::string tag;                 // "-O, --output FILE"
  std::vector<std::string> lines;  // its meaning, as wrapped in the source
};

struct HelpPart {
  bool isCommand = false;
  std::string title;
  bool manualOnly = false;  // left out of --help
  // Text lines and entries in source order: a line of text has an empty tag.
  std::vector<HelpEntry> items;
};

struct HelpText {
  std::string name;
  std::string section;
  std::string summary;
  std::vector<std::string> usage;
  std::vector<HelpPart> parts;

  // The option names (words starting with '-') of a command's entries, or of all commands.
  std::vector<std::string> Options(std::string_view command = {}) const;
};

// Throws std::invalid_argument naming the line of a source that does not follow the form.
HelpText ParseHelp(std::string_view source);

// The --help text: every part, or the usage and part of one command with the parts that are
// not commands.
std::string FormatHelp(const HelpText &help, std::string_view command = {});

// The manual page in man(7) form.
std::string FormatManual(const HelpText &help);

}  // namespace qelhelp
