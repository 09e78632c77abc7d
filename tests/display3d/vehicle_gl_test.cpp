// The vehicle renderer in an OpenGL 3.3 core context of its own (no widget): its materials
// and placement.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>

#include "vehicle.h"
#include "scene_gl_fixture.h"
#include "viewcontroller.h"

namespace {

using scenegl::boxDocument;
using scenegl::kBlinn;
using scenegl::kBluePhong;
using scenegl::kSide;
using scenegl::SceneGl;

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
