// The web page's own words: every one translated into each language the PPD has, with the
// format's conversions of the English, each translation kept once (the PPD's catalogue, or the printer application's for the words the PPD
// has not), and the catalogues read and written as PAPPL reads them.
#include "web_strings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qelprinter {
namespace {

// The conversions of a format ("%d", "%s"), in their order: a translation must take the same.
std::string Conversions(std::string_view text) {
  std::string out;
  for (size_t at = text.find('%'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('%', at + 2)) {
    out += text.substr(at, 2);
  }
  return out;
}

Catalogue Parsed(std::string_view text) {
  std::string error;
  std::optional<Catalogue> catalogue = ParseCatalogue(text, &error);
  EXPECT_TRUE(catalogue) << error;
  return catalogue.value_or(Catalogue{});
}

TEST(WebStrings, EveryWordTranslatedOnceInEachLanguageOfThePpd) {
  const std::vector<WebString> words = WebStrings();
  std::vector<std::string> languages;
  for (const Translation &translation : Translations()) {
    languages.emplace_back(translation.language);
    const Catalogue ppd = Parsed(translation.ppdCatalogue);
    const Catalogue app = Parsed(translation.appCatalogue);
    std::vector<std::string> missing;
    StringsResource(words, {&app, &ppd}, &missing);
    EXPECT_TRUE(missing.empty()) << translation.language << " lacks \"" << missing.front() << "\"";
    for (const Catalogue *catalogue : {&app, &ppd}) {
      for (const auto &[english, text] : *catalogue) {
        EXPECT_EQ(Conversions(text), Conversions(english))
            << translation.language << ": \"" << text << "\" for \"" << english << "\"";
      }
    }
    for (const auto &[english, text] : app) {
      EXPECT_FALSE(ppd.contains(english))
          << translation.language << ": \"" << english << "\" is translated in both catalogues";
      const bool used = std::any_of(words.begin(), words.end(),
                                    [&](const WebString &w) { return w.text == english; });
      EXPECT_TRUE(used) << translation.language << ": \"" << english << "\" is no word of the page";
    }
  }
  EXPECT_EQ(languages, (std::vector<std::string>{"de", "es", "fr"}));
}

TEST(WebStrings, GermanResourceHoldsTheOptionsReasonsAndCounts) {
  const std::vector<Translation> translations = Translations();
  const auto german = std::find_if(translations.begin(), translations.end(),
                                   [](const Translation &t) { return t.language == "de"; });
  ASSERT_NE(german, translations.end());
  const Catalogue ppd = Parsed(german->ppdCatalogue);
  const Catalogue app = Parsed(german->appCatalogue);
  const std::string resource = StringsResource(WebStrings(), {&app, &ppd});
  for (const char *line : {
           "\"skip-blank-pages\" = \"Leere Seiten überspringen\";\n",
           "\"halftone-photo.fine\" = \"Feine Linien\";\n",
           "\"settings-file.none\" = \"Keine\";\n",
           "\"job-state-reasons.job-canceled-by-user\" = \"von seinem Benutzer abgebrochen\";\n",
           "\"%d active jobs\" = \"%d aktive Aufträge\";\n",
       }) {
    EXPECT_NE(resource.find(line), std::string::npos) << line;
  }
  // English: the words themselves.
  const std::string english = StringsResource(WebStrings(), {});
  EXPECT_NE(english.find("\"skip-blank-pages\" = \"Skip Blank Pages\";\n"), std::string::npos);
}

TEST(WebStrings, ResourceEscapesAndTakesTheFirstCatalogue) {
  const Catalogue first{{"a \"b\"", "x\\y"}};
  const Catalogue second{{"a \"b\"", "no"}, {"line", "one\ntwo"}};
  std::vector<std::string> missing;
  const std::string resource = StringsResource(
      {{"k\"1", "a \"b\""}, {"k2", "line"}, {"k3", "absent"}}, {&first, &second}, &missing);
  EXPECT_EQ(resource,
            "\"k\\\"1\" = \"x\\\\y\";\n\"k2\" = \"one\\ntwo\";\n\"k3\" = \"absent\";\n");
  EXPECT_EQ(missing, (std::vector<std::string>{"absent"}));
}

TEST(WebStrings, CatalogueParsing) {
  struct Case {
    const char *text;
    std::optional<Catalogue> expected;
  };
  const Case cases[] = {
      // The header and an untranslated entry are left out; comments and blank lines skipped.
      {"# comment\nmsgid \"\"\nmsgstr \"\"\n\"Language: de\\n\"\n\nmsgid \"On\"\nmsgstr \"Ein\"\n"
       "msgid \"Off\"\nmsgstr \"\"\n",
       Catalogue{{"On", "Ein"}}},
      // Continued strings, escapes, CRLF line ends, indentation.
      {"msgid \"\"\n\"Long \"\n\"text\"\nmsgstr \"La\\\"ng\\\\\"\r\n  \"\\tT\\n\"\n",
       Catalogue{{"Long text", "La\"ng\\\tT\n"}}},
      {"msgid \"a\"\nmsgstr \"b\"", Catalogue{{"a", "b"}}},  // no newline at the end
      {"msgstr \"b\"\n", std::nullopt},                      // no msgid before it
      {"msgid \"a\nmsgstr \"b\"\n", std::nullopt},            // unclosed quote
      {"msgid \"a\"b\"\nmsgstr \"c\"\n", std::nullopt},       // an unescaped quote inside
      {"msgid \"a\\q\"\nmsgstr \"c\"\n", std::nullopt},       // an unknown escape
      {"\"text\"\n", std::nullopt},                          // a string of no entry
      {"msgctxt \"x\"\nmsgid \"a\"\nmsgstr \"b\"\n", std::nullopt},  // not ours: refused
  };
  for (const Case &c : cases) {
    std::string error;
    const std::optional<Catalogue> parsed = ParseCatalogue(c.text, &error);
    EXPECT_EQ(parsed, c.expected) << c.text;
    if (!c.expected) {
      EXPECT_TRUE(error.starts_with("line ")) << c.text;
    }
  }
}

}  // namespace
}  // namespace qelprinter
