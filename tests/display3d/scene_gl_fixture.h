// The scene parts' OpenGL tests without a widget: a current 3.3 core context on an off-screen
// surface with a framebuffer to draw into, the cameras' pictures and box vehicles to draw.
//
// Include from exactly one source file of a test executable (it includes gl_fixture.h).
#ifndef SV_TESTS_DISPLAY3D_SCENE_GL_FIXTURE_H
#define SV_TESTS_DISPLAY3D_SCENE_GL_FIXTURE_H

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "collada_fixture.h"
#include "fullview.h"
#include "gl_fixture.h"

namespace scenegl {

const int kSide = 256;  // frame side, pixels

// A current 3.3 core context on an off-screen surface, and a framebuffer to draw into.
class SceneGl : public ::testing::Test {
public:
    void SetUp() override {
        gltest::app();
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        // Created after the application object: Qt's surfaces need it.
        surface.reset(new QOffscreenSurface);
        surface->setFormat(format);
        surface->create();
        context.reset(new QOpenGLContext);
        context->setFormat(format);
        ASSERT_TRUE(context->create());
        ASSERT_TRUE(context->makeCurrent(surface.get()));
        ASSERT_TRUE(gl.initializeOpenGLFunctions());
        fbo.reset(new QOpenGLFramebufferObject(kSide, kSide,
                                               QOpenGLFramebufferObject::CombinedDepthStencil));
        ASSERT_TRUE(fbo->bind());
    }
    void TearDown() override {
        fbo.reset();
        context->doneCurrent();
    }
    // Clears, draws and reads the frame back as RGB.
    cv::Mat frame(const std::function<void()>& draw) {
        gl.glViewport(0, 0, kSide, kSide);
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        const QImage image = fbo->toImage().convertToFormat(QImage::Format_RGB888);
        return cv::Mat(image.height(), image.width(), CV_8UC3, const_cast<uchar*>(image.constBits()),
                       static_cast<size_t>(image.bytesPerLine()))
            .clone();
    }

    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QOpenGLContext> context;
    QOpenGLFunctions_3_3_Core gl;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
};

// Four uniform grey pictures of the cameras' size.
struct GreyPictures {
    std::vector<cv::Mat> mats;
    norvale::sv_avm::PictureList list;
    explicit GreyPictures(int value = 180) {
        for (int i = 0; i < 4; i++) mats.emplace_back(1080, 1920, CV_8UC3, cv::Scalar::all(value));
        for (cv::Mat& m : mats) list.push_back(&m);
    }
};

inline std::string boxDocument(float w, float h, float l, const colladafx::Effect& effect) {
    return colladafx::collada({effect}, {colladafx::box("Box", w, h, l, effect.id)},
                              {colladafx::Node{"Body", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"Box"}, {}}});
}

const colladafx::Effect kBlinn{"paint", "BusPaint", "blinn", "1 1 1 1", "1 1 1 1", "1 1 1 1", "20"};
const colladafx::Effect kBluePhong{"blue", "Blue", "phong", "0 0 1 1", "0 0 0.9 1", "0 0 0 1", "12"};

inline int countGrey(const cv::Mat& rgb) {
    cv::Mat grey;
    cv::inRange(rgb, cv::Scalar(170, 170, 170), cv::Scalar(190, 190, 190), grey);
    return cv::countNonZero(grey);
}

}  // namespace scenegl

#endif  // SV_TESTS_DISPLAY3D_SCENE_GL_FIXTURE_H
