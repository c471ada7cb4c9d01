#include <QGuiApplication>
#include <gtest/gtest.h>

// Every test program runs with an application object (offscreen), so that timers, queued steps
// and image drawing work as in the editor.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
