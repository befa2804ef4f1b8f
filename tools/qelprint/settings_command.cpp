// qelprint settings: the module's settings by what they do on this printer, each with its
// default and allowed values; --all adds those that change something besides the print and those
// accepted for compatibility only; --values KEY gives the values a key takes (for completion).
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "host_error.h"
#include "setting_table.h"
#include "stream_inspector.h"

namespace qelprint {
namespace {

using qelhost::SettingEffect;
using qelhost::SettingKey;
using qelhost::SettingKind;

// Json puts these words between quotes without escaping them, as it does those of EffectName, so
// they must hold no quote or backslash.
const char *KindName(SettingKind kind) {
  switch (kind) {
    case SettingKind::Boolean: return "boolean";
    case SettingKind::Number: return "number";
    case SettingKind::Flags: return "flags";
    case SettingKind::Text: return "text";
    case SettingKind::Choice: return "choice";
  }
  return "";
}

// The words separate the three groups for readers of the JSON, where settings of every effect
// share one list.
const char *EffectName(SettingEffect effect) {
  switch (effect) {
    case SettingEffect::Print: return "print";
    case SettingEffect::Other: return "other";
    case SettingEffect::None: return "none";
  }
  return "";
}

// For a flags key, key.symbols is a prefix: "AB_" would pick AB_ONE and pass over CD_ONE. Keys of
// other kinds give an empty list, which Json writes as []. The views own no text, so the names
// behind them must outlive the result.
std::vector<std::string_view> SymbolsOf(const SettingKey &key) {
  std::vector<std::string_view> symbols;
  if (key.kind != SettingKind::Flags) return symbols;
  for (std::string_view name : qelhost::SymbolNames()) {
    if (name.starts_with(key.symbols)) symbols.push_back(name);
  }
  return symbols;
}

// The values to offer after "KEY=": the words of a boolean or flags key, a choice's numbers.
std::string ValuesOf(const SettingKey &key) {
  // One value a line, each with its newline, so the caller writes the string out as it is.
  std::string out;
  switch (key.kind) {
    case SettingKind::Boolean:
      out = "true\nfalse\n";
      break;
    case SettingKind::Choice:
      for (int32_t choice : key.choices) out += std::to_string(choice) + "\n";
      break;
    case SettingKind::Flags:
      for (std::string_view symbol : SymbolsOf(key)) out += std::string(symbol) + "\n";
      break;
    // Nothing to list for these two: --values then prints nothing and still ends with ExitOk.
    case SettingKind::Number:
    case SettingKind::Text:
      break;
  }
  return out;
}

// Takes in the whole table whatever a key's effect, which is why --all makes no difference with
// --json.
std::string Json() {
  std::string out = "{\"settings\": [";
  bool first = true;
  for (const SettingKey &key : qelhost::SettingKeys()) {
    // The separator goes before every entry but the first, so no comma trails the last. Text from
    // the table passes through JsonString, which also supplies the quotes; only the fixed words of
    // KindName and EffectName are quoted here.
    out += std::string(first ? "" : ", ") + "{\"key\": " + qelstream::JsonString(key.key) +
           ", \"kind\": \"" + KindName(key.kind) + "\", \"effect\": \"" + EffectName(key.effect) +
           "\", \"default\": " + qelstream::JsonString(key.defaultValue) +
           ", \"allowed\": " + qelstream::JsonString(qelhost::AllowedValues(key)) +
           ", \"meaning\": " + qelstream::JsonString(key.help) + ", \"symbols\": [";
    // Declared inside the loop so that each key's list starts again without a comma.
    bool firstSymbol = true;
    for (std::string_view symbol : SymbolsOf(key)) {
      out += std::string(firstSymbol ? "" : ", ") + qelstream::JsonString(symbol);
      firstSymbol = false;
    }
    out += "]}";
    first = false;
  }
  return out + "]}\n";
}

// What a key takes, short enough for its line; errors give the whole of AllowedValues.
std::string Takes(const SettingKey &key) {
  // A number key with low 0 and high 10 reads "0 to 10"; a flags key shows its prefix followed by
  // a star instead of every name. Only a choice uses the full AllowedValues text.
  switch (key.kind) {
    case SettingKind::Boolean: return "true or false";
    case SettingKind::Number: return std::to_string(key.low) + " to " + std::to_string(key.high);
    case SettingKind::Flags: return std::string(key.symbols) + "* names or numbers, joined by |";
    case SettingKind::Text: return "text";
    case SettingKind::Choice: return qelhost::AllowedValues(key);
  }
  return {};
}

// One line a key: KEY=DEFAULT, what it does, what it takes.
std::string Line(const SettingKey &key) {
  const std::string setting = std::string(key.key) + "=" + std::string(key.defaultValue);
  std::string meaning(key.help);
  // A key without effect gets the same words that print uses in its warning, in place of the
  // values it takes.
  if (key.effect == SettingEffect::None) {
    meaning += ": " + std::string(qelhost::NoEffectText);
  } else {
    meaning += " (" + Takes(key) + ")";
  }
  char line[512];
  // The setting is padded to 22 columns so that the meanings line up: one of 8 characters gets 14
  // spaces and then the one in the format. A longer setting is not cut but pushes its meaning to
  // the right.
  std::snprintf(line, sizeof line, "  %-22s %s\n", setting.c_str(), meaning.c_str());
  return line;
}

std::string Text(bool all) {
  std::string out =
      "Settings that change the print, with their built-in defaults (qelprint print -o "
      "KEY=VALUE, or the INI file):\n";
  // Counts the keys of both remaining effects, Other and None, for the closing hint shown without
  // --all.
  size_t others = 0;
  for (const SettingKey &key : qelhost::SettingKeys()) {
    if (key.effect == SettingEffect::Print) {
      out += Line(key);
    } else {
      ++others;
    }
  }
  out +=
      "Paper, orientation, fit, media source, media type and copies are options of print "
      "(--paper, --orientation, --fit, --source, --media-type, -n; qelprint print --help).\n";
  if (!all) {
    return out + "qelprint settings --all lists the other " + std::to_string(others) +
           " settings.\n";
  }
  // Goes through the table once for each effect, so each group stands under its own heading with
  // its keys in table order.
  for (const SettingEffect effect : {SettingEffect::Other, SettingEffect::None}) {
    out += effect == SettingEffect::Other
               ? "Settings that change something besides the print:\n"
               : "Settings accepted for compatibility, with no effect on this printer:\n";
    for (const SettingKey &key : qelhost::SettingKeys()) {
      if (key.effect == effect) out += Line(key);
    }
  }
  return out;
}

}  // namespace

// The result is built as one string before anything is written, so a usage error leaves standard
// output empty. When options are combined, --values wins over --json, and --json over --all.
int SettingsCommand(int argc, char **argv) {
  Arguments arguments(argc, argv, 2);
  bool json = false, all = false;
  // Being optional, it tells a missing --values from one given an empty key, which is still looked
  // up.
  std::optional<std::string> valuesOf;
  while (const auto option = arguments.NextOption()) {
    if (*option == "--json") {
      json = true;
    } else if (*option == "--all") {
      all = true;
    } else if (*option == "--values") {
      valuesOf = arguments.Value();
    } else {
      // Does not return: it throws a Usage error that main reports, with close option names where
      // there are some.
      UnknownOption(*option, "settings");
    }
  }
  // Checked only after the loop has taken every option, the same order in which PrintCommand uses
  // its operands.
  if (!arguments.operands().empty()) {
    throw qelbase::HostError(qelbase::FailureKind::Usage, "settings takes no operands");
  }
  std::string out;
  if (valuesOf) {
    const SettingKey *key = qelhost::FindSettingKey(*valuesOf);
    if (key == nullptr) {
      throw qelbase::HostError(qelbase::FailureKind::Usage,
                               "the module has no setting \"" + *valuesOf + "\"");
    }
    out = ValuesOf(*key);
  } else {
    out = json ? Json() : Text(all);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return ExitOk;
}

}  // namespace qelprint
