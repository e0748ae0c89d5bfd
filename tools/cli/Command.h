#pragma once
// quorvane-cli commands: each lives in its own XxxCommand.cpp and registers itself by name.

#include <string>
#include <vector>

namespace cli {

// Runs a command with its arguments (after the command name); returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct CommandRegistration {
    // synopsis: the command and its arguments as the usage line shows them ("info FILE"); summary: what
    // it does, in one line; help: what `quorvane-cli help NAME` adds below them (options, the meaning of
    // each output column), lines indented by two spaces, or empty.
    CommandRegistration(const char* name, const char* synopsis, const char* summary, const char* help, CommandFn run);
};

// A bad argument: "quorvane-cli NAME: problem" and the command's usage line on standard error. Returns 2.
[[nodiscard]] int UsageError(const std::string& name, const std::string& problem);

// A failure: "quorvane-cli NAME: sentence" on standard error. Returns 1.
[[nodiscard]] int Failure(const std::string& name, const std::string& sentence);

}  // namespace cli
