/*
 * Judges the options typed for a job against the attributes the printer reports, and tells the
 * user on standard error. CheckSubmitOptions prints the verdict that CheckOptions builds, and its
 * return value lets the job go or stops it. Each option first has its name looked up: an unknown
 * one adds a warning and the loop goes on. A known one then has its value tried by Takes against
 * NAME-supported, and the first value that fails ends the loop with a refusal listing what Values
 * finds there. What cannot be judged from the attributes is let through for the server to decide.
 */
#include "submit_options.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <string_view>

#include "printer_model.h"
#include "text_match.h"

namespace qelprinter {
namespace {

// The options PAPPL's main loop reads itself: its own (-d, -t, -u, -j ...) and the standard
// ones it turns into job attributes whether or not the printer lists them among its job
// creation attributes.
constexpr std::string_view MainLoopOwn[] = {
    "printer-name", "printer-uri",     "job-name",        "job-id",
    "cancel-all",   "server-hostname", "smi55357-driver", "smi55357-device-uri"};
// These join the printer's own list in CheckOptions, so none of them is warned about when the
// printer does not list it. Their values are still checked, save those named in UncheckedValues.
constexpr std::string_view MainLoopStandard[] = {
    "compression",       "copies",         "document-format",  "media",
    "media-left-offset", "media-source",   "media-top-offset", "media-tracking",
    "media-type",        "orientation-requested",              "page-ranges",
    "print-color-mode",  "print-content-optimize",             "print-darkness",
    "print-quality",     "print-scaling",  "print-speed",      "printer-resolution"};
// Values not checked here: sizes by name or dimensions, ranges of pages, resolutions and formats
// are the server's to judge.
constexpr std::string_view UncheckedValues[] = {"media", "page-ranges", "printer-resolution",
                                                "document-format", "compression"};

bool In(std::span<const std::string_view> list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The printer option that does what a module setting of qelprint does, for a name typed as
// qelprint's (letter case, '-' and '_' aside).
std::optional<std::string> OptionOfSetting(std::string_view name) {
  const std::string folded = qelhost::FoldedName(name);
  // These two answer with a value as well as a name, and come before the table, so they win over
  // an option whose setting key folds to the same text.
  if (folded == "tonersave") return std::string("print-quality=draft");
  if (folded == "duplex") return std::string("sides=two-sided-long-edge");
  for (const VendorOption &option : VendorOptions()) {
    // An option with an empty setting key has no counterpart to offer; without this test, a typed
    // name that folds to nothing would match it.
    if (!option.settingKey.empty() && folded == qelhost::FoldedName(option.settingKey)) {
      return std::string(option.name);
    }
  }
  return std::nullopt;
}

// The values an attribute of the printer lists, as text; ranges as "LOW to HIGH".
std::vector<std::string> Values(ipp_attribute_t *attr) {
  std::vector<std::string> values;
  const char *name = ippGetName(attr);
  for (int i = 0; i < ippGetCount(attr); ++i) {
    switch (ippGetValueTag(attr)) {
      case IPP_TAG_BOOLEAN:
        // Assigned and returned at once, not appended per value, so an attribute that holds both
        // booleans does not list the pair twice.
        values = {"true", "false"};
        return values;
      case IPP_TAG_ENUM: {
        // Enum words are looked up by the option's bare name: print-quality-supported is cut to
        // print-quality, under which 3 reads "draft". The cut relies on the caller passing a
        // NAME-supported attribute, as CheckOptions does.
        const std::string_view option(name);
        const std::string base(option.substr(0, option.size() - std::strlen("-supported")));
        values.emplace_back(ippEnumString(base.c_str(), ippGetInteger(attr, i)));
        break;
      }
      case IPP_TAG_INTEGER:
        values.push_back(std::to_string(ippGetInteger(attr, i)));
        break;
      case IPP_TAG_RANGE: {
        int upper = 0;
        const int lower = ippGetRange(attr, i, &upper);
        values.push_back(std::to_string(lower) + " to " + std::to_string(upper));
        break;
      }
      default:
        if (const char *text = ippGetString(attr, i, nullptr)) values.emplace_back(text);
        break;
    }
  }
  return values;
}

// The attribute's syntax, not the look of the typed text, picks the comparison. BASE is the
// option's name without "-supported", needed to look up enum words.
bool Takes(ipp_attribute_t *attr, const std::string &base, const char *value) {
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_BOOLEAN:
      return std::strcmp(value, "true") == 0 || std::strcmp(value, "false") == 0;
    case IPP_TAG_ENUM: {
      int number = ippEnumValue(base.c_str(), value);
      if (number == 0) {
        char *end = nullptr;
        number = static_cast<int>(std::strtol(value, &end, 10));
        if (end == value || *end != '\0') return false;
      }
      return ippContainsInteger(attr, number) != 0;
    }
    case IPP_TAG_INTEGER:
    case IPP_TAG_RANGE: {
      char *end = nullptr;
      const long number = std::strtol(value, &end, 10);
      // The whole text must be a number: "12x" stops at the x, and an empty text moves END
      // nowhere. The limits are tested before the cast because, where long has 64 bits, 4294967297
      // would otherwise turn into 1 and could pass.
      return end != value && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX &&
             ippContainsInteger(attr, static_cast<int>(number)) != 0;
    }
    case IPP_TAG_KEYWORD:
    case IPP_TAG_NAME:
    case IPP_TAG_NAMELANG:
      return ippContainsString(attr, value) != 0;
    default:
      return true;  // a syntax the check does not know: the server's to judge
  }
}

std::string Joined(const std::vector<std::string> &values) {
  std::string text;
  for (const std::string &value : values) text.append(text.empty() ? "" : ", ").append(value);
  return text;
}

}  // namespace

OptionsVerdict CheckOptions(int count, cups_option_t *options, ipp_t *supported) {
  OptionsVerdict verdict;
  if (supported == nullptr) return verdict;  // the printer did not answer: the server judges
  std::vector<std::string> jobOptions;       // what the printer takes, by its own word
  if (ipp_attribute_t *names =
          ippFindAttribute(supported, "job-creation-attributes-supported", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(names); ++i) {
      jobOptions.emplace_back(ippGetString(names, i, nullptr));
    }
  }
  std::vector<std::string_view> known(std::begin(MainLoopStandard), std::end(MainLoopStandard));
  // KNOWN holds views into the strings of jobOptions, so that list must be complete by now and
  // outlive it: a later append could move the strings and leave the views dangling.
  known.insert(known.end(), jobOptions.begin(), jobOptions.end());

  for (int i = 0; i < count; ++i) {
    const std::string_view typed = options[i].name;
    if (In(MainLoopOwn, typed)) continue;
    // NAME-default reaches a job as NAME does.
    std::string_view name = typed;
    // So print-quality-default=draft is judged by print-quality-supported, while the messages keep
    // the name as typed.
    if (name.ends_with("-default")) name.remove_suffix(std::strlen("-default"));
    if (!In(known, name)) {
      std::vector<std::string> close = qelhost::CloseNames(typed, known);
      // An exact translation of a qelprint setting goes ahead of names that are merely spelled
      // alike: for toner-save, print-quality=draft comes first.
      if (const std::optional<std::string> option = OptionOfSetting(typed)) {
        close.insert(close.begin(), *option);
      }
      verdict.warnings.push_back("the printer has no option \"" + std::string(typed) +
                                 "\", left out of the job" + qelhost::DidYouMean(close));
      continue;
    }
    if (In(UncheckedValues, name)) continue;
    const std::string base(name);
    ipp_attribute_t *offered =
        ippFindAttribute(supported, (base + "-supported").c_str(), IPP_TAG_ZERO);
    // A known option without a NAME-supported attribute leaves nothing to compare with, so it
    // passes.
    if (offered == nullptr || Takes(offered, base, options[i].value)) continue;
    const std::vector<std::string> values = Values(offered);
    const ipp_tag_t tag = ippGetValueTag(offered);
    // Close spellings help only with words; for a number outside "1 to 99" the list of accepted
    // values says enough.
    const bool words = tag == IPP_TAG_KEYWORD || tag == IPP_TAG_ENUM || tag == IPP_TAG_NAME;
    std::vector<std::string_view> choices(values.begin(), values.end());
    verdict.refusal = std::string(typed) + "=" + options[i].value +
                      ": not a value the printer takes; it takes " + Joined(values) +
                      (words ? qelhost::DidYouMean(qelhost::CloseNames(options[i].value, choices))
                             : std::string());
    return verdict;
  }
  return verdict;
}

bool CheckSubmitOptions(int count, cups_option_t *options, ipp_t *supported, void *) {
  // The caller is PAPPL's C code, which an exception must not unwind through, so a failure here is
  // reported and counts as a refusal.
  try {
    const OptionsVerdict verdict = CheckOptions(count, options, supported);
    // Warnings come out before the refusal is looked at, so a refused job still shows those
    // gathered up to the bad value.
    for (const std::string &warning : verdict.warnings) {
      std::fprintf(stderr, "qelprinter: warning: %s\n", warning.c_str());
    }
    if (verdict.refusal.empty()) return true;
    std::fprintf(stderr, "qelprinter: %s\n", verdict.refusal.c_str());
    return false;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "qelprinter: %s\n", e.what());
    return false;
  }
}

}  // namespace qelprinter
