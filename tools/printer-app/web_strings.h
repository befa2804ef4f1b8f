// The words of the web page beyond PAPPL's own: the printer's own options and their choices
// (their labels, the same as the PPD's), why a job ended, our job messages and the status
// line's formats (the job counts, the device that cannot be opened); in English and in the
// languages the PPD has, translated by the PPD's catalogues (tools/cups/po/LANG.po) and, for the
// words the PPD has not, the printer application's (tools/printer-app/po/LANG.po). Both are
// built into the program.
//
// No PAPPL here: web_page.cpp adds the resources to the system.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelprinter {

// The message of a held job cancelled as the server stops (server_stop.cpp).
inline constexpr std::string_view StoppedServerMessage =
    "cancelled: the server stopped, and it keeps no held jobs";
// The message of a document of no format the printer takes (document_filters.cpp).
inline constexpr std::string_view UnknownDocumentMessage =
    "the document is none of the formats the printer takes (PDF, PostScript with Ghostscript, "
    "PWG raster, Apple raster, JPEG, PNG)";

// A key of the web page's strings ("halftone-text", "halftone-text.fine",
// "job-state-reasons.document-format-error", a message as it is) and its English text.
struct WebString {
  std::string key;
  std::string text;
  // An IPP keyword, which PAPPL has words for in each of its languages: a language we do not
  // translate keeps PAPPL's.
  bool ippKeyword = false;
};
std::vector<WebString> WebStrings();

// A gettext catalogue: msgid to msgstr, untranslated entries and the header left out.
using Catalogue = std::map<std::string, std::string, std::less<>>;
// Reads a catalogue of ours (built in: no bound beyond its size); nullopt, with the line in
// `error`, on a line it does not understand.
std::optional<Catalogue> ParseCatalogue(std::string_view text, std::string *error = nullptr);

// The languages translated, with their catalogues (the PPD's, then the printer application's).
struct Translation {
  std::string_view language;
  std::string_view ppdCatalogue;
  std::string_view appCatalogue;
};
std::vector<Translation> Translations();

// The strings resource in PAPPL's format ("KEY" = "TEXT";), each text translated by the first
// catalogue that has it; none (English) when `catalogues` is empty. The English text of a string
// no catalogue has is named in `missing`.
std::string StringsResource(const std::vector<WebString> &strings,
                            const std::vector<const Catalogue *> &catalogues,
                            std::vector<std::string> *missing = nullptr);

}  // namespace qelprinter
