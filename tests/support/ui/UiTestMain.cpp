#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The offscreen platform's screens: a large main screen, on which the window has its full minimum
// size, and beside it the small laptop screens the window must also fit (a test moves a window
// there). The platform reads them from a file named in its argument and adds them in the order of
// their names: the first is the primary screen.
constexpr char kScreens[] = R"({
  "screens": [
    {"name": "1-main", "x": 0, "y": 0, "width": 1920, "height": 1200,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "2-hd720", "x": 1920, "y": 0, "width": 1280, "height": 720,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "3-wxga", "x": 3200, "y": 0, "width": 1366, "height": 768,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "4-netbook", "x": 4566, "y": 0, "width": 1024, "height": 600,
     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

} // namespace

// Widget tests run with a full application object (offscreen).
int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testsupport::IsolatedUserFolders folders;
    QTemporaryDir screensDir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screensDir.isValid()) {
        const QString path = screensDir.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(kScreens) == qint64(sizeof(kScreens) - 1)) {
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
        }
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
