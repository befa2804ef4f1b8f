// The module's settings as a host knows them: every key of the interface's rows
// (qelrender/setting_rows.h, with its kind and default) together with what the hosts add to it:
// what it does on this printer, the values a person may give, and how the CUPS driver's PPD and
// the printer application offer it. The module reads an unknown word as 0 and takes any number,
// so a host checks each value here first and hands the module only what the person meant,
// spelled the way the module reads it.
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

// What a setting does on this printer, by what the module, or the hosts' page loop, reads of it.
enum class SettingEffect {
  Print,  // changes what is printed: resolution, halftones, tone curves, blank pages, toner
  Other,  // changes something besides the marks (the job stream's header, what the module
          // reports to the host, where it finds its files); `help` says what
  None,   // accepted for compatibility: the module stores and logs it, and reads it nowhere
};

// A choice that a host offers for a setting: its name there (a PPD choice, an IPP keyword), what
// a person reads for it, and the setting's value it stands for.
struct OfferedChoice {
  std::string_view name;
  std::string_view label;
  std::string_view value;
};

// The setting as an option of the CUPS driver's PPD (none when `option` is empty). The PPD's
// option blocks are made from these at build time; the default choice is the one whose value
// is the setting's default.
struct PpdOffer {
  std::string_view option;  // the PPD option name
  std::string_view label;
  std::string_view group;   // the PPD group, "Name/Label"
  std::span<const OfferedChoice> choices = {};
};

// The setting as a job attribute of the printer application (none when `attribute` is empty):
// a boolean for a Boolean setting, a keyword when `keywords` are given, else an integer of
// `steps`.
struct IppOffer {
  std::string_view attribute;  // the IPP attribute NAME, with NAME-default and NAME-supported
  std::string_view label;      // what the web page calls it
  std::span<const OfferedChoice> keywords = {};
  std::span<const int32_t> steps = {};
};

struct SettingKey {
  std::string_view key;           // as the module compares it, letter case included
  SettingKind kind;
  SettingEffect effect;
  std::string_view defaultValue;  // the module's built-in default (from the interface's row)
  std::string_view help;          // what the setting does, one short phrase
  int64_t low = 0;                // Number: the allowed range
  int64_t high = 0;
  std::string_view symbols = {};  // Flags: the prefix of the symbol names that belong to it
  std::span<const int32_t> choices = {};  // Choice: the allowed numbers
  size_t maxLength = 0;           // Text: the longest value the module keeps
  PpdOffer ppd = {};
  IppOffer ipp = {};
};

// The words for an inert setting, in the listing, its warning and docs/config.md.
inline constexpr std::string_view NoEffectText =
    "accepted for compatibility; no effect on this printer";

// Every key, in the module's order of application. A key that the host table does not describe
// takes what its interface kind allows (numbers of 32 bits, any symbol, text of 259 bytes).
std::span<const SettingKey> SettingKeys();
// The keys that the PPD offers, in the order of its option blocks; those that the printer
// application offers, in the order of its attributes.
std::span<const SettingKey *const> PpdOfferedKeys();
std::span<const SettingKey *const> IppOfferedKeys();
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

// A Flags value as the module reads it: its numbers and the module's symbols, ORed; nullopt
// when a word is neither.
std::optional<uint32_t> FlagsValue(std::string_view normalizedValue);

}  // namespace qelhost
