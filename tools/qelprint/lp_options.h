// lp's option names on qelprint's -o, so that `qelprint print -o media=A4 -o sides=...` does
// what lp would: those with a meaning here set qelprint's own options, through the same checks;
// lp's other names are dropped with a warning naming the option that does it here. Also the
// host's own -o default-paper=NAME.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job_printer.h"

namespace qelprint {

// Applies key=value when key is one of lp's names or the host's own (returns true); a warning
// for the person is appended to warnings. Throws HostError (Usage) for a value the option does
// not take. Returns false for every other key: a setting of the module.
bool ApplyHostOption(std::string_view key, std::string_view value,
                     qelhost::PrintSettings &settings, std::vector<std::string> &warnings);

}  // namespace qelprint
