/*
 * Turns a PostScript or EPS document into the bytes of a PDF by running Ghostscript as a child
 * process on two temporary files. PostScriptToPdf finds the program, writes the document to the
 * first file, forks, and gathers the child's messages from a pipe until it closes, the caller
 * cancels or the wall time runs out. The child is then reaped, and its wait status, its messages
 * and the second file decide between returning a PDF and throwing a HostError. Both files are
 * removed either way, since their owners are locals of that call.
 */
#include "postscript.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "file_bytes.h"

using qelbase::CancelCheck;
using qelbase::FailureKind;
using qelbase::HostError;
using qelstream::ReadFileBytes;

namespace qelinputs {
namespace {

// Ghostscript's messages kept for the error line: its first lines say what went wrong.
constexpr size_t MaxMessageBytes = 16384;

// A temporary file of our own, removed with this.
class TempFile {
 public:
  // A TMPDIR that is unset or relative gives way to /tmp. mkostemp overwrites the XXXXXX in path_
  // itself, so path_ holds the real name afterwards. When it fails, the throw leaves the
  // constructor and the destructor does not run.
  explicit TempFile(const std::string &name) {
    const char *dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir == '/' ? dir : "/tmp") + "/qelps-XXXXXX";
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      throw HostError(FailureKind::Input,
                      name + ": no temporary file for Ghostscript: " + std::strerror(errno));
    }
  }
  ~TempFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  int fd() const { return fd_; }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

void WriteAll(int fd, const std::vector<uint8_t> &bytes, const std::string &name) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes: if 65536 of 100000 go out, the next call starts at
    // 65536 with 34464 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw HostError(FailureKind::Input,
                      name + ": cannot write the document for Ghostscript: " + std::strerror(errno));
    }
    done += size_t(n);
  }
}

// Ghostscript's own error: the line naming it ("Error: /undefined in foo"), else its first line.
std::string ErrorLine(const std::string &messages) {
  size_t start = 0;
  std::string first;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1 and
    // the loop ends.
    if (end == std::string::npos) end = messages.size();
    std::string line = messages.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.find("Error:") != std::string::npos) return line;
    if (first.empty() && !line.empty()) first = line;
    start = end + 1;
  }
  return first.empty() ? "no message" : first;
}

}  // namespace

