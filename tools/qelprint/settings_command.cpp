// qelprint settings: the module's settings, each with its kind, default and allowed values.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "host_error.h"
#include "setting_table.h"
#include "stream_inspector.h"

namespace qelprint {
namespace {

// Builds the whole listing in one string, as text lines or, with --json, as a single JSON object,
// and writes it to stdout once all settings are formatted. SettingsCommand walks the setting table
// in order, taking the kind label from KindName and the matching symbol names from SymbolsOf for
// both formats. Options and operands are checked first, so a usage error leaves no partial
// listing.
const char *KindName(qelhost::SettingKind kind) {
  switch (kind) {
    case qelhost::SettingKind::Boolean: return "boolean";
    case qelhost::SettingKind::Number: return "number";
    case qelhost::SettingKind::Flags: return "flags";
    case qelhost::SettingKind::Text: return "text";
    case qelhost::SettingKind::Choice: return "choice";
  }
  return "";
}

// Matches by prefix: a Flags key gets the names that begin with key.symbols, in table order, and
// other kinds get an empty list. The views own no text, so the strings behind SymbolNames must
// outlive the result.
std::vector<std::string_view> SymbolsOf(const qelhost::SettingKey &key) {
  std::vector<std::string_view> symbols;
  if (key.kind != qelhost::SettingKind::Flags) return symbols;
  for (std::string_view name : qelhost::SymbolNames()) {
    if (name.starts_with(key.symbols)) symbols.push_back(name);
  }
  return symbols;
}

}  // namespace

int SettingsCommand(int argc, char **argv) {
  Arguments arguments(argc, argv, 2);
  bool json = false;
  while (const auto option = arguments.NextOption()) {
    if (*option == "--json") {
      json = true;
    } else {
      UnknownOption(*option, "settings");
    }
  }
  if (!arguments.operands().empty()) {
    throw qelhost::HostError(qelhost::FailureKind::Usage, "settings takes no operands");
  }
  std::string out = json ? "{\"settings\": [" : "";
  bool first = true;
  for (const qelhost::SettingKey &key : qelhost::SettingKeys()) {
    const std::string allowed = qelhost::AllowedValues(key);
    if (json) {
      // The comma goes before each entry but the first, which keeps the array free of a trailing
      // comma.
      out += std::string(first ? "" : ", ") + "{\"key\": " + qelhost::JsonString(key.key) +
             ", \"kind\": \"" + KindName(key.kind) +
             "\", \"default\": " + qelhost::JsonString(key.defaultValue) +
             ", \"allowed\": " + qelhost::JsonString(allowed) +
             ", \"meaning\": " + qelhost::JsonString(key.help) + ", \"symbols\": [";
      bool firstSymbol = true;
      for (std::string_view symbol : SymbolsOf(key)) {
        out += std::string(firstSymbol ? "" : ", ") + qelhost::JsonString(symbol);
        firstSymbol = false;
      }
      out += "]}";
    } else {
      char line[512];
      // A string_view need not end in a null, so each is copied to a temporary string that lives
      // until the call returns.
      std::snprintf(line, sizeof line, "%-20s %-8s default %s: %s; %s\n",
                    std::string(key.key).c_str(), KindName(key.kind),
                    key.defaultValue.empty() ? "\"\"" : std::string(key.defaultValue).c_str(),
                    std::string(key.help).c_str(), allowed.c_str());
      out += line;
      const auto symbols = SymbolsOf(key);
      for (size_t i = 0; i < symbols.size(); ++i) {
        // Prints three names per row. With four symbols, indexes 0 and 3 start with the indent,
        // and 2 and 3 end a line.
        out += (i % 3 == 0 ? "    " : " ") + std::string(symbols[i]) +
               (i % 3 == 2 || i + 1 == symbols.size() ? "\n" : "");
      }
    }
    first = false;
  }
  if (json) out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ExitOk;
}

}  // namespace qelprint
