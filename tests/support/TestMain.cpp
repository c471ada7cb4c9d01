#include "support/TestSupport.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test program runs with an application object (offscreen), so that timers, queued steps
// and image drawing work as in the editor.
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::IsolatedUserFolders folders;
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