std::string GhostscriptPath() {
  const char *path = std::getenv("PATH");
  std::string_view dirs = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // Relative and empty entries are passed over, so "." or "::" in PATH does not select a gs from
    // the working directory.
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = std::string(dir) + "/gs";
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

std::vector<uint8_t> PostScriptToPdf(const std::vector<uint8_t> &document, const std::string &name,
                                     const CancelCheck &canceled, const PostScriptBounds &bounds) {
  const std::string gs = GhostscriptPath();
  if (gs.empty()) {
    throw HostError(FailureKind::Input,
                    name + ": PostScript is printed through Ghostscript (gs), which is not "
                           "installed (Debian: apt install ghostscript)");
  }
  TempFile input(name), output(name);
  WriteAll(input.fd(), document, name);

  // Everything the child needs is made before it is forked: after fork it only calls what is
  // safe there.
  const std::string outputArg = "-sOutputFile=" + output.path();
  std::vector<std::string> words = {gs, "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dQUIET",
                                    "-sstdout=%stderr", "-sDEVICE=pdfwrite", outputArg};
  if (IsEps(document)) words.push_back("-dEPSCrop");
  words.push_back("-f");
  words.push_back(input.path());
  // These pointers lead into the strings of words, so words must not grow or change from here
  // until the exec.
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // No GS_OPTIONS, GS_LIB or fonts of the caller's environment reach it.
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpEntry = std::string("TMPDIR=") + (tmp != nullptr && *tmp == '/' ? tmp : "/tmp");
  std::string pathEntry = "PATH=/usr/bin:/bin";
  char *envp[] = {pathEntry.data(), tmpEntry.data(), nullptr};
  // The soft limit raises SIGXCPU; a process that survives it meets SIGKILL at the hard limit one
  // second later, so 60 gives 60 and 61.
  const rlimit cpu{rlim_t(bounds.cpuSeconds), rlim_t(bounds.cpuSeconds) + 1};
  const rlimit memory{rlim_t(bounds.memoryBytes), rlim_t(bounds.memoryBytes)};
  const rlimit size{rlim_t(bounds.outputBytes), rlim_t(bounds.outputBytes)};

  int messages[2];
  // Close-on-exec drops both pipe ends in Ghostscript, but the dup2 copies on 1 and 2 do not
  // inherit the flag and stay open. End of file thus comes once those copies are gone and the
  // parent has closed its own write end.
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    throw HostError(FailureKind::Input, name + ": cannot start Ghostscript: " + std::strerror(errno));
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(messages[0]);
    ::close(messages[1]);
    throw HostError(FailureKind::Input, name + ": cannot start Ghostscript: " + std::strerror(errno));
  }
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_RDONLY);
    // Resource limits survive execve, so they are set here and bind Ghostscript, not the parent.
    // Any failure leaves with 127, the code the parent reports as "could not be run".
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(messages[1], 1) < 0 ||
        ::dup2(messages[1], 2) < 0 || ::setrlimit(RLIMIT_CPU, &cpu) != 0 ||
        ::setrlimit(RLIMIT_AS, &memory) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0) {
      ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  ::close(messages[1]);

  // Its messages are read as they come, so that it never waits on a full pipe; the cancel is
  // asked between reads.
  std::string text;
  bool wasCanceled = false, tooLong = false;
  const auto start = std::chrono::steady_clock::now();
  // With the default of 60 CPU seconds this is 2 * 60 + 10 = 130 s.
  const auto wallLimit = std::chrono::seconds(2 * bounds.cpuSeconds + 10);
  for (bool open = true; open;) {
    pollfd ready{messages[0], POLLIN, 0};
    // The 20 ms timeout brings the loop round to the cancel and the wall clock even when the child
    // prints nothing.
    const int n = ::poll(&ready, 1, 20);
    if (n > 0) {
      char buffer[4096];
      const ssize_t got = ::read(messages[0], buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, size_t(got));
        // Text past the bound is dropped but still read, so that the pipe keeps draining.
        if (text.size() > MaxMessageBytes) text.resize(MaxMessageBytes);
      } else if (got == 0 || errno != EINTR) {
        open = false;
      }
    }
    if (canceled && canceled()) {
      wasCanceled = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start > wallLimit) {
      tooLong = true;
      break;
    }
  }
  // The kill must come before waitpid, which would otherwise wait for a child that is still
  // running.
  if (wasCanceled || tooLong) ::kill(child, SIGKILL);
  ::close(messages[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Cancel and timeout are settled before the status is examined: the SIGKILL sent above would
  // otherwise be reported as the CPU limit.
  if (wasCanceled) throw HostError(FailureKind::Canceled, name + ": canceled");
  const auto fail = [&](const std::string &why) {
    throw HostError(FailureKind::Input, name + ": Ghostscript cannot convert the PostScript: " + why);
  };
  if (tooLong) {
    fail("it ran for more than " + std::to_string(wallLimit.count()) + " s");
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU || signal == SIGKILL) {
      fail("it used more than " + std::to_string(bounds.cpuSeconds) + " s of CPU time");
    }
    if (signal == SIGXFSZ) {
      fail("its PDF would be larger than " + std::to_string(bounds.outputBytes >> 20) + " MiB");
    }
    fail("it was killed by signal " + std::to_string(signal));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 127) fail("it could not be run (" + gs + ")");
  const std::string error = ErrorLine(text);
  if (code != 0) {
    // Out of the address space it may have: Ghostscript says VMerror, or cannot allocate.
    if (error.find("VMerror") != std::string::npos || error.find("alloc") != std::string::npos) {
      fail(error + " (more than " + std::to_string(bounds.memoryBytes >> 20) + " MiB)");
    }
    fail(error);
  }
  // Read by name and not through output.fd(), as Ghostscript was given the path and opened the
  // file itself.
  std::vector<uint8_t> pdf = ReadFileBytes(output.path());
  // An exit code of 0 does not prove a PDF: the file exists, empty, from the start, and stays so
  // if nothing is written.
  if (pdf.empty()) fail(error == "no message" ? "it made no page" : error);
  return pdf;
}

}  // namespace qelinputs
