// quorvane-cli: the engine's command-line front end.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/Utf8Path.h"
#include "tools/cli/Command.h"

namespace cli {
namespace {

// Holds bare pointers, not copies, so the texts given at registration must live as long as the
// table; string literals do.
struct Entry {
    const char* synopsis;
    const char* summary;
    const char* help;
    CommandFn run;
};

// Built on the first call, so a CommandRegistration constructed during static initialization finds
// a ready table whatever order the translation units start in.
std::map<std::string, Entry>& commands() {
    static std::map<std::string, Entry> table;
    return table;
}

void PrintOverview(std::FILE* to) {
    std::fprintf(to,
                 "usage: quorvane-cli COMMAND [ARGS]\n"
                 "       quorvane-cli help COMMAND | COMMAND --help   what a command does and prints\n"
                 "       quorvane-cli --version\n"
                 "commands:\n");
    // The map iterates in name order, so the list comes out sorted regardless of registration
    // order.
    for (const auto& [name, entry] : commands()) std::fprintf(to, "  %s\n      %s\n", entry.synopsis, entry.summary);
}

// The overview on standard error, for a call that named no command or a wrong one.
int OverviewError() {
    PrintOverview(stderr);
    return 2;
}

int CommandHelp(const Entry& entry) {
    std::printf("usage: quorvane-cli %s\n%s\n", entry.synopsis, entry.summary);
    // An empty help text prints nothing extra. No newline is added here, so a help text must end
    // with its own.
    if (*entry.help != '\0') std::printf("\n%s", entry.help);
    return 0;
}

bool IsHelpOption(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* synopsis, const char* summary, const char* help,
                                         CommandFn run) {
    // emplace leaves an existing entry alone: if a name is registered twice, the first one stays.
    commands().emplace(name, Entry{synopsis, summary, help, run});
}

// Returns 2, the status for a wrong call, while Failure returns 1 for a command that ran and
// failed. An unregistered name just loses the usage line.
int UsageError(const std::string& name, const std::string& problem) {
    const auto it = commands().find(name);
    std::fprintf(stderr, "quorvane-cli %s: %s\n", name.c_str(), problem.c_str());
    if (it != commands().end()) std::fprintf(stderr, "usage: quorvane-cli %s\n", it->second.synopsis);
    std::fprintf(stderr, "(quorvane-cli help %s says more)\n", name.c_str());
    return 2;
}

int Failure(const std::string& name, const std::string& sentence) {
    // Buffered output goes out first, so the error follows it when both streams share a terminal
    // or file.
    std::fflush(stdout);
    std::fprintf(stderr, "quorvane-cli %s: %s\n", name.c_str(), sentence.c_str());
    return 1;
}

}  // namespace cli

int main(int argc, char** argv) {
    const std::vector<std::string> args = win32::ProgramArguments(argc, argv);
    if (args.empty()) return cli::OverviewError();
    const std::string& name = args[0];
    if (name == "--version") {
        if (args.size() > 1) return cli::OverviewError();
        std::printf("quorvane-cli %s\n", QUORVANE_VERSION);
        return 0;
    }
    if (cli::IsHelpOption(name) || name == "help") {
        if (args.size() == 1) {
            cli::PrintOverview(stdout);
            return 0;
        }
        const auto it = cli::commands().find(args[1]);
        // args[1] exists here because the lone help case has already returned.
        if (args.size() > 2 || it == cli::commands().end()) {
            std::fprintf(stderr, "quorvane-cli help: there is no command '%s'\n", args[1].c_str());
            return cli::OverviewError();
        }
        return cli::CommandHelp(it->second);
    }
    const auto it = cli::commands().find(name);
    if (it == cli::commands().end()) {
        std::fprintf(stderr, "quorvane-cli: there is no command '%s'\n", name.c_str());
        return cli::OverviewError();
    }
    const std::vector<std::string> commandArgs(args.begin() + 1, args.end());
    // A help option in any position wins: "NAME x --help" prints the help and returns 0 without
    // running the command, so no command ever receives "--help" or "-h" as an argument.
    for (const auto& arg : commandArgs) {
        if (cli::IsHelpOption(arg)) return cli::CommandHelp(it->second);
    }
    try {
        return it->second.run(commandArgs);
    } catch (const std::exception& error) {
        return cli::Failure(name, error.what());
    }
}
