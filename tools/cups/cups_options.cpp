/*
 * Turns print options given as name and value text into the settings of one job. An option string
 * is parsed into a list, and each known option is then looked up in the job's own list first and
 * in the defaults second. The value found is matched against a table of choices, and the matching
 * row supplies what goes into the JobOptions. The same tables supply the names listed in the
 * error, so a value outside them ends in a Usage error that shows what would have been accepted.
 */
#include "cups_options.h"
#include "host_error.h"

#include "qelrender/qelrender.h"
#include "text.h"

#include <cups/cups.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

namespace qelcups {
namespace {

constexpr std::array<ContentChoice, 3> ContentChoiceRows{{
    {"Text", QEL_OBJECT_TEXT},
    {"Graphics", QEL_OBJECT_GRAPHICS},
    {"Photo", QEL_OBJECT_PHOTO},
}};

// Each row holds the choice, whether it is two-sided, the duplexMode setting and backsTurned. The
// empty mode of None is not used, since only two-sided rows are applied.
constexpr std::array<DuplexChoice, 3> DuplexChoiceRows{{
    {"None", false, "", false},
    {"DuplexNoTumble", true, "QEL_DUPLEX_MODE_NORMAL", false},
    {"DuplexTumble", true, "QEL_DUPLEX_MODE_ROTATED", true},
}};

// Takes tables of three shapes: plain strings, rows with a choice field and rows with a name
// field. ContentChoiceRows gives "Text, Graphics, Photo".
template <typename Choices>
std::string ChoiceNames(const Choices &choices) {
  std::string names;
  for (const auto &c : choices) {
    if (!names.empty()) names += ", ";
    if constexpr (std::is_convertible_v<decltype(c), std::string_view>) {
      names += c;
    } else if constexpr (requires { c.choice; }) {
      names += c.choice;
    } else {
      names += c.name;
    }
  }
  return names;
}

// The option's value from the job, else from the defaults; null when neither has it.
const std::string *GivenOrDefault(const OptionList &given, const OptionList &defaults,
                                  std::string_view name) {
  const std::string *value = FindOption(given, name);
  return value != nullptr ? value : FindOption(defaults, name);
}

}  // namespace

// "on" becomes "True" and "0" becomes "False". Any other text comes back unchanged as a view of
// the caller's string, which must outlive the result.
std::string_view BooleanChoice(std::string_view value) {
  for (std::string_view yes : {"true", "yes", "on", "1"}) {
    if (SameText(value, yes)) return "True";
  }
  for (std::string_view no : {"false", "no", "off", "0"}) {
    if (SameText(value, no)) return "False";
  }
  return value;
}

// Callers use the iterator they searched for right after this call, so it must not return: at that
// point the iterator is the end of the table.
[[noreturn]] void ThrowBadValue(std::string_view option, std::string_view value,
                                const std::string &choices) {
  throw qelbase::HostError(qelbase::FailureKind::Usage,
                           std::string(option) + ": \"" + std::string(value) +
                               "\" is not a choice of this option (" + choices + ")");
}

std::span<const SettingOption> SettingOptions() {
  // Built on the first call and not changed afterwards, so the returned span stays valid for later
  // callers.
  static const std::vector<SettingOption> options = [] {
    std::vector<SettingOption> rows;
    for (const qelhost::SettingKey *key : qelhost::PpdOfferedKeys()) {
      rows.push_back({key->ppd.option, key->key, key->ppd.choices,
                      key->kind == qelhost::SettingKind::Boolean});
    }
    return rows;
  }();
  return options;
}

std::span<const ContentChoice> ContentChoices() { return ContentChoiceRows; }

std::span<const DuplexChoice> DuplexChoices() { return DuplexChoiceRows; }

OptionList ParseOptionString(const char *text) {
  cups_option_t *parsed = nullptr;
  int count = cupsParseOptions(text, 0, &parsed);
  OptionList options;
  options.reserve(static_cast<std::size_t>(count));
  // The values are copied into strings here, before the CUPS array that holds them is freed.
  for (int i = 0; i < count; ++i) options.emplace_back(parsed[i].name, parsed[i].value);
  cupsFreeOptions(count, parsed);
  return options;
}

// The first match wins. The pointer leads into the list itself, so it holds only while the list
// lives unchanged.
const std::string *FindOption(const OptionList &options, std::string_view name) {
  for (const auto &[optionName, value] : options) {
    if (SameText(optionName, name)) return &value;
  }
  return nullptr;
}

// The table-driven settings come first because Draft quality and two-sided printing below override
// entries already in job.settings.
JobOptions ResolveJobOptions(const OptionList &given, const OptionList &defaults) {
  JobOptions job;
  for (const SettingOption &option : SettingOptions()) {
    const std::string *value = GivenOrDefault(given, defaults, option.option);
    // An option in neither list adds no setting at all.
    if (value == nullptr) continue;
    std::string_view wanted = option.boolean ? BooleanChoice(*value) : *value;
    auto choice = std::find_if(
        option.choices.begin(), option.choices.end(),
        [&](const qelhost::OfferedChoice &c) { return SameText(c.name, wanted); });
    if (choice == option.choices.end()) {
      // The error quotes the value as it was given, not its True or False form.
      ThrowBadValue(option.option, *value, ChoiceNames(option.choices));
    }
    job.settings.emplace_back(option.key, choice->value);
  }

  if (const std::string *value = GivenOrDefault(given, defaults, QualityOption)) {
    const auto *choice = std::find_if(std::begin(QualityChoices), std::end(QualityChoices),
                                      [&](std::string_view c) { return SameText(c, *value); });
    if (choice == std::end(QualityChoices)) {
      ThrowBadValue(QualityOption, *value, ChoiceNames(QualityChoices));
    }
    // Draft forces tonersave to TRUE even when the loop above stored another value; the existing
    // entry is overwritten so that the key does not appear twice.
    if (*choice == "Draft") {
      auto toner = std::find_if(job.settings.begin(), job.settings.end(),
                                [](const auto &setting) { return setting.first == "tonersave"; });
      if (toner != job.settings.end()) {
        toner->second = "TRUE";
      } else {
        job.settings.emplace_back("tonersave", "TRUE");
      }
    }
  }

  // Graphics is the default by its position, so reordering ContentChoiceRows would change it.
  job.objectFlags = ContentChoiceRows[1].objectFlags;
  if (const std::string *value = GivenOrDefault(given, defaults, ContentOption)) {
    auto choice = std::find_if(ContentChoiceRows.begin(), ContentChoiceRows.end(),
                               [&](const ContentChoice &c) { return SameText(c.choice, *value); });
    if (choice == ContentChoiceRows.end()) {
      ThrowBadValue(ContentOption, *value, ChoiceNames(ContentChoiceRows));
    }
    job.objectFlags = choice->objectFlags;
  }

  if (const std::string *value = GivenOrDefault(given, defaults, DuplexOption)) {
    auto choice = std::find_if(DuplexChoiceRows.begin(), DuplexChoiceRows.end(),
                               [&](const DuplexChoice &c) { return SameText(c.choice, *value); });
    if (choice == DuplexChoiceRows.end()) {
      ThrowBadValue(DuplexOption, *value, ChoiceNames(DuplexChoiceRows));
    }
    // DuplexTumble, for example, sets manualduplex to TRUE, adds duplexMode
    // QEL_DUPLEX_MODE_ROTATED and sets backsTurned. None leaves the settings as they are.
    if (choice->twoSided) {
      auto manual = std::find_if(job.settings.begin(), job.settings.end(),
                                 [](const auto &setting) { return setting.first == "manualduplex"; });
      if (manual != job.settings.end()) {
        manual->second = "TRUE";
      } else {
        job.settings.emplace_back("manualduplex", "TRUE");
      }
      job.settings.emplace_back("duplexMode", choice->duplexMode);
      job.backsTurned = choice->backsTurned;
    }
  }
  return job;
}

// Cuts to maxLength bytes first, then puts a space for each control byte, so the length stays the
// same: "a\nb" with a limit of 2 gives "a ".
std::string PrintableLine(std::string_view text, std::size_t maxLength) {
  std::string line(text.substr(0, maxLength));
  for (char &c : line) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20; the
    // cast keeps them from being blanked.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = ' ';
  }
  return line;
}

}  // namespace qelcups
