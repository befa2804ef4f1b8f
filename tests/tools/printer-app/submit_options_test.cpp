// submit's check of its options against a printer's attributes, as the server answers them: an
// unknown option is a warning with the names close to it, a value an option does not take a
// refusal with the values it does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "submit_options.h"

namespace qelprinter {
namespace {

using IppPtr = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// What the printer says it takes: its job creation attributes and each one's values.
IppPtr Printer() {
  IppPtr attrs(ippNew(), &ippDelete);
  const char *names[] = {"copies",           "media",         "print-quality", "sides",
                         "skip-blank-pages", "halftone-text", "brightness"};
  ippAddStrings(attrs.get(), IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-creation-attributes-supported",
                7, nullptr, names);
  const int qualities[] = {IPP_QUALITY_DRAFT, IPP_QUALITY_NORMAL, IPP_QUALITY_HIGH};
  ippAddIntegers(attrs.get(), IPP_TAG_PRINTER, IPP_TAG_ENUM, "print-quality-supported", 3,
                 qualities);
  const char *sides[] = {"one-sided", "two-sided-long-edge"};
  ippAddStrings(attrs.get(), IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "sides-supported", 2, nullptr,
                sides);
  ippAddBoolean(attrs.get(), IPP_TAG_PRINTER, "skip-blank-pages-supported", 1);
  const char *screens[] = {"standard", "fine", "photo"};
  ippAddStrings(attrs.get(), IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "halftone-text-supported", 3,
                nullptr, screens);
  const int steps[] = {-5, 0, 5};
  ippAddIntegers(attrs.get(), IPP_TAG_PRINTER, IPP_TAG_INTEGER, "brightness-supported", 3, steps);
  ippAddRange(attrs.get(), IPP_TAG_PRINTER, "copies-supported", 1, 999);
  return attrs;
}

OptionsVerdict Check(const std::string &name, const std::string &value, ipp_t *printer) {
  cups_option_t *options = nullptr;
  int count = cupsAddOption(name.c_str(), value.c_str(), 0, &options);
  // The main loop's own options are always among them (-d).
  count = cupsAddOption("printer-name", "office", count, &options);
  OptionsVerdict verdict = CheckOptions(count, options, printer);
  cupsFreeOptions(count, options);
  return verdict;
}

TEST(SubmitOptionsTest, TellsWhatIsWrongAndWhatThePrinterTakes) {
  const IppPtr printer = Printer();
  struct Case {
    const char *name, *value;
    const char *warning;  // empty: none
    const char *refusal;  // empty: none
  };
  const Case cases[] = {
      {"print-quality", "draft", "", ""},
      {"print-quality", "4", "", ""},
      {"print-quality-default", "high", "", ""},  // NAME-default reaches a job as NAME does
      {"sides", "two-sided-long-edge", "", ""},
      {"copies", "3", "", ""},
      {"media", "custom_100x200mm", "", ""},  // sizes are the server's to judge
      {"toner-save", "true",
       "the printer has no option \"toner-save\", left out of the job; did you mean "
       "print-quality=draft?",
       ""},
      {"IgnoreBlankPage", "true",
       "the printer has no option \"IgnoreBlankPage\", left out of the job; did you mean "
       "skip-blank-pages?",
       ""},
      {"skip_blank_page", "true",
       "the printer has no option \"skip_blank_page\", left out of the job; did you mean "
       "skip-blank-pages?",
       ""},
      {"frobnicate", "1", "the printer has no option \"frobnicate\", left out of the job", ""},
      {"print-quality", "superb", "",
       "print-quality=superb: not a value the printer takes; it takes draft, normal, high"},
      {"sides", "two-side-long-edge", "",
       "sides=two-side-long-edge: not a value the printer takes; it takes one-sided, "
       "two-sided-long-edge; did you mean two-sided-long-edge?"},
      {"skip-blank-pages", "maybe", "",
       "skip-blank-pages=maybe: not a value the printer takes; it takes true, false"},
      {"brightness", "7", "", "brightness=7: not a value the printer takes; it takes -5, 0, 5"},
      {"brightness", "5x", "", "brightness=5x: not a value the printer takes; it takes -5, 0, 5"},
      {"copies", "0", "", "copies=0: not a value the printer takes; it takes 1 to 999"},
  };
  for (const Case &c : cases) {
    const OptionsVerdict verdict = Check(c.name, c.value, printer.get());
    const std::vector<std::string> warnings =
        *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(verdict.warnings, warnings) << c.name << "=" << c.value;
    EXPECT_EQ(verdict.refusal, c.refusal) << c.name << "=" << c.value;
  }
}

TEST(SubmitOptionsTest, APrinterThatDidNotAnswerLeavesTheOptionsToTheServer) {
  const OptionsVerdict verdict = Check("toner-save", "true", nullptr);
  EXPECT_TRUE(verdict.warnings.empty());
  EXPECT_TRUE(verdict.refusal.empty());
}

}  // namespace
}  // namespace qelprinter
