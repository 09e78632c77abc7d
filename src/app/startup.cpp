#include "startup.h"

#include <QApplication>
#include <QIcon>

#include <glog/logging.h>
#include <sys/stat.h>

#include "mainwindow.h"

namespace {

const char* const kMainWindowTitle = "Tarnwick_v2.3";

// pszProgramName (argv[0]) must stay valid for the life of the process.
void initLogging(const char* pszProgramName) {
    mkdir("log", 0755);  // the result is not examined: the folder usually exists already

    FLAGS_log_dir = "log/";
    google::InitGoogleLogging(pszProgramName);
    google::SetLogDestination(google::GLOG_INFO, "log/INFO_");
    google::SetLogDestination(google::GLOG_WARNING, "log/WARNING_");
    google::SetLogDestination(google::GLOG_ERROR, "log/ERROR_");
    google::SetStderrLogging(google::GLOG_INFO);
    google::SetLogFilenameExtension("log_");
    FLAGS_logtostderr = false;  // files and standard error
    FLAGS_logbufsecs = 0;       // every message is flushed at once
    FLAGS_max_log_size = 1;     // MB
    FLAGS_stop_logging_if_full_disk = true;
}

}  // namespace

int SV_RunApplication(int argc, char* argv[]) {
    // Qt 5 honours this only when it is set before the application object exists; the 3D
    // view needs desktop OpenGL (a 3.3 core context), not OpenGL ES.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QApplication app(argc, argv);
    // The window icon: what a Windows build takes from the executable's icon resource.
    QApplication::setWindowIcon(QIcon(":/icon/tarnwick.ico"));

    initLogging(argv[0]);

    MainWindow window;
    window.setWindowTitle(kMainWindowTitle);
    window.show();
    return app.exec();
}
