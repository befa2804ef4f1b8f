// The job's options as the driver understands them: which PPD options become settings keys of
// the module's OEM data, and which choice gives which value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "setting_table.h"

namespace qelcups {

// Option name and value pairs, in the order they were given.
using OptionList = std::vector<std::pair<std::string, std::string>>;

// One PPD option that stands for one settings key: a view of the key's row in the host's
// settings table (setting_table.h), whose PPD column the driver's PPD is made from.
struct SettingOption {
  std::string_view option;  // the PPD option name
  std::string_view key;     // the module's settings key
  std::span<const qelhost::OfferedChoice> choices;  // choice name, label and settings value
  bool boolean;             // a Boolean option, which also takes true/false, yes/no, ...
};

// The PPD options that become settings, in the order of their entries in the OEM data.
std::span<const SettingOption> SettingOptions();

// The choices of the PageContent option: what the filter tells the module the page is made of
// (the object flags of colour conversion and halftoning), since a rendered raster has no objects.
struct ContentChoice {
  std::string_view choice;
  int32_t objectFlags;
};
std::span<const ContentChoice> ContentChoices();
inline constexpr std::string_view ContentOption = "PageContent";

// The choices of the Duplex option. Two-sided printing is manual duplex on this printer: a
// two-sided choice turns the module's manual duplex on (as ManualDuplex=True does) and gives its
// duplex mode, the way the backs are turned: as they come for the long edge, by 180 degrees for
// the short edge. The print server's renderer turns those backs (cupsBackSide ManualTumble), so
// the page loop prints them as they come.
struct DuplexChoice {
  std::string_view choice;
  bool twoSided;
  std::string_view duplexMode;  // the duplexMode settings value, for a two-sided choice
  bool backsTurned;             // the renderer turned the backs
};
std::span<const DuplexChoice> DuplexChoices();
inline constexpr std::string_view DuplexOption = "Duplex";

// The choices of cupsPrintQuality, the option the print server maps IPP's print-quality onto
// (draft 3, normal 4, high 5): Draft is toner save, whatever TonerSave says, as the printer
// application prints a draft; Normal and High leave the settings as they are (the resolution is
// the Resolution option's).
inline constexpr std::string_view QualityOption = "cupsPrintQuality";
inline constexpr std::string_view QualityChoices[] = {"Draft", "Normal", "High"};

// The filter's options argument, read the way the print server writes it: name=value pairs,
// quoted values, and bare boolean names ("TonerSave" is TonerSave=true, "noTonerSave" is
// TonerSave=false).
OptionList ParseOptionString(const char *text);

// The value of a named option (names compare without regard to case), or null.
const std::string *FindOption(const OptionList &options, std::string_view name);

struct JobOptions {
  OptionList settings;  // settings key and value, in SettingOptions() order, then duplexMode
  int32_t objectFlags = 0;
  bool backsTurned = false;  // the Duplex choice's
};

// Each option of the driver takes the choice given among the job's options, else the default
// (the PPD's), else it is left out and the module keeps its own default. Choices compare without
// regard to case; a boolean option also takes true/false, yes/no, on/off and 1/0. A two-sided
// Duplex choice makes manualduplex TRUE and adds duplexMode. Throws
// HostError (Usage) for a value that is no choice of its option; the message names the option,
// the value and the choices that would do.
JobOptions ResolveJobOptions(const OptionList &given, const OptionList &defaults);

// A boolean spelling (true/false, yes/no, on/off, 1/0, in any case) as the PPD's choice True or
// False; any other text is returned unchanged.
std::string_view BooleanChoice(std::string_view value);

// Throws the HostError (Usage) for a value that is none of the choices (listed, comma-separated).
[[noreturn]] void ThrowBadValue(std::string_view option, std::string_view value,
                                const std::string &choices);

// Text from the job (its title) made safe for one line of the job stream: every control
// character becomes a blank, and at most maxLength bytes are kept.
std::string PrintableLine(std::string_view text, std::size_t maxLength);

}  // namespace qelcups
