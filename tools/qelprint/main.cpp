// qelprint: prints documents into the printer's job stream through the render module, reads
// job streams back into a summary and page pictures, and lists the module's settings.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "atomic_output.h"
#include "commands.h"
#include "help_source.h"
#include "help_text.h"
#include "host_error.h"

namespace {

// The switch has no default, so a compiler that checks enum switches can point out a new
// FailureKind without a row. The return after it covers a value that matches no enumerator.
int StatusFor(qelbase::FailureKind kind) {
  switch (kind) {
    case qelbase::FailureKind::Usage: return qelprint::ExitUsage;
    case qelbase::FailureKind::Input: return qelprint::ExitInput;
    case qelbase::FailureKind::Output: return qelprint::ExitOutput;
    case qelbase::FailureKind::Module: return qelprint::ExitModule;
    case qelbase::FailureKind::Stream: return qelprint::ExitStream;
    // qelprint's jobs have no cancel of their own: an interrupt ends the program.
    case qelbase::FailureKind::Canceled: return qelprint::ExitInternal;
  }
  return qelprint::ExitInternal;
}

}  // namespace

namespace qelprint {

// Parsed on the first call and kept until the program ends, so callers may hold the reference.
// main first calls it inside its try block, where an exception from the parsing is reported like
// any other.
const qelhelp::HelpText &Help() {
  static const qelhelp::HelpText help = qelhelp::ParseHelp(HelpSource);
  return help;
}

// Starts at index 2, past the program's name and the command. A "--" ends the scan, so in "print
// -- -h" the -h stays an operand.
bool AskedForHelp(int argc, char **argv) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace qelprint

int main(int argc, char **argv) {
  // Comes before any command runs, and so before PrintCommand creates its AtomicOutput.
  qelstream::RemoveTemporaryFileOnSignal();
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    for (const qelprint::Command &known : qelprint::Commands()) {
      if (command != known.name) continue;
      // Asked before the command parses its arguments, so "print --bogus --help" shows the help
      // instead of failing on --bogus.
      if (qelprint::AskedForHelp(argc, argv)) {
        std::fputs(qelhelp::FormatHelp(qelprint::Help(), command).c_str(), stdout);
        return qelprint::ExitOk;
      }
      return known.run(argc, argv);
    }
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(qelhelp::FormatHelp(qelprint::Help()).c_str(), stdout);
      return qelprint::ExitOk;
    }
    if (command == "--version") {
      std::puts("qelprint " QEL_VERSION);
      return qelprint::ExitOk;
    }
    // The message built for an unknown command is a temporary that lives until fprintf returns, so
    // its c_str() stays valid for the call.
    std::fprintf(stderr, "qelprint: %s\n%s",
                 command.empty() ? "no command given"
                                 : ("unknown command \"" + command + "\"").c_str(),
                 "usage: qelprint print|inspect|settings ... (qelprint --help tells more)\n");
    return qelprint::ExitUsage;
  } catch (const qelbase::HostError &error) {
    std::fprintf(stderr, "qelprint: %s\n", error.what());
    if (error.kind() == qelbase::FailureKind::Usage) {
      // Names the command only when the first argument is not an option: "qelprint print --help"
      // after a mistake in print.
      std::fprintf(stderr, "qelprint %s--help lists the options\n",
                   argc > 1 && argv[1][0] != '-' ? (std::string(argv[1]) + " ").c_str() : "");
    }
    return StatusFor(error.kind());
  } catch (const std::bad_alloc &) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one.
    // The text is fixed and needs no string built.
    std::fputs("qelprint: out of memory\n", stderr);
    return qelprint::ExitInternal;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "qelprint: %s\n", error.what());
    return qelprint::ExitInternal;
  }
}
