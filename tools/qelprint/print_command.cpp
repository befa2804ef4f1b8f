// qelprint print: documents in, one job stream out.
#include <fcntl.h>
#include <unistd.h>

#include <varnel/varnel.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "atomic_output.h"
#include "command_line.h"
#include "commands.h"
#include "documents.h"
#include "qelrender/host_services.h"
#include "host_error.h"
#include "ini_file.h"
#include "job_printer.h"
#include "lp_options.h"
#include "paper_catalogue.h"
#include "progress_pace.h"
#include "setting_table.h"
#include "system_paper.h"
#include "text_match.h"

namespace qelprint {
namespace {

using qelbase::FailureKind;
using qelbase::HostError;
using qelhost::Setting;

struct PrintRequest {
  qelhost::PrintSettings settings;
  std::string output;
  std::string modulePath;
  bool quiet = false;
  bool verbose = false;
  bool showSettings = false;
  qelinputs::DocumentOptions documents;  // the password, --strict
  // What the INI file holds that the module passes over, and lp's names that do nothing here,
  // one line each, said before printing.
  std::vector<std::string> configWarnings;
};

// The INI key of the default paper, as -o default-paper: the host's, not the module's.
constexpr std::string_view DefaultPaperKey = "default-paper";

// On the command line the last value of a key counts; the module takes the first entry.
void SetSetting(qelhost::PrintSettings &settings, Setting setting) {
  auto &list = settings.settings;
  const auto same = std::find_if(list.begin(), list.end(),
                                 [&](const Setting &s) { return s.key == setting.key; });
  if (same != list.end()) {
    // The entry keeps its place and takes the new value, so "-o a=1 -o a=2" leaves one entry, a=2.
    same->value = std::move(setting.value);
  } else {
    list.push_back(std::move(setting));
  }
}

void SetContent(PrintRequest &request, const std::string &kind) {
  // The match is exact: "Text" is refused.
  if (kind == "text") {
    request.settings.content = qelhost::Content::Text;
  } else if (kind == "graphics") {
    request.settings.content = qelhost::Content::Graphics;
  } else if (kind == "photo") {
    request.settings.content = qelhost::Content::Photo;
  } else {
    throw HostError(FailureKind::Usage,
                    "unknown content \"" + kind + "\": use text, graphics or photo");
  }
}

void SetOrientation(PrintRequest &request, const std::string &name) {
  using qelbase::Orientation;
  auto &orientation = request.settings.placement.orientation;
  if (name == "auto") {
    orientation = Orientation::Auto;
  } else if (name == "portrait") {
    orientation = Orientation::Portrait;
  } else if (name == "landscape") {
    orientation = Orientation::Landscape;
  } else {
    throw HostError(FailureKind::Usage,
                    "unknown orientation \"" + name + "\": use auto, portrait or landscape");
  }
}

void SetFit(PrintRequest &request, const std::string &name) {
  using qelbase::Fit;
  auto &fit = request.settings.placement.fit;
  if (name == "auto") {
    fit = Fit::Auto;
  } else if (name == "none") {
    fit = Fit::None;
  } else if (name == "fill") {
    fit = Fit::Fill;
  } else {
    throw HostError(FailureKind::Usage, "unknown fit \"" + name + "\": use auto, none or fill");
  }
}

// One row per option of print: its names and what it does with its value.
struct PrintOption {
  // An option with one name has "" as the second. NextOption never returns an empty option, so
  // that cannot match.
  std::string_view names[2];
  void (*apply)(PrintRequest &request, Arguments &arguments);
};

constexpr PrintOption PrintOptions[] = {
    {{"-O", "--output"}, [](PrintRequest &r, Arguments &a) { r.output = a.Value(); }},
    {{"-o", ""},
     [](PrintRequest &r, Arguments &a) {
       const std::string text = a.Value();
       const size_t equals = text.find('=');
       if (ApplyHostOption(std::string_view(text).substr(0, equals),
                           equals == std::string::npos ? "" : std::string_view(text).substr(equals + 1),
                           r.settings, r.configWarnings)) {
         return;
       }
       Setting setting = qelhost::ParseSetting(text);
       qelhost::CheckSettingValue(setting);
       SetSetting(r.settings, std::move(setting));
     }},
    {{"-r", "--resolution"},
     [](PrintRequest &r, Arguments &a) {
       const auto [across, down] = ParseResolution(a.Value());
       SetSetting(r.settings, {"dpi.x", std::to_string(across)});
       SetSetting(r.settings, {"dpi.y", std::to_string(down)});
     }},
    {{"-n", "--copies"},
     [](PrintRequest &r, Arguments &a) {
       r.settings.copies = ParseCount(a.Value(), "copy count", 1, 999);
     }},
    {{"--pages", ""},
     [](PrintRequest &r, Arguments &a) { r.settings.pages = ParsePageRanges(a.Value()); }},
    {{"--paper", ""},
     [](PrintRequest &r, Arguments &a) { r.settings.paper = ParsePaper(a.Value()); }},
    {{"--orientation", ""}, [](PrintRequest &r, Arguments &a) { SetOrientation(r, a.Value()); }},
    {{"--fit", ""}, [](PrintRequest &r, Arguments &a) { SetFit(r, a.Value()); }},
    {{"--source", ""},
     [](PrintRequest &r, Arguments &a) { r.settings.source = ParseSource(a.Value()); }},
    {{"--media-type", ""},
     [](PrintRequest &r, Arguments &a) { r.settings.mediaType = ParseMediaType(a.Value()); }},
    {{"--content", ""}, [](PrintRequest &r, Arguments &a) { SetContent(r, a.Value()); }},
    {{"--config", ""}, [](PrintRequest &r, Arguments &a) { r.settings.configFile = a.Value(); }},
    {{"--section", ""},
     [](PrintRequest &r, Arguments &a) { r.settings.configSection = a.Value(); }},
    {{"--one-document", ""}, [](PrintRequest &r, Arguments &) { r.settings.oneDocument = true; }},
    {{"--jobs", ""},
     [](PrintRequest &r, Arguments &a) {
       r.settings.jobs = ParseCount(a.Value(), "worker count", 1, 256);
     }},
    {{"--show-settings", ""}, [](PrintRequest &r, Arguments &) { r.showSettings = true; }},
    {{"--password", ""}, [](PrintRequest &r, Arguments &a) { r.documents.password = a.Value(); }},
    {{"--strict", ""}, [](PrintRequest &r, Arguments &) { r.documents.strict = true; }},
    {{"--module", ""}, [](PrintRequest &r, Arguments &a) { r.modulePath = a.Value(); }},
    {{"-q", "--quiet"}, [](PrintRequest &r, Arguments &) { r.quiet = true; }},
    {{"-v", "--verbose"}, [](PrintRequest &r, Arguments &) { r.verbose = true; }},
};

PrintRequest ParsePrintOptions(Arguments &arguments) {
  PrintRequest request;
  while (const auto option = arguments.NextOption()) {
    const auto row = std::find_if(std::begin(PrintOptions), std::end(PrintOptions),
                                  [&](const PrintOption &o) {
                                    return o.names[0] == *option || o.names[1] == *option;
                                  });
    // UnknownOption does not return, so row is valid below.
    if (row == std::end(PrintOptions)) UnknownOption(*option, "print");
    // May move the argument cursor on to fetch the value, so the rows run strictly in command line
    // order.
    row->apply(request, arguments);
  }
  return request;
}

// What a key the module has no row for is told, with the known keys close to it, wherever it was
// given (-o or a file).
std::string UnknownKeyWarning(const std::string &key) {
  return "the module has no setting \"" + key + "\"" +
         qelhost::DidYouMean(qelhost::CloseSettingKeys(key));
}

// The INI file: --config, else $QELPRINT_CONFIG, else ~/.config/qelprint/qelprint.ini when it
// exists. Its section is read here too, so that its values are checked like -o values and the
// settings shown and the manual duplex rule see them.
void ResolveConfig(PrintRequest &request) {
  qelhost::PrintSettings &settings = request.settings;
  if (settings.configFile.empty()) {
    if (const char *named = std::getenv("QELPRINT_CONFIG"); named != nullptr && *named != '\0') {
      settings.configFile = named;
    } else if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      const std::string path = std::string(home) + "/.config/qelprint/qelprint.ini";
      if (::access(path.c_str(), F_OK) == 0) settings.configFile = path;
    }
  }
  if (settings.configFile.empty()) {
    if (!settings.configSection.empty()) {
      throw HostError(FailureKind::Usage, "--section names a section of the --config file");
    }
    return;
  }
  const qelhost::IniFile file = qelhost::ReadIniFile(settings.configFile);
  const bool named = !settings.configSection.empty();
  const std::string section = named ? settings.configSection : "default";
  const qelhost::IniFile::Section *entries = file.Find(section);
  if (entries == nullptr) {
    if (!named) {
      // A file without a default section applies nothing unless a section is asked for.
      settings.configFile.clear();
      return;
    }
    std::string sections;
    for (const std::string &name : file.sections) sections += (sections.empty() ? "" : ", ") + name;
    throw HostError(FailureKind::Usage,
                    settings.configFile + " has no section [" + section + "]" +
                        (sections.empty() ? "" : "; its sections: " + sections));
  }
  const auto at = [&](size_t line) { return settings.configFile + ":" + std::to_string(line) + ": "; };
  for (const auto *strays : {&file.outside, &entries->strays}) {
    for (const qelhost::IniFile::Stray &stray : *strays) {
      request.configWarnings.push_back(at(stray.line) + "\"" + stray.text + "\" " + stray.reason);
    }
  }
  for (const qelhost::IniFile::Entry &entry : entries->entries) {
    if (entry.setting.key == DefaultPaperKey) {
      // The host's own: the module passes over it. -o default-paper overrides it.
      if (!settings.defaultPaper) {
        try {
          settings.defaultPaper = ParsePaper(entry.setting.value);
        } catch (const HostError &error) {
          throw HostError(FailureKind::Input, at(entry.line) + error.what());
        }
      }
      continue;
    }
    if (!qelhost::IsKnownSettingKey(entry.setting.key)) {
      request.configWarnings.push_back(at(entry.line) + UnknownKeyWarning(entry.setting.key));
    }
  }
  for (const qelhost::IniFile::Entry &entry : entries->entries) {
    if (entry.setting.key == DefaultPaperKey) continue;
    Setting setting = entry.setting;
    const std::string given = setting.value;
    try {
      qelhost::CheckSettingValue(setting);
    } catch (const HostError &error) {
      throw HostError(FailureKind::Input, at(entry.line) + error.what());
    }
    // The module reads the file's "yes" as 0: hand it the value meant, unless -o sets the key.
    const bool overridden = std::any_of(settings.settings.begin(), settings.settings.end(),
                                        [&](const Setting &s) { return s.key == setting.key; });
    if (setting.value != given && !overridden) settings.settings.push_back(setting);
    settings.configSettings.push_back(std::move(setting));
  }
}

// The sheet of images and of pages of no named size when -o default-paper and the INI file name
// none: the system's (system_paper.h). A paper the system names that the printer cannot feed is
// told once, and the page rules choose.
void ResolveDefaultPaper(PrintRequest &request) {
  std::optional<qelbase::PaperSize> &defaultPaper = request.settings.defaultPaper;
  if (defaultPaper) return;
  const std::optional<qelbase::SystemPaper> system = qelbase::FindSystemPaper();
  if (!system) return;
  const std::optional<qelbase::PaperSize> size = system->size;
  if (size && size->width >= qelbase::MinPaperWidth && size->width <= qelbase::MaxPaperWidth &&
      size->length >= qelbase::MinPaperLength && size->length <= qelbase::MaxPaperLength) {
    defaultPaper = size;
    return;
  }
  request.configWarnings.push_back(
      "the system's paper \"" + system->name + "\" (" + system->from + ") is " +
      (size ? "not one the printer feeds" : "no paper libpaper knows") +
      "; pages go on the paper they fit (--paper or -o default-paper=NAME choose one)");
}

// --content photo prints with the photo screen: the host hands the module ditheringphoto=2 unless
// -o or the INI section names a screen for photos. The module's own default stays the standard
// screen, for hosts that say nothing.
void PhotoScreenForPhotos(qelhost::PrintSettings &settings) {
  if (settings.content != qelhost::Content::Photo) return;
  for (const std::vector<Setting> *list : {&settings.settings, &settings.configSettings}) {
    for (const Setting &setting : *list) {
      if (setting.key == "ditheringphoto") return;
    }
  }
  settings.settings.push_back({"ditheringphoto", "2"});
}

// What the INI file holds that the module passes over, each with its line; a key of -o the
// module has no row for, with the close ones; a key it accepts but reads nowhere, once whether -o
// or the INI section gives it.
void WarnAboutKeys(const PrintRequest &request) {
  for (const std::string &warning : request.configWarnings) {
    std::fprintf(stderr, "qelprint: warning: %s\n", warning.c_str());
  }
  const qelhost::PrintSettings &settings = request.settings;
  std::vector<std::string> inert;
  for (const std::vector<Setting> *list : {&settings.settings, &settings.configSettings}) {
    for (const Setting &setting : *list) {
      const qelhost::SettingKey *key = qelhost::FindSettingKey(setting.key);
      if (key != nullptr) {
        if (key->effect == qelhost::SettingEffect::None &&
            std::find(inert.begin(), inert.end(), setting.key) == inert.end()) {
          inert.push_back(setting.key);
          std::fprintf(stderr, "qelprint: warning: the setting \"%s\" is %s\n",
                       setting.key.c_str(), std::string(qelhost::NoEffectText).c_str());
        }
        continue;
      }
      if (list != &settings.settings || qelhost::IsKnownSettingKey(setting.key)) continue;
      std::fprintf(stderr, "qelprint: warning: %s\n", UnknownKeyWarning(setting.key).c_str());
    }
  }
}

// Takes a copy, so what the duplex rule changes does not reach the caller's settings.
void ShowSettings(qelhost::PrintSettings settings) {
  qelhost::ApplyManualDuplexRule(settings);
  for (const Setting &setting : qelhost::EffectiveSettings(settings)) {
    std::printf("%s=%s\n", setting.key.c_str(), setting.value.c_str());
  }
}

// Every input is opened before the output, so that a bad input leaves no output behind.
std::vector<std::unique_ptr<qelbase::PageSource>> OpenDocuments(const PrintRequest &request,
                                                                 Arguments &arguments) {
  std::vector<std::unique_ptr<qelbase::PageSource>> documents;
  qelinputs::DocumentOptions options = request.documents;
  // Scripts give the password in the environment, where ps does not show it.
  if (const char *password = std::getenv("QELPRINT_PASSWORD");
      options.password.empty() && password != nullptr) {
    options.password = password;
  }
  std::vector<std::string> warnings;
  options.warnings = &warnings;
  for (const std::string &path : arguments.operands()) {
    documents.push_back(qelinputs::OpenDocument(path, options));
  }
  if (!request.quiet) {
    for (const std::string &warning : warnings) {
      std::fprintf(stderr, "qelprint: warning: %s\n", warning.c_str());
    }
  }
  if (documents.empty()) {
    documents.push_back(
        qelinputs::MakeTestPage(request.settings.paper.value_or(
            request.settings.defaultPaper.value_or(qelbase::DefaultImagePaper))));
  }
  return documents;
}

// Progress on a terminal: one line, rewritten in place a few times a second.
class Progress {
 public:
  Progress(bool show, int sides) : show_(show), sides_(sides) {}

