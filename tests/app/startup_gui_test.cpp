// Start-up of the tool: the application runs as the program runs it, in a temporary working
// directory that already holds a "log" folder; while its event loop runs, the test looks at
// the window, writes log messages and ends the loop. glog can be set up once per process,
// so this program holds this one run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <glog/logging.h>
#include <unistd.h>

#include <string>

#include "apptest.h"
#include "mainwindow.h"
#include "startup.h"

namespace {

struct Seen {
    bool armed = false;
    bool desktopGlBeforeApplication = false;
    bool windowFound = false;
    QString title;
    bool visible = false;
    int page = -1;
    bool windowIcon = false;
};
Seen g_seen;

const char* const kInfoMarker = "start-up test: an INFO line";
const char* const kWarningMarker = "start-up test: a WARNING line";

void lookAtTheRunningProgram() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(widget);
        if (window == nullptr) continue;
        g_seen.windowFound = true;
        g_seen.title = window->windowTitle();
        g_seen.visible = window->isVisible();
        g_seen.page = window->findChild<QStackedWidget*>("stackedWidget")->currentIndex();
    }
    g_seen.windowIcon = !QApplication::windowIcon().isNull();
    LOG(INFO) << kInfoMarker;
    LOG(WARNING) << kWarningMarker;
    QApplication::quit();
}

// Runs while the application object is being built.
void onApplicationCreated() {
    if (!g_seen.armed) return;
    g_seen.desktopGlBeforeApplication = QCoreApplication::testAttribute(Qt::AA_UseDesktopOpenGL);
    QTimer::singleShot(0, lookAtTheRunningProgram);
}
Q_COREAPP_STARTUP_FUNCTION(onApplicationCreated)

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(StartUp, RunsTheWindowAndLogsIntoTheLogFolder) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ASSERT_TRUE(QDir(work.path()).mkdir("log"));
    {
        QFile kept(work.filePath("log/kept.txt"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(work.path().toLocal8Bit().constData()), 0);

    // Extra arguments have no effect of the program's own.
    static char program[] = "tarnwick";
    static char extra1[] = "--no-such-option";
    static char extra2[] = "extra";
    static char* argv[] = {program, extra1, extra2, nullptr};
    int argc = 3;

    apptest::useOffscreenPlatform();
    g_seen.armed = true;
    testing::internal::CaptureStderr();
    const int result = SV_RunApplication(argc, argv);
    const std::string standardError = testing::internal::GetCapturedStderr();
    g_seen.armed = false;

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(g_seen.desktopGlBeforeApplication);
    ASSERT_TRUE(g_seen.windowFound);
    EXPECT_EQ(g_seen.title, "Tarnwick_v2.3");
    EXPECT_TRUE(g_seen.visible);
    EXPECT_EQ(g_seen.page, 0);
    EXPECT_TRUE(g_seen.windowIcon);
    EXPECT_EQ(g_pMainWindow, nullptr);  // the window was destroyed when the loop returned

    // Every message also went to standard error, at once.
    EXPECT_NE(standardError.find(kInfoMarker), std::string::npos);
    EXPECT_NE(standardError.find(kWarningMarker), std::string::npos);

    // The existing folder was used as it was; one file per severity, named by prefix and
    // extension (glog adds its time-and-process part); INFO holds WARNING lines too.
    const QDir logDir(work.filePath("log"));
    EXPECT_TRUE(logDir.exists("kept.txt"));
    const QStringList info = logDir.entryList({"INFO_*log_*"}, QDir::Files);
    const QStringList warning = logDir.entryList({"WARNING_*log_*"}, QDir::Files);
    ASSERT_EQ(info.size(), 1) << logDir.entryList().join(" ").toStdString();
    ASSERT_EQ(warning.size(), 1) << logDir.entryList().join(" ").toStdString();
    EXPECT_TRUE(logDir.entryList({"ERROR_*"}, QDir::Files).isEmpty());
    const QString infoText = readAll(logDir.filePath(info.front()));
    const QString warningText = readAll(logDir.filePath(warning.front()));
    EXPECT_TRUE(infoText.contains(kInfoMarker));
    EXPECT_TRUE(infoText.contains(kWarningMarker));
    EXPECT_FALSE(warningText.contains(kInfoMarker));
    EXPECT_TRUE(warningText.contains(kWarningMarker));
    // Each line names its source file and line.
    EXPECT_TRUE(infoText.contains("startup_gui_test.cpp:"));

    ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
