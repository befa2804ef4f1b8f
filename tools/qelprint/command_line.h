// qelprint's command line: options in long form ("--name value" or "--name=value") and short
// form ("-O value"), operands after them or among them, "--" ending the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <span>
#include <utility>

#include "job_printer.h"
#include "page_source.h"

namespace qelprint {

class Arguments {
 public:
  Arguments(int argc, char **argv, int first);

  // The next option, or nullopt when only operands remain.
  std::optional<std::string> NextOption();
  // The value of the option just returned; throws HostError (Usage) when there is none.
  std::string Value();
  std::vector<std::string> &operands() { return operands_; }

 private:
  std::vector<std::string> words_;
  size_t next_ = 0;
  std::optional<std::string> inlineValue_;
  std::string option_;
  std::vector<std::string> operands_;
  bool optionsEnded_ = false;
};

// Paper by name from the module's paper table or the host's catalogue (any letter case, blanks
// ignored), or WxL with the unit mm or in ("100x150mm", "4x6in") within what the printer
// feeds. Throws HostError (Usage) listing the names, or saying the limits.
qelbase::PaperSize ParsePaper(std::string_view text);
std::string PaperNames();
// "600", "1200", "600x600", "1200x600": dots per inch across and down.
std::pair<int32_t, int32_t> ParseResolution(std::string_view text);
// "2-5,7", "3-": ranges of pages from 1.
std::vector<qelhost::PageRange> ParsePageRanges(std::string_view text);
// The known words a letter or two away from word.
std::vector<std::string> CloseWords(std::string_view word, std::span<const std::string> known);
// Media source by name (TRAY1 to TRAY5, AUTO, MANUALFEED) or as a number.
int16_t ParseSource(std::string_view text);
// Media type by the driver's name, any letter case; the name as the module knows it.
std::string ParseMediaType(std::string_view text);
int ParseCount(std::string_view text, const char *what, int low, int high);

}  // namespace qelprint
