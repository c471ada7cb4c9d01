#include "model/VideoEditorViewModel.h"
#include "panels/AddPagesButton.h"
#include "panels/ImageListView.h"
#include "panels/ImageSidebarView.h"
#include "panels/ImageThumbnailView.h"
#include "panels/MergeButton.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Sidebar : ::testing::Test {
    QTemporaryDir dir;
    VideoEditorViewModel vm;
    std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
    std::unique_ptr<ImageSidebarView> view;

    void SetUp() override {
        vm.setDialogs(dialogs);
        vm.setAutoSaveDelay(std::chrono::hours(1));
        view = std::make_unique<ImageSidebarView>(vm);
        view->resize(300, 900);
        view->show();
    }

    QString png(const QString &name, QSize size, QColor color) {
        const QString path = dir.filePath(name);
        testsupport::writePng(path, size, color);
        return path;
    }
    void addPages(int count) {
        const QColor colors[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow, Qt::magenta};
        for (int i = 0; i < count; ++i)
            vm.addImage(png(QStringLiteral("page-%1.png").arg(i + 1),
                            i % 2 ? QSize(300, 200) : QSize(200, 280), colors[i % 5]));
        testsupport::drainEvents();
    }
};

TEST_F(Sidebar, Grab) {
    addPages(3);
    testsupport::drainEvents();
    view->grab().save("/tmp/sidebar.png");
}

} // namespace
