#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test program runs with an application object (offscreen), so that timers, queued steps
// and image drawing work as in the editor.
int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // An editor asks for an autosave after every change worth one: no test may write the user's own
    // autosave file, so the user data folder is a temporary one for the whole run.
    QTemporaryDir dataHome;
    if (dataHome.isValid())
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    // Every audio load writes a processed file into the temporary folder; a run's files go with it.
    QTemporaryDir tempHome;
    if (tempHome.isValid())
        qputenv("TMPDIR", tempHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
