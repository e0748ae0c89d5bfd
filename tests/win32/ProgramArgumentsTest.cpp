// The program's arguments as UTF-8. CTest runs this program with the arguments below (see
// CMakeLists.txt); each is given here in hexadecimal, as a plain string could not hold them on Windows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/Utf8Path.h"

namespace {

std::string FromHex(const char* hex) {
    std::string bytes;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    }
    return bytes;
}

int savedArgc = 0;
char** savedArgv = nullptr;

}  // namespace

// A name in Japanese, one with a space, and an empty one, each as one argument.
TEST(ProgramArguments, ComeAsUtf8EachWhole) {
    const std::vector<std::string> expected{FromHex("e5a49ce381aee6ad8c2e6d6964"),  // 夜の歌.mid
                                            FromHex("6120622e6d6964"),              // "a b.mid"
                                            std::string()};
    EXPECT_EQ(win32::ProgramArguments(savedArgc, savedArgv), expected);
}

int main(int argc, char** argv) {
    savedArgc = argc;
    savedArgv = argv;
    // GoogleTest's own options are none of those above; it leaves the others in argv.
    int gtestArgc = 1;
    ::testing::InitGoogleTest(&gtestArgc, argv);
    return RUN_ALL_TESTS();
}
