// quorvane-cli texts FILE...: the title and copyright bytes the player will show for each file.

#include <cstdio>
#include <string>
#include <vector>

#include "songtext/TextsLine.h"
#include "tools/cli/Command.h"

namespace {

// One bad file does not stop the rest: the status becomes 1 and the loop goes on. No arguments
// gives 2.
int runTexts(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: quorvane-cli texts FILE...\n");
        return 2;
    }
    int status = 0;
    for (const auto& path : args) {
        const TextsLine line = MakeTextsLine(path);
        std::fwrite(line.text.data(), 1, line.text.size(), stdout);
        std::fputc('\n', stdout);
        if (!line.error.empty()) {
            // Pushes out the buffered line first, so the error follows it when both streams share
            // a terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "quorvane-cli texts: %s\n", line.error.c_str());
            status = 1;
        }
    }
    return status;
}

// Constructed during static initialization, which puts the command in the table before main looks
// it up.
cli::CommandRegistration reg{"texts",
                             "texts FILE...   title and copyright bytes as the player reads them (hex): "
                             "PATH, title, texts title, texts copyright",
                             &runTexts};

}  // namespace
