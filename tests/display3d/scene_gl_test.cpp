// The scene parts in an OpenGL 3.3 core context of their own (no widget): the scene
// container's size clamp, key table, model fit and export views; the surface renderer's
// textures and meshes; the vehicle renderer's materials and placement.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <opencv2/core.hpp>

#include "camera_fixture.h"
#include "fullview.h"
#include "gl_fixture.h"
#include "surroundcamera.h"
#include "vehicle.h"
#include "viewcontroller.h"

namespace {

using camerafx::defaultCameras;
using norvale::sv_avm::Camera;
using norvale::sv_avm::FullView;
using norvale::sv_avm::PictureList;

const int kSide = 256;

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
    PictureList list;
    explicit GreyPictures(int value = 180) {
        for (int i = 0; i < 4; i++) mats.emplace_back(1080, 1920, CV_8UC3, cv::Scalar::all(value));
        for (cv::Mat& m : mats) list.push_back(&m);
    }
};

std::string boxDocument(float w, float h, float l, const colladafx::Effect& effect) {
    return colladafx::collada({effect}, {colladafx::box("Box", w, h, l, effect.id)},
                              {colladafx::Node{"Body", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"Box"}, {}}});
}

const colladafx::Effect kBlinn{"paint", "BusPaint", "blinn", "1 1 1 1", "1 1 1 1", "1 1 1 1", "20"};
const colladafx::Effect kBluePhong{"blue", "Blue", "phong", "0 0 1 1", "0 0 0.9 1", "0 0 0 1", "12"};

int countGrey(const cv::Mat& rgb) {
    cv::Mat grey;
    cv::inRange(rgb, cv::Scalar(170, 170, 170), cv::Scalar(190, 190, 190), grey);
    return cv::countNonZero(grey);
}

// ---- scene container ---------------------------------------------------------------------

TEST_F(SceneGl, ContainerClampsTheVehicleSize) {
    const s32 size[2] = {10, 2000};
    ViewController vc(size);
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    FullView view(&vc, 1, kSide, kSide, size, &cams, nullptr, nullptr, 0);
    EXPECT_EQ(view.getVehicleSize()[0], 20);
    EXPECT_EQ(view.getVehicleSize()[1], 1000);
    // Sizes of 0 and below reach the mesh generator clamped (it would divide by zero).
    GreyPictures pictures;
    const s32 broken[2] = {0, -5};
    view.update(&pictures.list, broken, &cams);
    EXPECT_EQ(view.getVehicleSize()[0], 20);
    EXPECT_EQ(view.getVehicleSize()[1], 20);
    EXPECT_GT(view.getCamera()->getBowlCounts().at(0), 0);

    s32 loose[2] = {5, 5000};
    EXPECT_EQ(clampVehicleSize(loose), 0);
    EXPECT_EQ(loose[0], 20);
    EXPECT_EQ(loose[1], 1000);
    EXPECT_EQ(clampVehicleSize(nullptr), -1);
}

TEST_F(SceneGl, ContainerKeyTable) {
    const s32 size[2] = {100, 300};
    ViewController vc(size);
    FullView view(&vc, 1, kSide, kSide, size, nullptr, nullptr, nullptr, 0);
    view.setKeyState(1023, 1);
    EXPECT_EQ(vc.keyStates[1023], 1);
    EXPECT_EQ(view.keyState(1023), 0);  // read only for codes 1..1022
    view.setKeyState(65, 0x101);       // the low byte is stored
    EXPECT_EQ(view.keyState(65), 1);
    view.setKeyState(0, 1);
    EXPECT_EQ(view.keyState(Qt::Key_Control), 1);
    EXPECT_EQ(view.keyState(0), 0);
    EXPECT_EQ(view.keyState(-3), 0);
}

