// The main of the player's test programs: a Qt core application on this thread, as the program has, so
// the watcher thread's messages reach the player when a test processes the main thread's messages.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/vcl/Application.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    vcl::Application::Initialize();
    return RUN_ALL_TESTS();
}
