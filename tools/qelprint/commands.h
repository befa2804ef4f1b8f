// The commands of qelprint. Each returns the exit status of a success (0) and throws HostError
// for the rest, which main reports.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "help_text.h"

namespace qelprint {

// Exit statuses, as `qelprint --help` and the documentation list them.
enum ExitStatus : int {
  ExitOk = 0,
  ExitInternal = 1,  // an unexpected failure inside qelprint
  ExitUsage = 2,     // a bad command line
  ExitInput = 3,     // a document or configuration file missing, unreadable or corrupt
  ExitOutput = 4,    // the job stream, a picture or the summary could not be written
  ExitModule = 5,    // the render module could not be loaded or refused a step
  ExitStream = 6,    // inspect: the job stream is truncated, corrupt or foreign
};

int PrintCommand(int argc, char **argv);
int InspectCommand(int argc, char **argv);
int SettingsCommand(int argc, char **argv);

struct Command {
  std::string_view name;
  int (*run)(int argc, char **argv);
};
inline constexpr Command CommandTable[] = {
    {"print", &PrintCommand},
    {"inspect", &InspectCommand},
    {"settings", &SettingsCommand},
};
inline std::span<const Command> Commands() { return CommandTable; }

// The help source, parsed once.
const qelhelp::HelpText &Help();

// The usage error for an option a command does not have, naming the close ones.
[[noreturn]] void UnknownOption(const std::string &option, std::string_view command);

}  // namespace qelprint
