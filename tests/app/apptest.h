// Shared pieces of the application tests: the one QApplication of a test program, a Qt
// message handler that fails the running test on a warning of the by-name connection, an
// operator that answers every modal window, image files for folder scans, and
// MainWindowTestPeer, through which tests reach the window's private routines and state.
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
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <utility>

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

// Plays the operator at every modal window for as long as it lives: answers folder dialogs
// from a queue (an empty entry cancels; none left: the dialog is cancelled and the test
// fails) and closes message boxes through their first button, keeping their texts. So no
// slot under test can hang on a dialog, also one the test did not expect.
class ModalAnswerer {
public:
    explicit ModalAnswerer(QStringList folders = QStringList()) : m_folders(std::move(folders)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

    void answerFolder(const QString& dir) { m_folders << dir; }
    // Texts of the message boxes closed so far, in order; clears the record.
    QStringList takeMessages() {
        QStringList messages = m_messages;
        m_messages.clear();
        return messages;
    }
    int foldersAsked() const { return m_foldersAsked; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m_messages << box->text();
            if (!box->buttons().isEmpty()) {
                box->buttons().front()->click();
            } else {
                box->reject();
            }
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            ++m_foldersAsked;
            if (m_folders.isEmpty()) {
                ADD_FAILURE() << "a folder dialog came up that the test did not expect";
                dialog->reject();
                return;
            }
            const QString dir = m_folders.takeFirst();
            if (dir.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setDirectory(dir);
                static_cast<QDialog*>(dialog)->accept();
            }
        } else {
            ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
            modal->close();
        }
    }

    QTimer m_timer;
    QStringList m_folders;
    QStringList m_messages;
    int m_foldersAsked = 0;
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

// Sends a mouse event to a widget at a position of its own, through the application, so that
// an event the widget ignores travels on to its parents as a real one does.
inline void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos,
                      Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons buttons =
        type == QEvent::MouseMove || type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                                        : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
inline void click(QWidget* widget, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton) {
    sendMouse(widget, QEvent::MouseButtonPress, pos, button);
    sendMouse(widget, QEvent::MouseButtonRelease, pos, button);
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
    static void showErrorMessage(MainWindow& window, int code) { window.showErrorMessage(code); }
    static int labelToImagePoint(MainWindow& window, const QPoint& globalPos, QPoint* pixel) {
        return window.labelToImagePoint(globalPos, pixel);
    }
    static void updateVehicleOverlay(MainWindow& window, const SV_RECT_S& rect, int width,
                                     int height) {
        window.updateVehicleOverlay(rect, width, height);
    }
    static int makeImportDir(MainWindow& window, QString& folder) {
        return window.makeImportDir(folder);
    }
    static SV_Display3D_Widget* createDisplay3D(MainWindow& window) {
        return window.createDisplay3D();
    }
    static SV_Display3D_Widget* display3D(const MainWindow& window) { return window.m_display3D; }
    static QLabel* vehicleLabel(const MainWindow& window) { return window.m_vehicleLabel; }
    static QLabel* magnifierLabel(const MainWindow& window) { return window.m_magnifierLabel; }
    static bool exportAllowed(const MainWindow& window) { return window.m_exportAllowed; }
    static QMutex& rotateMutex(MainWindow& window) { return window.m_rotateMutex; }
    static int editCamera(const MainWindow& window) { return window.m_editCamera; }
    static int vehicleWidth(const MainWindow& window) { return window.m_vehicleWidth; }
    static int vehicleLength(const MainWindow& window) { return window.m_vehicleLength; }
};

#endif  // SV_TESTS_APP_APPTEST_H
