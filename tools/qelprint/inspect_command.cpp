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
#include "path_name.h"
#include "stream_inspector.h"

namespace qelprint {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;

// "out/testpage.prn" gives "testpage".
std::string Stem(const std::string &path) {
  // Standard input has no name to take, so its pictures get a fixed one.
  if (path == "-") return "page";
  std::string name = path.substr(qelbase::FileNameStart(path));
  const size_t dot = name.rfind('.');
  // Only the last extension goes, so "a.tar.gz" gives "a.tar"; a name whose only dot is its first
  // character, such as ".prn", stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "page" : name;
}

void CheckPictureDirectory(const std::string &directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    throw HostError(FailureKind::Output, directory + ": " + std::strerror(errno) +
                                             " (--png names the folder for the pictures)");
  }
  if (!S_ISDIR(info.st_mode)) {
    throw HostError(FailureKind::Output, directory + ": not a directory");
  }
}

// A summary that cannot be written (a full disk, a closed pipe) is a failure like any other
// output's, not a silent success.
void Write(const std::string &text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // fwrite may only fill the buffer, so a full disk can show first at the flush; both results
  // count.
  if (!written || std::fflush(stdout) != 0) {
    // Saved at once, as building the message could change errno. It may be 0, hence the fallback
    // text.
    const int error = errno;
    throw HostError(FailureKind::Output, std::string("standard output: ") +
                                             (error != 0 ? std::strerror(error) : "write failed"));
  }
}

}  // namespace

int InspectCommand(int argc, char **argv) {
  // The options start at 2, after the program's name and the command's.
  Arguments arguments(argc, argv, 2);
  qelstream::InspectOptions options;
  bool json = false, quiet = false;
  while (const auto option = arguments.NextOption()) {
    if (*option == "--json") {
      json = true;
    } else if (*option == "--png") {
      options.pngDir = arguments.Value();
#if defined(_WIN32)
      throw HostError(FailureKind::Usage, "--png: the Windows build writes no PNG pictures");
#endif
    } else if (*option == "--dots") {
      options.pngPixels = qelstream::PngPixels::Dots;
    } else if (*option == "-q" || *option == "--quiet") {
      quiet = true;
    } else {
      UnknownOption(*option, "inspect");
    }
  }
  if (arguments.operands().size() != 1) {
    throw HostError(FailureKind::Usage, "inspect takes one job stream file (or -)");
  }
  const std::string path = arguments.operands().front();
  const std::string name = path == "-" ? "standard input" : path;
  // Checked before the stream is read, so a bad folder is reported without any work done.
  if (!options.pngDir.empty()) CheckPictureDirectory(options.pngDir);
  options.pngStem = Stem(path);
  std::vector<uint8_t> stream;
  try {
    stream = qelstream::ReadFileBytes(path);
  } catch (const HostError &error) {
    // A reader of the JSON gets a report even when the file cannot be read: one marked faulty,
    // with the error's text. The rethrow still gives the command its failing exit status.
    if (json && !quiet) {
      qelstream::StreamReport none;
      none.faulty = true;
      none.fault = error.what();
      Write(qelstream::FormatReportJson(none));
    }
    throw;
  }
  const qelstream::StreamReport report = qelstream::ReadStream(stream, options);
  // The report goes out before a fault is thrown, so a damaged stream still shows what was read of
  // it. With --quiet only the error and the exit status tell.
  if (!quiet) {
    Write(json ? qelstream::FormatReportJson(report) : qelstream::FormatReportText(report));
  }
  if (report.faulty) {
    std::fflush(stdout);
    throw qelbase::StreamError(report.faultOffset, report.fault + " (in " + name + ")");
  }
  return ExitOk;
}

}  // namespace qelprint
