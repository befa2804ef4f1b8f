// Makes a program's manual page from its help source: help_to_man SOURCE PAGE.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "help_text.h"

// The page is built in memory before the output is opened, so a source that ParseHelp rejects
// leaves an existing page untouched. Returns 2 for wrong arguments, 1 for a failure.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: help_to_man SOURCE PAGE\n", stderr);
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string(argv[1]) + ": cannot be read");
    const std::string source{std::istreambuf_iterator<char>(in), {}};
    const std::string page = qelhelp::FormatManual(qelhelp::ParseHelp(source));
    std::ofstream out(argv[2], std::ios::binary);
    out << page;
    // Streams do not throw by default: a failed open or write shows only here, once flushing has
    // pushed out buffered text.
    if (!out.flush()) throw std::runtime_error(std::string(argv[2]) + ": cannot be written");
  } catch (const std::exception &error) {
    std::fprintf(stderr, "help_to_man: %s\n", error.what());
    return 1;
  }
  return 0;
}
