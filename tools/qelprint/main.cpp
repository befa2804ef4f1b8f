// qelprint: prints documents into the printer's job stream through the render module, and
// reads job streams back into a summary and page pictures.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "atomic_output.h"
#include "commands.h"
#include "host_error.h"

namespace {

#if defined(_WIN32)
// The Windows build has neither poppler nor libpng.
#define QEL_PRINT_INPUTS                                                                    \
  "module. FILE is a PNM (P1 to P6) file, or - for standard input (the Windows build reads no\n" \
  "PDF or PNG); with no FILE it prints the built-in test page. Each file is one document of\n"   \
  "the job."
#define QEL_PNG_NOTE "; not in the Windows build"
#else
#define QEL_PRINT_INPUTS                                                                    \
  "module. FILE is a PDF, PNG or PNM (P1 to P6) file, or - for standard input; with no FILE it\n" \
  "prints the built-in test page. Each file is one document of the job."
#define QEL_PNG_NOTE ""
#endif

constexpr const char *Usage = R"(usage: qelprint print [options] [FILE...]
       qelprint inspect [--json] [--png DIR] [--quiet] FILE
       qelprint --help | --version

qelprint print renders documents into one job stream for the printer, through the render
)" QEL_PRINT_INPUTS R"(
  -O, --output FILE     write the job stream to FILE (a file, a printer device, or - for
                        standard output); a file appears whole or not at all
  -o key=value          a module setting (as in the INI file), passed in the OEM data of every
                        document; may be repeated
  --config FILE         apply section --section of the INI file FILE at initialisation
  --section NAME        the INI section (default: "default")
  --paper NAME|WxL      print on this paper: LETTER, A4, A5, A6, JISB5, "JIS B6", INVOICE, 16K,
                        16K_197x273, 16K_184x260, EXECUTIVE, or a size such as 210x297mm or
                        8.5x11in (default: each page's own size; Letter for images)
  --source NAME         media source: AUTO (default), TRAY1 to TRAY5, MANUALFEED, or a code
  --media-type NAME     Plain (default), Transparency, Thick, Envelope, Thick1, Thick2, Thin,
                        PlainAndRecycle, Recycle
  --copies N            copies of every page, 1 to 999 (default 1)
  --content KIND        text, graphics (default) or photo: the object type that chooses the
                        halftone screen
  --one-document        all files as one document
  --module PATH         the render module to load (default: beside qelprint, else the build's)
  -q, --quiet           no progress lines, no warnings; errors only
  -v, --verbose         the module's and the engine's trace: every setting applied
Manual duplex (-o manualduplex=TRUE) prints the fronts, then the backs from the last sheet to
the first: put the printed stack back in the tray as it came out, without reordering it.

qelprint inspect checks a job stream (FILE, or - for standard input) and prints what it holds:
per job, document and page the paper, resolution, copies, media, image size, black dots, bytes
and compression ratio. Every page image is decoded and its black dots are compared with its
DOTCOUNT line.
  --json                the summary as JSON
  --png DIR             write each page image as DIR/NAME-PAGE.png (NAME: FILE's name without
                        its extension))" QEL_PNG_NOTE R"(
  -q, --quiet           no summary; the exit status tells

Exit status:
  0  success
  1  an unexpected failure inside qelprint
  2  a bad command line (unknown option, bad value, unknown paper name)
  3  a document or configuration file is missing, unreadable, unsupported, corrupt or encrypted
  4  the job stream, a picture or the summary could not be written (a partial file is
     removed)
  5  the render module could not be loaded or refused a step of the job
  6  inspect: the job stream is truncated, corrupt or not a job stream
)";

int StatusFor(qelhost::FailureKind kind) {
  switch (kind) {
    case qelhost::FailureKind::Usage: return qelprint::ExitUsage;
    case qelhost::FailureKind::Input: return qelprint::ExitInput;
    case qelhost::FailureKind::Output: return qelprint::ExitOutput;
    case qelhost::FailureKind::Module: return qelprint::ExitModule;
    case qelhost::FailureKind::Stream: return qelprint::ExitStream;
  }
  return qelprint::ExitInternal;
}

}  // namespace

int main(int argc, char **argv) {
  qelhost::RemoveTemporaryFileOnSignal();
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "print") return qelprint::PrintCommand(argc, argv);
    if (command == "inspect") return qelprint::InspectCommand(argc, argv);
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(Usage, stdout);
      return qelprint::ExitOk;
    }
    if (command == "--version") {
      std::puts("qelprint 0.1.0");
      return qelprint::ExitOk;
    }
    std::fprintf(stderr, "qelprint: %s\n%s", command.empty() ? "no command given"
                                                            : ("unknown command \"" + command +
                                                               "\"").c_str(),
                 "usage: qelprint print|inspect ... (qelprint --help tells more)\n");
    return qelprint::ExitUsage;
  } catch (const qelhost::HostError &error) {
    std::fprintf(stderr, "qelprint: %s\n", error.what());
    if (error.kind() == qelhost::FailureKind::Usage) {
      std::fputs("qelprint --help lists the options\n", stderr);
    }
    return StatusFor(error.kind());
  } catch (const std::bad_alloc &) {
    std::fputs("qelprint: out of memory\n", stderr);
    return qelprint::ExitInternal;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "qelprint: %s\n", error.what());
    return qelprint::ExitInternal;
  }
}
