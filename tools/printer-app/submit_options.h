// The check of `qelprinter submit`'s options against what the printer says it takes, before the
// job is sent: as qelprint treats its settings, an option the printer does not know is a warning
// with the names close to it (the job prints without it), and a value the option does not take
// is refused with the values it does.
#pragma once

#include <cups/cups.h>

#include <string>
#include <vector>

namespace qelprinter {

// What is wrong with the options, given the printer's attributes (job-creation-attributes-supported
// and each option's NAME-supported): warnings, and the refusal, if any (empty: none).
struct OptionsVerdict {
  std::vector<std::string> warnings;
  std::string refusal;
};
OptionsVerdict CheckOptions(int count, cups_option_t *options, ipp_t *supported);

// Installed with papplMainloopSetOptionsCallback: prints the verdict on standard error; false
// when the job is refused.
bool CheckSubmitOptions(int count, cups_option_t *options, ipp_t *supported, void *data);

}  // namespace qelprinter
