// The main of test programs that need a Qt application: offscreen unless a platform was chosen, and the
// application object initialised on this thread, as the program does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include <cstdlib>

#include "platform/vcl/Application.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr || *std::getenv("QT_QPA_PLATFORM") == '\0') {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    vcl::Application::Initialize();
    // Qt paints large areas on its global pool's threads. A pool thread still ending as the program exits
    // has given up its thread data but not yet freed it, which the leak check at exit can catch: the
    // threads end as soon as they are idle instead, long before the exit.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    return RUN_ALL_TESTS();
}
