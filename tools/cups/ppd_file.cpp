// The PPD functions of libcups are marked deprecated in favour of IPP queries, which a filter
// cannot make: its PPD is the one description of the queue it has.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "ppd_file.h"
#include "host_error.h"

#include <cups/ppd.h>

#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace qelcups {
namespace {

bool IsCustomSize(const std::string &value) {
  return strncasecmp(value.c_str(), "Custom.", 7) == 0;
}

}  // namespace

void PpdFile::Deleter::operator()(ppd_file_s *ppd) const { ppdClose(ppd); }

PpdFile::PpdFile(const std::string &path) : ppd_(ppdOpenFile(path.c_str())) {
  if (!ppd_) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    throw qelbase::HostError(qelbase::FailureKind::Input,
                             path + ": not a usable PPD file (" + ppdErrorString(status) +
                                 ", line " + std::to_string(line) + ")");
  }
}

PpdFile::~PpdFile() = default;

std::string PpdFile::ModelName() const {
  const char *name = ppd_.get()->modelname;
  return name != nullptr ? name : "";
}

OptionList PpdFile::Defaults() const {
  OptionList defaults;
  for (ppd_option_t *option = ppdFirstOption(ppd_.get()); option != nullptr;
       option = ppdNextOption(ppd_.get())) {
    if (option->defchoice[0] != '\0') defaults.emplace_back(option->keyword, option->defchoice);
  }
  return defaults;
}

void PpdFile::CheckChoices(const OptionList &given) const {
  ppd_file_t *ppd = ppd_.get();
  for (const auto &[name, value] : given) {
    ppd_option_t *option = ppdFindOption(ppd, name.c_str());
    if (option == nullptr) continue;
    bool isSize = strcasecmp(option->keyword, "PageSize") == 0 ||
                  strcasecmp(option->keyword, "PageRegion") == 0;
    if (isSize && ppd->variable_sizes && IsCustomSize(value)) continue;
    // A boolean option also arrives as true or false, from a bare option name.
    std::string choice(option->ui == PPD_UI_BOOLEAN ? BooleanChoice(value) : value);
    if (ppdFindChoice(option, choice.c_str()) != nullptr) continue;
    std::string choices;
    for (int i = 0; i < option->num_choices; ++i) {
      if (!choices.empty()) choices += ", ";
      choices += option->choices[i].choice;
    }
    ThrowBadValue(name, value, choices);
  }
}

}  // namespace qelcups
