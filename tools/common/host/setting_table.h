// The module's settings as a host knows them: every key of the module's key table with the kind
// of value it takes, its built-in default and what is allowed. The module reads an unknown word
// as 0 and takes any number, so a host checks each value here first and hands the module only
// what the person meant, spelled the way the module reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

enum class SettingKind {
  Boolean,     // true/false, yes/no, on/off, 1/0 in any case; handed on as TRUE or FALSE
  Number,      // a whole number (decimal, or 0x hexadecimal), within [low, high]
  Flags,       // numbers and the module's symbol names, joined by '|'
  Text,        // any text up to maxLength bytes
  Choice,      // one of the numbers in `choices`
};

// What a setting does on this printer, by what the module reads of it.
enum class SettingEffect {
  Print,  // changes what is printed: resolution, halftones, tone curves, blank pages, toner
  Other,  // changes something besides the marks (the job stream's header, what the module
          // reports to the host, where it finds its files); `help` says what
  None,   // accepted for compatibility: the module stores and logs it, and reads it nowhere
};

struct SettingKey {
  std::string_view key;           // as the module compares it, letter case included
  SettingKind kind;
  SettingEffect effect;
  std::string_view defaultValue;  // the module's built-in default, as a value of this kind
  std::string_view help;          // what the setting does, one short phrase
  int64_t low = 0;                // Number: the allowed range
  int64_t high = 0;
  std::string_view symbols = {};  // Flags: the prefix of the symbol names that belong to it
  std::span<const int32_t> choices = {};  // Choice: the allowed numbers
  size_t maxLength = 0;           // Text: the longest value the module keeps
};

// The words for an inert setting, in the listing, its warning and docs/config.md.
inline constexpr std::string_view NoEffectText =
    "accepted for compatibility; no effect on this printer";

// Every key, in the module's order of application.
std::span<const SettingKey> SettingKeys();
const SettingKey *FindSettingKey(std::string_view key);
// The module's symbol names, all of them (any name is taken for any key).
std::span<const std::string_view> SymbolNames();

// What a value of the key may be, for messages and the listing: "true or false (also yes/no,
// on/off, 1/0)", "a number from -50 to 50", ...
std::string AllowedValues(const SettingKey &key);

// The value as the module must be handed it (TRUE/FALSE, a decimal number, symbols as given),
// or nullopt when the key does not take it.
std::optional<std::string> NormalizeSettingValue(const SettingKey &key, std::string_view value);

// Whether a setting value reads as on: TRUE, or a nonzero number.
bool SettingIsOn(std::string_view normalizedValue);

}  // namespace qelhost
