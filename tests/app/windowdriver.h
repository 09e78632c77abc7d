// Driving the main window as an operator does, without a test framework: an operator that
// answers every modal window, mouse events sent through the application, and
// MainWindowTestPeer, through which the window tests and tools/make_readme_pictures reach the
// window's private routines and state. apptest.h builds the tests' fixtures on it.
#ifndef SV_TESTS_APP_WINDOWDRIVER_H
#define SV_TESTS_APP_WINDOWDRIVER_H

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

#include "mainwindow.h"

namespace windowdriver {

// Plays the operator at every modal window for as long as it lives: answers folder dialogs
// from a queue (an empty entry cancels; none left: the dialog is cancelled and `unexpected`
// is told) and closes message boxes through their first button, keeping their texts; any
// other modal window is closed and `unexpected` told. So no slot can hang on a dialog, also
// one the driver did not expect.
class ModalOperator {
public:
    using Unexpected = std::function<void(const QString& what)>;

    ModalOperator(QStringList folders, Unexpected unexpected)
        : m_folders(std::move(folders)), m_unexpected(std::move(unexpected)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(10);
    }
    ModalOperator(const ModalOperator&) = delete;
    ModalOperator& operator=(const ModalOperator&) = delete;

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
                m_unexpected("a folder dialog came up that was not expected");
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
            m_unexpected(QString("unexpected modal window ") + modal->metaObject()->className());
            modal->close();
        }
    }

    QTimer m_timer;
    QStringList m_folders;
    QStringList m_messages;
    Unexpected m_unexpected;
    int m_foldersAsked = 0;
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
// A double click as Qt delivers one: press, release, double click, release.
inline void doubleClick(QWidget* widget, const QPoint& pos) {
    sendMouse(widget, QEvent::MouseButtonPress, pos);
    sendMouse(widget, QEvent::MouseButtonRelease, pos);
    sendMouse(widget, QEvent::MouseButtonDblClick, pos);
    sendMouse(widget, QEvent::MouseButtonRelease, pos);
}

}  // namespace windowdriver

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

#endif  // SV_TESTS_APP_WINDOWDRIVER_H
