#pragma once
// quorvane-cli commands: each lives in its own XxxCommand.cpp and registers itself by name.

#include <string>
#include <vector>

namespace cli {

// Runs a command with its arguments (after the command name); returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct CommandRegistration {
    CommandRegistration(const char* name, const char* usage, CommandFn run);
};

}  // namespace cli
