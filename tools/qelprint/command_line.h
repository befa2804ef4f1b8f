// qelprint's command line: options in long form ("--name value" or "--name=value") and short
// form ("-O value"), operands after them or among them, "--" ending the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Paper by name from the module's paper table (any letter case, blanks ignored), or WxL with
// the unit mm or in ("210x297mm", "8.5x11in"). Throws HostError (Usage) listing the names.
qelhost::PaperSize ParsePaper(std::string_view text);
// Media source by name (TRAY1 to TRAY5, AUTO, MANUALFEED) or as a number.
int16_t ParseSource(std::string_view text);
// Media type by the driver's name, any letter case; the name as the module knows it.
std::string ParseMediaType(std::string_view text);
int ParseCount(std::string_view text, const char *what, int low, int high);

}  // namespace qelprint
