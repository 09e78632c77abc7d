// Shared pieces of the 3D view's OpenGL tests: the Qt application, the vehicle model the
// application layer would hand over (GetVehicleModelData, defined here for the test
// executables, which do not link the application), and frame grabs as OpenCV images.
//
// Include from exactly one source file of a test executable.
#ifndef SV_TESTS_DISPLAY3D_GL_FIXTURE_H
#define SV_TESTS_DISPLAY3D_GL_FIXTURE_H

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>

#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <string>

#include "collada_fixture.h"
#include "vehiclemodeldata.h"

namespace gltest {

// What GetVehicleModelData hands out.
enum class ModelMode {
    Box,      // the box vehicle of collada_fixture.h
    Missing,  // -1, as without a main window
    Garbage,  // bytes that are no model
};

inline ModelMode& modelMode() {
    static ModelMode mode = ModelMode::Box;
    return mode;
}

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "svdisplay3dwidget_gl_test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Runs the event loop until done() holds or ms milliseconds have passed.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// One frame of the widget (paintGL runs for it) as an 8-bit RGB image.
inline cv::Mat grab(QOpenGLWidget* widget) {
    const QImage frame = widget->grabFramebuffer().convertToFormat(QImage::Format_RGB888);
    const cv::Mat wrapped(frame.height(), frame.width(), CV_8UC3,
                          const_cast<uchar*>(frame.constBits()),
                          static_cast<size_t>(frame.bytesPerLine()));
    return wrapped.clone();
}

}  // namespace gltest

extern "C" int GetVehicleModelData(char** ppData, int* pLength) {
    if (ppData == nullptr || pLength == nullptr || *ppData != nullptr) return -1;
    std::string doc;
    switch (gltest::modelMode()) {
        case gltest::ModelMode::Missing:
            return -1;
        case gltest::ModelMode::Garbage:
            doc = "<COLLADA>this is no model</COL";
            break;
        case gltest::ModelMode::Box:
            doc = colladafx::vehicleDocument();
            break;
    }
    *ppData = new char[doc.size()];
    std::memcpy(*ppData, doc.data(), doc.size());
    *pLength = static_cast<int>(doc.size());
    return 0;
}

#endif  // SV_TESTS_DISPLAY3D_GL_FIXTURE_H
