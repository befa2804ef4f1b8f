// qelprint print: documents in, one job stream out.
#include <fcntl.h>
#include <unistd.h>

#include <varnel/varnel.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "atomic_output.h"
#include "command_line.h"
#include "commands.h"
#include "documents.h"
#include "qelrender/host_services.h"
#include "host_error.h"
#include "job_printer.h"

namespace qelprint {
namespace {

using qelhost::FailureKind;
using qelhost::HostError;

void CheckReadable(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError(FailureKind::Input, path + ": " + std::strerror(errno));
  ::close(fd);
}

void WarnUnknownKeys(const std::vector<qelhost::Setting> &settings) {
  for (const qelhost::Setting &setting : settings) {
    if (qelhost::IsKnownSettingKey(setting.key)) continue;
    std::string hint;
    for (const std::string &close : qelhost::CloseSettingKeys(setting.key)) {
      hint.append(hint.empty() ? "; did you mean " : " or ").append(close);
    }
    if (!hint.empty()) hint.push_back('?');
    std::fprintf(stderr, "qelprint: warning: the module has no setting \"%s\"%s\n",
                 setting.key.c_str(), hint.c_str());
  }
}

}  // namespace

int PrintCommand(int argc, char **argv) {
  Arguments arguments(argc, argv, 2);
  qelhost::PrintSettings settings;
  std::string output;
  std::string modulePath;
  bool quiet = false, verbose = false;
  while (const auto option = arguments.NextOption()) {
    if (*option == "-O" || *option == "--output") {
      output = arguments.Value();
    } else if (*option == "-o") {
      // The module takes the first entry of a key; on the command line the last one counts.
      qelhost::Setting setting = qelhost::ParseSetting(arguments.Value());
      auto &list = settings.settings;
      const auto same = std::find_if(list.begin(), list.end(),
                                     [&](const qelhost::Setting &s) { return s.key == setting.key; });
      if (same != list.end()) {
        same->value = std::move(setting.value);
      } else {
        list.push_back(std::move(setting));
      }
    } else if (*option == "--config") {
      settings.configFile = arguments.Value();
    } else if (*option == "--section") {
      settings.configSection = arguments.Value();
    } else if (*option == "--paper") {
      settings.paper = ParsePaper(arguments.Value());
    } else if (*option == "--source") {
      settings.source = ParseSource(arguments.Value());
    } else if (*option == "--media-type") {
      settings.mediaType = ParseMediaType(arguments.Value());
    } else if (*option == "--copies") {
      settings.copies = ParseCount(arguments.Value(), "copy count", 1, 999);
    } else if (*option == "--content") {
      const std::string kind = arguments.Value();
      if (kind == "text") {
        settings.content = qelhost::Content::Text;
      } else if (kind == "graphics") {
        settings.content = qelhost::Content::Graphics;
      } else if (kind == "photo") {
        settings.content = qelhost::Content::Photo;
      } else {
        throw HostError(FailureKind::Usage,
                        "unknown content \"" + kind + "\": use text, graphics or photo");
      }
    } else if (*option == "--one-document") {
      settings.oneDocument = true;
    } else if (*option == "--module") {
      modulePath = arguments.Value();
    } else if (*option == "-q" || *option == "--quiet") {
      quiet = true;
    } else if (*option == "-v" || *option == "--verbose") {
      verbose = true;
    } else {
      throw HostError(FailureKind::Usage, "unknown option " + *option + " for print");
    }
  }
  if (output.empty()) {
    if (::isatty(STDOUT_FILENO)) {
      throw HostError(FailureKind::Usage,
                      "no --output given, and standard output is a terminal");
    }
    output.push_back('-');  // standard output
  }
  if (!settings.configSection.empty() && settings.configFile.empty()) {
    throw HostError(FailureKind::Usage, "--section names a section of the --config file");
  }
  varnel::SetLogLevel(verbose ? QEL_LOG_TRACE : quiet ? QEL_LOG_ERROR : QEL_LOG_WARNING);
  if (!quiet) WarnUnknownKeys(settings.settings);
  if (!settings.configFile.empty()) CheckReadable(settings.configFile);

  // Every input is opened before the output, so that a bad input leaves no output behind.
  std::vector<std::unique_ptr<qelhost::PageSource>> documents;
  for (const std::string &path : arguments.operands()) {
    documents.push_back(qelhost::OpenDocument(path));
  }
  if (documents.empty()) {
    documents.push_back(qelhost::MakeTestPage(settings.paper.value_or(qelhost::DefaultImagePaper)));
  }
  std::vector<qelhost::PageSource *> pointers;
  for (const auto &document : documents) pointers.push_back(document.get());

  const qelhost::RenderModule module(modulePath.empty() ? qelhost::RenderModule::DefaultPath()
                                                        : modulePath);
  qelhost::AtomicOutput destination(output);
  const std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToFd(destination.fd());
  const std::string outputName = output == "-" ? "standard output" : output;
  qelhost::JobPrinter printer(module, *sink, std::move(settings), outputName);
  if (!quiet && ::isatty(STDERR_FILENO)) {
    printer.SetProgress([](const qelhost::PageProgress &progress) {
      if (progress.blankPad) {
        std::fprintf(stderr, "qelprint: side %d: blank back of the last sheet\n",
                     progress.sheetSide);
      } else {
        std::fprintf(stderr, "qelprint: side %d: %s, page %d of %d\n", progress.sheetSide,
                     progress.document->Name().c_str(), progress.page + 1,
                     progress.document->PageCount());
      }
    });
  }
  printer.Print(pointers);
  destination.Commit();
  return ExitOk;
}

}  // namespace qelprint
