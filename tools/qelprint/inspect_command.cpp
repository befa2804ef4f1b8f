// qelprint inspect: a job stream in, a summary (and page pictures) out.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "file_bytes.h"
#include "host_error.h"
#include "stream_inspector.h"

namespace qelprint {
namespace {

using qelhost::FailureKind;
using qelhost::HostError;

// "out/testpage.prn" gives "testpage".
std::string Stem(const std::string &path) {
  if (path == "-") return "page";
  const size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "page" : name;
}

}  // namespace

int InspectCommand(int argc, char **argv) {
  Arguments arguments(argc, argv, 2);
  qelhost::InspectOptions options;
  bool json = false, quiet = false;
  while (const auto option = arguments.NextOption()) {
    if (*option == "--json") {
      json = true;
    } else if (*option == "--png") {
      options.pngDir = arguments.Value();
    } else if (*option == "-q" || *option == "--quiet") {
      quiet = true;
    } else {
      throw HostError(FailureKind::Usage, "unknown option " + *option + " for inspect");
    }
  }
  if (arguments.operands().size() != 1) {
    throw HostError(FailureKind::Usage, "inspect takes one job stream file (or -)");
  }
  const std::string path = arguments.operands().front();
  if (!options.pngDir.empty()) {
    struct stat info {};
    if (::stat(options.pngDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      throw HostError(FailureKind::Output, options.pngDir + ": not a directory");
    }
  }
  options.pngStem = Stem(path);
  const std::vector<uint8_t> stream = qelhost::ReadFileBytes(path);
  qelhost::StreamReport report;
  try {
    report = qelhost::InspectStream(stream, options);
  } catch (const qelhost::StreamError &error) {
    throw qelhost::StreamError(error.offset(), error.reason() + " (in " +
                                                   (path == "-" ? "standard input" : path) + ")");
  }
  if (!quiet) {
    const std::string text = json ? qelhost::FormatReportJson(report)
                                  : qelhost::FormatReportText(report);
    // A summary that cannot be written (a full disk, a closed pipe) is a failure like any other
    // output's, not a silent success.
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!written || std::fflush(stdout) != 0) {
      const int error = errno;
      throw HostError(FailureKind::Output,
                      std::string("standard output: ") +
                          (error != 0 ? std::strerror(error) : "write failed"));
    }
  }
  return ExitOk;
}

}  // namespace qelprint
