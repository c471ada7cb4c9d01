#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Widget tests run with a full application object (offscreen), with the user's data and temporary
// folders replaced by temporary ones, as in every other test program.
int main(int argc, char **argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    QTemporaryDir tempHome;
    if (tempHome.isValid())
        qputenv("TMPDIR", tempHome.path().toUtf8());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
