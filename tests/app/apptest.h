// Shared pieces of the application tests: the one QApplication of a test program, a Qt
// message handler that fails the running test on a warning of the by-name connection, the
// answer to the folder dialog, image files for folder scans, and MainWindowTestPeer, through
// which tests reach the window's private drawing routines and file lists.
#ifndef SV_TESTS_APP_APPTEST_H
#define SV_TESTS_APP_APPTEST_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "mainwindow.h"

namespace apptest {

inline QtMessageHandler& previousMessageHandler() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

// Fails the running test when Qt reports that a slot named on_<object>_<signal> found no
// object or no signal of that name: the form and the window's slots have drifted apart.
inline void failOnByNameWarnings(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
    if (message.contains("QMetaObject::connectSlotsByName")) {
        ADD_FAILURE() << "Qt: " << message.toStdString();
    }
    if (previousMessageHandler() != nullptr) previousMessageHandler()(type, context, message);
}

// Window tests run on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, also
// when an X display is around (the test script runs everything under Xvfb).
inline void useOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The test program's application object, made once and kept until the process ends.
inline QApplication* application() {
    static QApplication* app = [] {
        useOffscreenPlatform();
        previousMessageHandler() = qInstallMessageHandler(failOnByNameWarnings);
        static int argc = 1;
        static char name[] = "app_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

// Answers the next folder dialog once it is up: chooses dir, or cancels for an empty dir.
inline void answerFolderDialog(const QString& dir, int attemptsLeft = 500) {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
        if (attemptsLeft > 0) {
            QTimer::singleShot(10, [dir, attemptsLeft] { answerFolderDialog(dir, attemptsLeft - 1); });
        } else {
            ADD_FAILURE() << "no folder dialog came up";
        }
        return;
    }
    if (dir.isEmpty()) {
        dialog->reject();
    } else {
        dialog->setDirectory(dir);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, through the public base
    }
}
inline void answerNextFolderDialog(const QString& dir) {
    QTimer::singleShot(0, [dir] { answerFolderDialog(dir); });
}

// Writes a small single-colour JPEG image.
inline void writeJpeg(const QString& path, const QColor& color, int width = 64,
                      int height = 48) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(color);
    ASSERT_TRUE(image.save(path, "JPG", 95)) << path.toStdString();
}

// Colour at the centre of the picture a label shows; invalid when it shows none.
inline QColor shownColor(const QLabel* label) {
    const QImage image = label->pixmap(Qt::ReturnByValue).toImage();
    if (image.isNull()) return QColor();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace apptest

// Declared a friend by MainWindow.
class MainWindowTestPeer {
public:
    static void showImageOnLabel(MainWindow& window, QLabel* label,
                                 const SV_CALI_IMAGE_S* image) {
        window.showImageOnLabel(label, image);
    }
    static void showMessage(MainWindow& window, const QString& text) {
        window.showMessage(text);
    }
    static QStringList fileList(const MainWindow& window, int list) {
        return window.m_fileLists[list];
    }
};

#endif  // SV_TESTS_APP_APPTEST_H
