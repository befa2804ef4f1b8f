/*
 * Checks the path from a print job's option text to the settings given to the module.
 * ParseOptionString turns the text into name and value pairs, and ResolveJobOptions merges given
 * pairs with defaults into settings, object flags and the mark for turned backs, or throws a
 * HostError for a value that is no choice. The remaining tests hold the option table to keys that
 * the module knows, and check that text made into a line cannot break out of it.
 */
#include "host_error.h"
#include "cups_options.h"
#include "oem_settings.h"

#include <gtest/gtest.h>

namespace qelcups {
namespace {

// A bare name means true and a bare name with "no" in front means false, while a written value
// keeps its spelling. Single quotes hold a value with spaces together and are dropped.
TEST(ParseOptionString, ReadsPairsQuotesAndBareBooleans) {
  struct Case {
    const char *text;
    OptionList expected;
  };
  const Case cases[] = {
      {"", {}},
      {"TonerSave", {{"TonerSave", "true"}}},
      {"noTonerSave", {{"TonerSave", "false"}}},
      {"Brightness=-20 SkipBlankPages=True", {{"Brightness", "-20"}, {"SkipBlankPages", "True"}}},
      {"job-name='a b' PageSize=A4", {{"job-name", "a b"}, {"PageSize", "A4"}}},
  };
  for (const Case &c : cases) {
    OptionList parsed = ParseOptionString(c.text);
    // Both lists are sorted so that only the pairs count, not the order in which the parser
    // returns them.
    std::sort(parsed.begin(), parsed.end());
    OptionList expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parsed, expected) << c.text;
  }
}

TEST(ResolveJobOptions, GivenChoicesBeatDefaultsAndBecomeSettings) {
  struct Case {
    const char *name;
    OptionList given;
    OptionList defaults;
    // Compared without sorting, so the order is part of the result: TonerSave before Brightness on
    // input still gives brightness first.
    OptionList settings;
    // Follows PageContent: Text gives 0x1, Photo 0x8, and a job without the option 0x2.
    int32_t objectFlags;
    bool backsTurned = false;  // by the print server's renderer: the page loop leaves them
  };
  // Some options act on more than their own setting. A two-sided Duplex turns manualduplex on even
  // where ManualDuplex defaults to False, while a one-sided one leaves it as given. Draft quality
  // sets tonersave to TRUE over a TonerSave of False, and High leaves that option's value in
  // force.
  const Case cases[] = {
      {"nothing given: the module keeps its defaults", {}, {}, {}, 0x2},
      {"PPD defaults", {}, {{"TonerSave", "False"}, {"Brightness", "0"}},
       {{"brightness", "0"}, {"tonersave", "FALSE"}}, 0x2},
      {"a given choice beats the default", {{"TonerSave", "true"}}, {{"TonerSave", "False"}},
       {{"tonersave", "TRUE"}}, 0x2},
      {"names and choices in any case", {{"skipblankpages", "ON"}, {"halftonephoto", "photo"}},
       {}, {{"ignoreblankpage", "TRUE"}, {"ditheringphoto", "2"}}, 0x2},
      {"settings in table order", {{"Contrast", "-20"}, {"ManualDuplex", "yes"},
                                   {"HalftoneText", "Fine"}, {"HalftoneGraphics", "Standard"}},
       {}, {{"contrast", "-20"}, {"manualduplex", "TRUE"}, {"ditheringtext", "1"},
            {"ditheringgraphic", "0"}}, 0x2},
      {"page content", {{"PageContent", "Photo"}}, {{"PageContent", "Graphics"}}, {}, 0x8},
      {"page content default", {}, {{"PageContent", "Text"}}, {}, 0x1},
      {"long edge: manual duplex, backs as they come", {{"Duplex", "DuplexNoTumble"}},
       {{"ManualDuplex", "False"}, {"Duplex", "None"}},
       {{"manualduplex", "TRUE"}, {"duplexMode", "QEL_DUPLEX_MODE_NORMAL"}}, 0x2},
      {"short edge: manual duplex, backs turned", {}, {{"Duplex", "DuplexTumble"}},
       {{"manualduplex", "TRUE"}, {"duplexMode", "QEL_DUPLEX_MODE_ROTATED"}}, 0x2, true},
      {"one-sided leaves ManualDuplex alone", {{"Duplex", "none"}, {"ManualDuplex", "True"}},
       {}, {{"manualduplex", "TRUE"}}, 0x2},
      {"options of others are left alone", {{"PageSize", "A4"}, {"job-uuid", "x"}}, {}, {}, 0x2},
      {"draft quality saves toner, whatever TonerSave says", {{"cupsPrintQuality", "Draft"}},
       {{"TonerSave", "False"}, {"cupsPrintQuality", "Normal"}}, {{"tonersave", "TRUE"}}, 0x2},
      {"draft by default", {}, {{"cupsPrintQuality", "draft"}}, {{"tonersave", "TRUE"}}, 0x2},
      {"high quality leaves toner save alone", {{"cupsPrintQuality", "High"}},
       {{"TonerSave", "False"}}, {{"tonersave", "FALSE"}}, 0x2},
  };
  for (const Case &c : cases) {
    JobOptions job = ResolveJobOptions(c.given, c.defaults);
    EXPECT_EQ(job.settings, c.settings) << c.name;
    EXPECT_EQ(job.objectFlags, c.objectFlags) << c.name;
    EXPECT_EQ(job.backsTurned, c.backsTurned) << c.name;
  }
}

TEST(ResolveJobOptions, ValueThatIsNoChoiceNamesOptionAndChoices) {
  struct Case {
    OptionList given;
    OptionList defaults;
    std::string message;
  };
  // Defaults are held to the same choices as given values, as the Contrast of 7 shows. An empty
  // value is refused too, and so is a number where the option has names: HalftoneText takes Fine,
  // not 2.
  const Case cases[] = {
      {{{"TonerSave", "maybe"}}, {}, "TonerSave: \"maybe\" is not a choice of this option (False, True)"},
      {{{"Brightness", "55"}}, {}, "Brightness: \"55\""},
      // The module's ends wipe or flatten a photograph: the PPD stops at 20 either way.
      {{{"Brightness", "50"}}, {}, "(-20, -15, -10, -5, 0, 5, 10, 15, 20)"},
      {{{"Contrast", "-25"}}, {}, "Contrast: \"-25\""},
      {{{"Brightness", ""}}, {}, "Brightness: \"\""},
      {{{"HalftoneText", "2"}}, {}, "(Standard, Fine, Photo)"},
      {{{"PageContent", "Image"}}, {}, "PageContent: \"Image\""},
      {{}, {{"Contrast", "7"}}, "Contrast: \"7\""},
      {{{"Duplex", "Both"}}, {}, "Duplex: \"Both\" is not a choice of this option (None, "},
  };
  for (const Case &c : cases) {
    try {
      ResolveJobOptions(c.given, c.defaults);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const qelbase::HostError &e) {
      // The cases give only part of the message, so one can check the option and value and another
      // the list of choices.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// Goes through the option table itself, so a row added with a mistyped key fails here without a
// case of its own.
TEST(SettingOptions, EveryKeyIsOneTheModuleHas) {
  for (const SettingOption &row : SettingOptions()) {
    EXPECT_TRUE(qelhost::IsKnownSettingKey(row.key)) << row.key;
  }
}

TEST(PrintableLine, ControlCharactersCannotStartAnotherLine) {
  EXPECT_EQ(PrintableLine("report.pdf", 259), "report.pdf");
  // CR, LF, ESC and DEL become one space each, so the PJL text stays in the middle of the line,
  // where it is no command.
  EXPECT_EQ(PrintableLine("a\r\n@PJL SET COPIES=99\x1b\x7f", 259), "a  @PJL SET COPIES=99  ");
  EXPECT_EQ(PrintableLine(std::string(300, 'x'), 259), std::string(259, 'x'));
  // Bytes from 0x80 up are no control characters here, so UTF-8 names come through unchanged.
  EXPECT_EQ(PrintableLine("caf\xc3\xa9", 259), "caf\xc3\xa9");
}

}  // namespace
}  // namespace qelcups