  void Side(const qelhost::PageProgress &progress) {
    printed_ = progress.sheetSide;
    if (!show_ || !pace_.Due()) return;
    const double seconds = Elapsed();
    const double perMinute = seconds > 0 ? printed_ * 60.0 / seconds : 0;
    const double left = printed_ > 0 ? seconds / printed_ * (sides_ - printed_) : 0;
    std::fprintf(stderr, "\rqelprint: page %d of %d, %.0f pages a minute, %.0f s left\033[K",
                 printed_, sides_, perMinute, left);
  }

  void Finish(uint64_t bytes, const std::string &outputName) const {
    // Clears the progress line, so that the summary does not run into it.
    if (show_) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "qelprint: %d %s, %llu bytes to %s in %.1f s\n", printed_,
                 printed_ == 1 ? "page" : "pages", static_cast<unsigned long long>(bytes),
                 outputName.c_str(), Elapsed());
  }

 private:
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  bool show_;
  qelhost::ProgressPace pace_;
  int sides_;
  int printed_ = 0;
  // The clock starts when the object is made, and being steady it is not upset by changes to the
  // system time.
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int PrintCommand(int argc, char **argv) {
  Arguments arguments(argc, argv, 2);
  PrintRequest request = ParsePrintOptions(arguments);
  ResolveConfig(request);
  ResolveDefaultPaper(request);
  PhotoScreenForPhotos(request.settings);
  if (request.showSettings) {
    ShowSettings(request.settings);
    return ExitOk;
  }
  if (request.output.empty()) {
    if (::isatty(STDOUT_FILENO)) {
      throw HostError(FailureKind::Usage, "no --output given, and standard output is a terminal");
    }
    request.output.push_back('-');  // standard output
  }
  varnel::SetLogLevel(request.verbose ? QEL_LOG_TRACE
                                      : request.quiet ? QEL_LOG_ERROR : QEL_LOG_WARNING);
  if (!request.quiet) WarnAboutKeys(request);

  const auto documents = OpenDocuments(request, arguments);
  std::vector<qelbase::PageSource *> pointers;
  for (const auto &document : documents) pointers.push_back(document.get());

  const qelhost::RenderModule module(request.modulePath.empty()
                                         ? qelhost::RenderModule::DefaultPath()
                                         : request.modulePath);
  qelstream::AtomicOutput destination(request.output);
  const std::unique_ptr<varnel::JobSink> sink = varnel::JobSink::ToFd(destination.fd());
  const std::string outputName = request.output == "-" ? "standard output" : request.output;
  // No cancel of its own: an interrupt ends qelprint, and the output is never committed.
  qelhost::JobPrinter printer(module, *sink, request.settings, outputName, {});
  if (!request.quiet) {
    printer.SetWarning([](const std::string &warning) {
      std::fprintf(stderr, "qelprint: warning: %s\n", warning.c_str());
    });
  }
  Progress progress(!request.quiet && ::isatty(STDERR_FILENO), printer.SideCount(pointers));
  printer.SetProgress([&](const qelhost::PageProgress &side) {
    if (request.verbose && !side.blankPad) {
      std::fprintf(stderr, "qelprint: page %d of %s %s\n", side.page + 1,
                   side.document->Name().c_str(),
                   side.marksOnly ? "drawn as marks onto white rows" : "rendered whole");
    }
    progress.Side(side);
  });
  printer.Print(pointers);
  destination.Commit();
  if (!request.quiet) progress.Finish(sink->BytesWritten(), outputName);
  return ExitOk;
}

void UnknownOption(const std::string &option, std::string_view command) {
  std::vector<std::string> known = Help().Options(command);
  throw HostError(FailureKind::Usage, "unknown option " + option + " for " +
                                          std::string(command) +
                                          qelhost::DidYouMean(CloseWords(option, known)));
}

}  // namespace qelprint