TEST_F(SceneGl, ContainerFitsTheModelToTheVehicle) {
    const s32 size[2] = {100, 300};
    ViewController vc(size);
    // A model 4 wide (x) and 10 long (z).
    const std::string doc = boxDocument(4.0f, 2.0f, 10.0f, kBlinn);
    FullView view(&vc, 1, kSide, kSide, size, nullptr, nullptr, doc.data(),
                  static_cast<s32>(doc.size()));
    ASSERT_TRUE(view.getVehicle()->hasModel());
    const std::array<f32, 3> s = view.modelScale();
    EXPECT_NEAR(s[0], 0.2f, 1e-6);
    EXPECT_NEAR(s[1], 200.0f / 300.0f / 4.0f, 1e-6);
    EXPECT_NEAR(s[2], s[1], 1e-7);

    // Without a model nothing is fitted and the scene still draws.
    FullView bare(&vc, 1, kSide, kSide, size, nullptr, nullptr, nullptr, 0);
    EXPECT_FALSE(bare.getVehicle()->hasModel());
    const std::array<f32, 3> none = bare.modelScale();
    EXPECT_EQ(none[0], 0.0f);
    const cv::Mat f = frame([&]() { bare.render(2); });
    EXPECT_EQ(cv::countNonZero(f.reshape(1)), 0);
    // A flat model (no extent along z) is not fitted either.
    const std::string flat = colladafx::collada(
        {kBlinn}, {[] {
            colladafx::Geometry g;
            g.id = "Q";
            g.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
            g.primitive = "polylist";
            g.vcount = {4};
            g.indices = {0, 1, 2, 3};
            g.count = 1;
            g.material = "paint";
            return g;
        }()},
        {colladafx::Node{"N", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", {"Q"}, {}}});
    FullView flatView(&vc, 1, kSide, kSide, size, nullptr, nullptr, flat.data(),
                      static_cast<s32>(flat.size()));
    EXPECT_EQ(flatView.modelScale()[0], 0.0f);
}

TEST_F(SceneGl, ExportViewsDrawOnlyTheVehicle) {
    const s32 size[2] = {100, 300};
    ViewController vc(size);
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    GreyPictures pictures;
    const std::string doc = colladafx::vehicleDocument();
    FullView view(&vc, 1, kSide, kSide, size, &cams, &pictures.list, doc.data(),
                  static_cast<s32>(doc.size()));
    const cv::Mat front = frame([&]() { view.render(2); });
    EXPECT_GT(countGrey(front), kSide * kSide / 10);  // the surface
    const cv::Mat exported = frame([&]() { view.render(6); });
    EXPECT_EQ(countGrey(exported), 0);
    cv::Mat lit;
    cv::inRange(exported, cv::Scalar(150, 0, 0), cv::Scalar(255, 255, 110), lit);
    EXPECT_GT(cv::countNonZero(lit), 500);  // the vehicle
}

// ---- surface renderer --------------------------------------------------------------------

TEST_F(SceneGl, SurfaceTexturesAndMeshes) {
    const s32 size[2] = {100, 300};
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    // Without pictures: meshes but no textures.
    Camera surface(1, nullptr, size, &cams);
    surface.initialize();
    EXPECT_TRUE(surface.isProgramLinked());
    EXPECT_TRUE(surface.getTextures().empty());
    ASSERT_EQ(surface.getVertexArrays().size(), 4u);
    surface.resize(10, 10);  // no effect
    ASSERT_EQ(surface.getVertexArrays().size(), 4u);

    // Pictures: four textures; a second update replaces them (the old ones are gone).
    GreyPictures pictures;
    surface.update(1, &pictures.list, size, &cams);
    const std::vector<GLuint> first = surface.getTextures();
    ASSERT_EQ(first.size(), 4u);
    surface.update(1, &pictures.list, size, &cams);
    const std::vector<GLuint> second = surface.getTextures();
    ASSERT_EQ(second.size(), 4u);
    int alive = 0;
    for (GLuint t : first) {
        bool reused = std::find(second.begin(), second.end(), t) != second.end();
        if (!reused && gl.glIsTexture(t)) alive++;
    }
    EXPECT_EQ(alive, 0) << "textures of the previous pictures were not deleted";
    // A null picture list keeps the textures.
    surface.update(1, nullptr, size, &cams);
    EXPECT_EQ(surface.getTextures(), second);

    // Two pictures: two textures, and drawing stops there instead of reading past them. The
    // frame (seen from the left preset) is the one of a surface made of the two side cameras
    // alone: the front and back meshes draw nothing over the sides.
    ViewController vc(size);
    vc.viewMatrix(1, 6);
    const QMatrix4x4 leftView = vc.viewMatrix(1, 6);
    const auto drawn = [&](Camera* c) {
        return frame([&]() {
            c->setProjection(58.31f, 1.0f, 0.1f, 10.0f);
            c->setViewMatrix(leftView);
            c->render();
        });
    };
    PictureList two(pictures.list.begin(), pictures.list.begin() + 2);
    surface.update(1, &two, size, &cams);
    EXPECT_EQ(surface.getTextures().size(), 2u);
    const cv::Mat partial = drawn(&surface);
    const std::vector<SV_CAMERA_PARAM_S> sideCams(cams.begin(), cams.begin() + 2);
    Camera sides(1, &two, size, &sideCams);
    sides.initialize();
    ASSERT_EQ(sides.getVertexArrays().size(), 2u);
    EXPECT_GT(countGrey(partial), kSide * kSide / 20);
    EXPECT_EQ(cv::norm(partial, drawn(&sides), cv::NORM_INF), 0.0);

    // Mode 0 builds the flat meshes, mode 2 none and draws nothing.
    Camera flat(0, &pictures.list, size, &cams);
    flat.initialize();
    EXPECT_EQ(flat.getVertexArrays().size(), 4u);
    EXPECT_NE(flat.getFlatCounts(), flat.getBowlCounts());
    Camera none(2, &pictures.list, size, &cams);
    none.initialize();
    EXPECT_TRUE(none.getVertexArrays().empty());
    const cv::Mat nothing = frame([&]() {
        none.setProjection(58.31f, 1.0f, 0.1f, 10.0f);
        none.render();
    });
    EXPECT_EQ(cv::countNonZero(nothing.reshape(1)), 0);
}

TEST_F(SceneGl, SurfaceUploadsRowsWithoutPadding) {
    // 101 pixels of 3 bytes: rows are not a multiple of four bytes long.
    std::vector<cv::Mat> mats;
    cv::RNG rng(7);
    for (int i = 0; i < 4; i++) {
        cv::Mat m(37, 101, CV_8UC3);
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        mats.push_back(m);
    }
    PictureList list;
    for (cv::Mat& m : mats) list.push_back(&m);
    const s32 size[2] = {100, 300};
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    Camera surface(1, &list, size, &cams);
    surface.initialize();
    ASSERT_EQ(surface.getTextures().size(), 4u);
    for (int i = 0; i < 4; i++) {
        cv::Mat back(37, 101, CV_8UC3);
        gl.glBindTexture(GL_TEXTURE_2D, surface.getTextures()[i]);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back.data);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(cv::norm(back, mats[i], cv::NORM_INF), 0.0) << "picture " << i;
    }
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- vehicle renderer --------------------------------------------------------------------

// The vehicle alone, seen from the front preset.
cv::Mat drawVehicle(SceneGl* t, Vehicle* v) {
    const s32 size[2] = {100, 300};
    ViewController vc(size);
    vc.viewMatrix(1, 2);
    const QMatrix4x4 view = vc.viewMatrix(1, 2);
    return t->frame([&]() {
        v->setProjection(58.31f, 1.0f, 0.1f, 10.0f);
        v->setViewMatrix(view);
        v->render();
    });
}

TEST_F(SceneGl, VehicleMaterials) {
    struct Case {
        colladafx::Effect effect;
        int dominant;  // channel that must lead
    };
    const Case cases[] = {{kBlinn, 0}, {kBluePhong, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect.id);
        const std::string doc = boxDocument(2.5f, 3.2f, 12.0f, c.effect);
        Vehicle v(kSide, kSide, doc.data(), static_cast<s32>(doc.size()));
        v.initialize();
        ASSERT_TRUE(v.hasModel());
        ASSERT_TRUE(v.isProgramLinked());
        v.setModelScale(1.0f / 6.0f, 1.0f / 3.75f, 1.0f / 3.75f);
        const cv::Mat f = drawVehicle(this, &v);
        const cv::Vec3b centre = f.at<cv::Vec3b>(kSide / 2, kSide / 2);
        for (int ch = 0; ch < 3; ch++) {
            if (ch != c.dominant) {
                EXPECT_GT(centre[c.dominant], centre[ch] + 40) << int(centre[ch]);
            }
        }
    }
    // "DefaultMaterial" meshes use the renderer's orange: Kd (0.9, 0.6, 0.2), Ka (1, 0, 0).
    const std::string doc = boxDocument(2.5f, 3.2f, 12.0f, kBlinn);
    Vehicle v(kSide, kSide, doc.data(), static_cast<s32>(doc.size()));
    EXPECT_EQ(v.getDefaultMaterial().diffuse, QVector3D(0.9f, 0.6f, 0.2f));
    EXPECT_EQ(v.getDefaultMaterial().ambient, QVector3D(1.0f, 0.0f, 0.0f));
}

TEST_F(SceneGl, VehiclePlacement) {
    const std::string doc = boxDocument(2.5f, 3.2f, 12.0f, kBlinn);
    Vehicle v(kSide, kSide, doc.data(), static_cast<s32>(doc.size()));
    v.initialize();
    ASSERT_TRUE(v.hasModel());
    const QMatrix4x4 original = v.getRootNode()->transformation;
    QMatrix4x4 expected;
    expected.scale(2.0f, 6.0f, 7.0f);
    expected.rotate(90.0f, 1.0f, 0.0f, 0.0f);
    expected.rotate(270.0f, 0.0f, 1.0f, 0.0f);
    expected = expected * original;
    v.setModelScale(2.0f, 3.0f, 4.0f);
    v.setModelScale(5.0f, 6.0f, 7.0f);  // x keeps the first call's scale
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(v.getRootNode()->transformation(r, c), expected(r, c), 1e-5);
        }
    }
    // Zero and non-finite scales change nothing.
    v.setModelScale(0.0f, 1.0f, 1.0f);
    v.setModelScale(1.0f, NAN, 1.0f);
    v.setModelScale(1.0f, 1.0f, INFINITY);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(v.getRootNode()->transformation(r, c), expected(r, c), 1e-5);
        }
    }

    // The placement takes the model's length (z) to display x with its front (+z) at -x, its
    // height (y) to display z and its width (x) to display y.
    Vehicle fitted(kSide, kSide, doc.data(), static_cast<s32>(doc.size()));
    fitted.initialize();
    fitted.setModelScale(1.0f, 1.0f, 1.0f);
    const QMatrix4x4& m = fitted.getRootNode()->transformation;
    const QVector3D front = m.map(QVector3D(0, 0, 6));
    const QVector3D top = m.map(QVector3D(0, 3.2f, 0));
    const QVector3D side = m.map(QVector3D(1.25f, 0, 0));
    EXPECT_NEAR(front.x(), -6.0f, 1e-4);
    EXPECT_NEAR(top.z(), 3.2f, 1e-4);
    EXPECT_NEAR(std::fabs(side.y()), 1.25f, 1e-4);
}

TEST_F(SceneGl, VehicleWithoutAModelDrawsNothing) {
    const std::string garbage = "<COLLADA>broken";
    for (const std::string& doc : {std::string(), garbage}) {
        Vehicle v(kSide, kSide, doc.empty() ? nullptr : doc.data(), static_cast<s32>(doc.size()));
        v.initialize();
        EXPECT_FALSE(v.hasModel());
        EXPECT_EQ(v.getModelSize(), nullptr);
        v.setModelScale(1.0f, 1.0f, 1.0f);
        const cv::Mat f = drawVehicle(this, &v);
        EXPECT_EQ(cv::countNonZero(f.reshape(1)), 0);
    }
}

}  // namespace
