// Shared pieces of the application tests: the one QApplication of a test program, a Qt
// message handler that fails the running test on a warning of the by-name connection, an
// operator that answers every modal window, image files for folder scans, and the fixture of
// a shown window. The operator, the mouse events and MainWindowTestPeer (through which tests
// reach the window's private routines and state) live in windowdriver.h.
#ifndef SV_TESTS_APP_APPTEST_H
#define SV_TESTS_APP_APPTEST_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

#include "mainwindow.h"
#include "windowdriver.h"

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

// The object names of one page's vehicle size fields: page 1's, then page 2's (the
// six-camera page); both pairs set the sizes the window passes to the calibration.
struct SizeFields {
    const char* unit;
    const char* length;
    const char* width;
};
constexpr SizeFields kSizeFieldsOfPages[2] = {
    {"comboBox", "lineEdit_vehicleLength", "lineEdit_vehicleWidth"},
    {"comboBox_2", "lineEdit_vehicleLength_2", "lineEdit_vehicleWidth_2"},
};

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

// The operator of windowdriver.h, every window it did not expect failing the running test.
class ModalAnswerer : public windowdriver::ModalOperator {
public:
    explicit ModalAnswerer(QStringList folders = QStringList())
        : windowdriver::ModalOperator(std::move(folders), [](const QString& what) {
              ADD_FAILURE() << what.toStdString();
          }) {}
};

// A shown main window of the form's size, and a temporary folder.
class WindowTest : public ::testing::Test {
protected:
    // The application comes first: members of a test (timers, an operator) need it.
    WindowTest() { application(); }
    void SetUp() override {
        application();
        window_ = std::make_unique<MainWindow>();
        window_->resize(1301, 854);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(folder_.isValid());
    }
    void TearDown() override { window_.reset(); }

    template <typename T>
    T* find(const char* name) const {
        T* child = window_->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    int page() const { return find<QStackedWidget>("stackedWidget")->currentIndex(); }

    std::unique_ptr<MainWindow> window_;
    QTemporaryDir folder_;
};

using windowdriver::click;
using windowdriver::doubleClick;
using windowdriver::sendMouse;

}  // namespace apptest

#endif  // SV_TESTS_APP_APPTEST_H
