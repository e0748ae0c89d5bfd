// The main of test programs that need a Qt application: offscreen unless a platform was chosen, and the
// application object initialised on this thread, as the program does.

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "platform/vcl/Application.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    vcl::Application::Initialize();
    return RUN_ALL_TESTS();
}
