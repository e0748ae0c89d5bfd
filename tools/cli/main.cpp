// quorvane-cli: the engine's command-line front end.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tools/cli/Command.h"

namespace cli {
namespace {

// Keeps the usage pointer without copying the text, so it must outlive the table, as a string
// literal does.
struct Entry {
    const char* usage;
    CommandFn run;
};

// Built on first call, so registrations in other source files work whatever order their static
// objects are initialized in.
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}

int usage() {
    std::fprintf(stderr, "usage: quorvane-cli COMMAND [ARGS]\ncommands:\n");
    for (const auto& [name, entry] : commands()) std::fprintf(stderr, "  %s\n", entry.usage);
    return 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usageText, CommandFn run) {
    // emplace keeps the existing entry, so a second registration under the same name is ignored.
    commands().emplace(name, Entry{usageText, run});
}

}  // namespace cli

int main(int argc, char** argv) {
    if (argc < 2) return cli::usage();
    const std::string name = argv[1];
    if (name == "-h" || name == "--help" || name == "help") {
        cli::usage();
        return 0;
    }
    const auto it = cli::commands().find(name);
    if (it == cli::commands().end()) {
        std::fprintf(stderr, "quorvane-cli: unknown command '%s'\n", name.c_str());
        return cli::usage();
    }
    try {
        // Drops the program and command names: "texts a.mid" passes just "a.mid", and a bare
        // command passes an empty vector.
        return it->second.run(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvane-cli %s: %s\n", name.c_str(), error.what());
        return 1;
    }
}
