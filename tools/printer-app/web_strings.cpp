#include "web_strings.h"

#include <utility>

#include "printer_model.h"

namespace qelprinter {
namespace {

// Why a job ended as it did, beside "Aborted at TIME" and "Canceled at TIME" on the jobs page
// when the job has no message of its own (our failures set one, which names no path of the
// server: ForClients, job_run.cpp). As IPP reports a cancelled job without reasons of its own:
// job-canceled-by-user.
constexpr std::pair<std::string_view, std::string_view> JobReasons[] = {
    {"job-canceled-at-device", "cancelled when the server stopped"},
    {"document-format-error", "the document cannot be read"},
    {"document-unprintable-error", "the document cannot be printed"},
    {"aborted-by-system", "stopped by the printer"},
    {"job-canceled-by-user", "cancelled by its user"},
};

// Formats of the printer's status line: the jobs printing or waiting, those of the history, and
// why the printer's device cannot be opened (its URI, the device's own words).
constexpr std::string_view StatusFormats[] = {
    "%d active job", "%d active jobs", "%d finished job", "%d finished jobs",
    "Cannot open the device '%s': %s Trying again every 5 seconds."};

// A quoted string of a catalogue's line, its escapes undone; nullopt when it is none.
std::optional<std::string> Quoted(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    char c = text[i];
    if (c == '"') return std::nullopt;
    if (c == '\\') {
      if (i + 2 >= text.size()) return std::nullopt;
      switch (text[++i]) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case '"': c = '"'; break;
        case '\\': c = '\\'; break;
        default: return std::nullopt;
      }
    }
    out += c;
  }
  return out;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// PAPPL's strings files take C's escapes within the quotes.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::vector<WebString> WebStrings() {
  std::vector<WebString> strings;
  for (const VendorOption &option : VendorOptions()) {
    const std::string name(option.name);
    strings.push_back({name, std::string(option.label)});
    if (option.name == SettingsFileOption) strings.push_back({name + ".none", "None"});
    for (const qelhost::OfferedChoice &keyword : option.keywords) {
      strings.push_back({name + "." + std::string(keyword.name), std::string(keyword.label)});
    }
  }
  for (const auto &[keyword, text] : JobReasons) {
    strings.push_back({"job-state-reasons." + std::string(keyword), std::string(text), true});
  }
  for (const std::string_view format : StatusFormats) {
    strings.push_back({std::string(format), std::string(format)});
  }
  for (const std::string_view message : {StoppedServerMessage, UnknownDocumentMessage}) {
    strings.push_back({std::string(message), std::string(message)});
  }
  return strings;
}

std::optional<Catalogue> ParseCatalogue(std::string_view text, std::string *error) {
  Catalogue catalogue;
  std::string id, str;
  std::string *current = nullptr;
  bool haveEntry = false;
  const auto finish = [&] {
    if (haveEntry && !id.empty() && !str.empty()) catalogue[id] = str;
    id.clear(), str.clear(), current = nullptr, haveEntry = false;
  };
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    std::optional<std::string> value;
    if (line.starts_with("msgid ")) {
      finish();
      current = &id;
      haveEntry = true;
      value = Quoted(Trimmed(line.substr(6)));
    } else if (line.starts_with("msgstr ") && current == &id) {
      current = &str;
      value = Quoted(Trimmed(line.substr(7)));
    } else if (line.front() == '"' && current != nullptr) {
      value = Quoted(line);
    }
    if (!value) {
      if (error != nullptr) *error = "line " + std::to_string(lineNumber) + ": " + std::string(line);
      return std::nullopt;
    }
    *current += *value;
  }
  finish();
  return catalogue;
}

std::string StringsResource(const std::vector<WebString> &strings,
                            const std::vector<const Catalogue *> &catalogues,
                            std::vector<std::string> *missing) {
  std::string resource;
  for (const WebString &string : strings) {
    const std::string *text = &string.text;
    bool found = catalogues.empty();
    for (const Catalogue *catalogue : catalogues) {
      if (const auto entry = catalogue->find(string.text); entry != catalogue->end()) {
        text = &entry->second;
        found = true;
        break;
      }
    }
    if (!found && missing != nullptr) missing->push_back(string.text);
    resource.append("\"").append(Escaped(string.key)).append("\" = \"");
    resource.append(Escaped(*text)).append("\";\n");
  }
  return resource;
}

}  // namespace qelprinter
