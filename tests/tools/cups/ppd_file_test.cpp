// The compiled PPD against the filter's own tables: every option that becomes a setting, with
// exactly the filter's choices, and media and source choices that the page mapping takes.
#include "host_error.h"
#include "cups_options.h"
#include "ppd_file.h"
#include "raster_spool.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <vector>

namespace qelcups {
namespace {

// The deleter lets a handle close the PPD on every way out of a test, including the early return
// that a failed ASSERT makes.
struct PpdCloser {
  void operator()(ppd_file_t *ppd) const { ppdClose(ppd); }
};
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

// A failed open is recorded here with the path but does not stop the test: ASSERT macros return
// without a value, so they cannot be used in a function that returns a handle. Callers therefore
// assert on the handle again before they use it.
PpdHandle OpenPpd() {
  PpdHandle ppd(ppdOpenFile(QEL_PPD_PATH));
  EXPECT_NE(ppd, nullptr) << QEL_PPD_PATH;
  return ppd;
}

// The choice keywords of a PPD option as a set, so a comparison ignores their order and their
// labels.
std::set<std::string> Choices(ppd_option_t *option) {
  std::set<std::string> names;
  for (int i = 0; i < option->num_choices; ++i) names.insert(option->choices[i].choice);
  return names;
}

// The same set from one of the filter's tables. It takes any range whose rows have a choice
// member, and emplace builds the string from it.
template <typename Rows>
std::set<std::string> Names(const Rows &rows) {
  std::set<std::string> names;
  for (const auto &row : rows) names.emplace(row.choice);
  return names;
}

// The options made from the settings table: each choice with its label, and the default the
// choice that stands for the module's default.
TEST(Ppd, SettingOptionsHaveTheFilterChoices) {
  PpdHandle ppd = OpenPpd();
  ASSERT_NE(ppd, nullptr);
  // With an empty table the loop below would check nothing and still pass.
  ASSERT_FALSE(SettingOptions().empty());
  for (const SettingOption &row : SettingOptions()) {
    SCOPED_TRACE(row.option);
    ppd_option_t *option = ppdFindOption(ppd.get(), std::string(row.option).c_str());
    ASSERT_NE(option, nullptr);
    // Vectors rather than sets: the choices must also come in the table's order, and a duplicate
    // would show.
    std::vector<std::string> expected, found;
    for (const qelhost::OfferedChoice &choice : row.choices) {
      expected.push_back(std::string(choice.name) + "/" + std::string(choice.label));
    }
    for (int i = 0; i < option->num_choices; ++i) {
      found.push_back(std::string(option->choices[i].choice) + "/" + option->choices[i].text);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(option->ui, row.boolean ? PPD_UI_BOOLEAN : PPD_UI_PICKONE);
    // The module's own default for the key is compared below with the value behind the PPD's
    // default choice, so that a job which leaves the option alone prints as the module would by
    // itself.
    const qelhost::SettingKey *key = qelhost::FindSettingKey(row.key);
    ASSERT_NE(key, nullptr);
    ppd_choice_t *byDefault = ppdFindChoice(option, option->defchoice);
    ASSERT_NE(byDefault, nullptr);
    // The PPD gives its default as a keyword, which is looked up in the filter's row to get the
    // module value it stands for.
    const auto choice = std::find_if(row.choices.begin(), row.choices.end(),
                                     [&](const qelhost::OfferedChoice &c) { return c.name == byDefault->choice; });
    // The iterator is dereferenced next, so a default that the row lacks must end the test here.
    ASSERT_NE(choice, row.choices.end());
    EXPECT_EQ(choice->value, key->defaultValue);
  }
  ppd_option_t *content = ppdFindOption(ppd.get(), std::string(ContentOption).c_str());
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(Choices(content), Names(ContentChoices()));
  ppd_option_t *quality = ppdFindOption(ppd.get(), std::string(QualityOption).c_str());
  ASSERT_NE(quality, nullptr);
  // These choices are plain names without rows, so the set is built from the array directly and
  // not with Names.
  EXPECT_EQ(Choices(quality), std::set<std::string>(std::begin(QualityChoices),
                                                    std::end(QualityChoices)));
  ppd_option_t *duplex = ppdFindOption(ppd.get(), std::string(DuplexOption).c_str());
  ASSERT_NE(duplex, nullptr);
  EXPECT_EQ(Choices(duplex), Names(DuplexChoices()));
  // The renderer turns the backs for the short edge only, as the filter's duplex modes expect.
  ppd_attr_t *backSide = ppdFindAttr(ppd.get(), "cupsBackSide", nullptr);
  ASSERT_NE(backSide, nullptr);
  EXPECT_STREQ(backSide->value, "ManualTumble");
}

TEST(Ppd, MediaTypesAndSourcesMapToTheModuleTables) {
  PpdHandle ppd = OpenPpd();
  ASSERT_NE(ppd, nullptr);
  ppd_option_t *media = ppdFindOption(ppd.get(), "MediaType");
  ASSERT_NE(media, nullptr);
  // Captures the word that the choice's PostScript code puts between the parentheses after
  // /MediaType. That word is what arrives in the raster header, and mapping it must lead back to
  // the keyword of the same choice.
  std::regex mediaCode(R"(/MediaType\((\w+)\))");
  for (int i = 0; i < media->num_choices; ++i) {
    std::cmatch m;
    // The match refers to the characters of the code string itself, which stay in place while the
    // PPD is open.
    ASSERT_TRUE(std::regex_search(media->choices[i].code, m, mediaCode)) << media->choices[i].code;
    EXPECT_EQ(qelraster::DriverMediaName(m[1].str()), media->choices[i].choice);
  }

  ppd_option_t *slot = ppdFindOption(ppd.get(), "InputSlot");
  ASSERT_NE(slot, nullptr);
  std::regex slotCode(R"(/ManualFeed (true|false)/MediaPosition (\d+))");
  // Choices that map to the same code fall together here, so the check is on which sources can be
  // reached and not on how many choices there are.
  std::set<int16_t> sources;
  for (int i = 0; i < slot->num_choices; ++i) {
    std::cmatch m;
    ASSERT_TRUE(std::regex_search(slot->choices[i].code, m, slotCode)) << slot->choices[i].code;
    sources.insert(
        qelraster::MediaSourceCode(m[1] == "true", static_cast<uint32_t>(std::stoul(m[2]))));
  }
  // Manual feed is 4, positions 1 to 5 are 256 plus the position (257 to 261), and 263 is the
  // source when no position is asked for.
  EXPECT_EQ(sources, (std::set<int16_t>{4, 257, 258, 259, 260, 261, 263}));
}

// The option texts in the languages of the PPD. libcups keeps only the translations of the
// reader's own language, so the PPD's lines are read as they are.
TEST(Ppd, OptionsAreTranslated) {
  std::ifstream in(QEL_PPD_PATH);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Accented letters are written as their UTF-8 bytes. The s after \xa1 is no hex digit, so the
  // escape ends before it.
  const char *lines[] = {
      "*de.Translation TonerSave/Tonersparmodus: \"\"",
      "*fr.Translation Duplex/Impression recto verso: \"\"",
      "*es.Translation Brightness/Brillo: \"\"",
      "*de.Duplex DuplexTumble/Kurze Kante (Querformat): \"\"",
      "*fr.PageSize EnvDL/Enveloppe DL: \"\"",
      "*es.Contrast 20/+20 (m\xc3\xa1s intenso): \"\"",
  };
  for (const char *line : lines) {
    // The line breaks on both sides make this a match of a whole line, so a longer text that
    // merely contains the expected one fails. An unreadable PPD leaves the text empty and fails
    // here too.
    EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  }
}

TEST(PpdFile, ReadsModelNameAndDefaults) {
  PpdFile ppd(QEL_PPD_PATH);
  EXPECT_EQ(ppd.ModelName(), "qelrender Mono Laser");
  OptionList defaults = ppd.Defaults();
  EXPECT_EQ(*FindOption(defaults, "TonerSave"), "False");
  EXPECT_EQ(*FindOption(defaults, "Resolution"), "600dpi");
  EXPECT_EQ(*FindOption(defaults, "PageContent"), "Graphics");
  // With no options given by the job, the PPD's defaults alone must yield one setting for each row
  // of the settings table.
  JobOptions job = ResolveJobOptions({}, defaults);
  EXPECT_EQ(job.settings.size(), SettingOptions().size());
}

TEST(PpdFile, ChecksGivenValuesAgainstTheChoices) {
  PpdFile ppd(QEL_PPD_PATH);
  // Values that are not literally listed but still pass: a custom page size, booleans in other
  // spellings such as "true" and "no", and options the PPD does not know, which are left alone.
  const OptionList good[] = {
      {{"PageSize", "A4"}, {"MediaType", "thick"}, {"InputSlot", "Manual"}},
      {{"PageSize", "Custom.100x150mm"}, {"Resolution", "1200x600dpi"}},
      {{"TonerSave", "true"}, {"ManualDuplex", "no"}},
      {{"job-uuid", "urn:uuid:1"}, {"Unknown", "anything"}},
  };
  for (const OptionList &options : good) EXPECT_NO_THROW(ppd.CheckChoices(options));
  // Each list holds one option that the PPD knows with a value it does not offer, so the first
  // name is enough to identify a failure.
  const OptionList bad[] = {
      {{"MediaType", "Cardboard"}},
      {{"PageSize", "A3"}},
      {{"Resolution", "300dpi"}},
      {{"TonerSave", "maybe"}},
      {{"InputSlot", "Tray6"}},
  };
  for (const OptionList &options : bad) {
    EXPECT_THROW(ppd.CheckChoices(options), qelbase::HostError) << options[0].first;
  }
}

TEST(PpdFile, UnreadableFileIsAnError) {
  EXPECT_THROW(PpdFile("/nonexistent/qelrender.ppd"), qelbase::HostError);
}

}  // namespace
}  // namespace qelcups
