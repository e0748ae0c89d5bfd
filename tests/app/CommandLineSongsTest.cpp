// The names on the program's command line, as they reach the playlist.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/CommandLineSongs.h"

namespace {

struct ArgumentsCase {
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    std::vector<std::string> want;
    friend void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLine : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLine, GivesAbsolutePathsWithEveryByteKept) {
    std::vector<const char*> argv = {"quorvane"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    argv.push_back(nullptr);
    EXPECT_EQ(CommandLineSongs(static_cast<int>(argv.size()) - 1, argv.data(), "/home/user/music"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        ArgumentsCase{"NoArguments", {}, {}},
        ArgumentsCase{"RelativeJoinsTheCurrentFolder", {"song.mid"}, {"/home/user/music/song.mid"}},
        ArgumentsCase{"AbsoluteStays", {"/srv/a.mid"}, {"/srv/a.mid"}},
        ArgumentsCase{"DotPartsAreFolded", {"./x/../b.rmi"}, {"/home/user/music/b.rmi"}},
        // Latin-1 and Shift-JIS names, no UTF-8: decoding would turn them into other names.
        ArgumentsCase{"BytesThatAreNoUtf8", {"\xff\xfe song.mid", "/d/\x83\x5c.mid"},
                      {"/home/user/music/\xff\xfe song.mid", "/d/\x83\x5c.mid"}},
        // Missing files, folders and pipes go on to the open path, which says what is wrong with them.
        ArgumentsCase{"NothingIsCheckedOrDropped", {"missing.mid", "/tmp"}, {"/home/user/music/missing.mid", "/tmp"}},
        ArgumentsCase{"EmptyArgumentNamesNothing", {"", "a.mid"}, {"/home/user/music/a.mid"}},
        ArgumentsCase{"InTheirOrder", {"2.mid", "1.mid"}, {"/home/user/music/2.mid", "/home/user/music/1.mid"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
