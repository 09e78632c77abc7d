// View controller: overview distance, swing animation, export poses, zoom clamp, drag and
// the poses handed out for saving.
#include "viewcontroller.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const s32 kBus[2] = {100, 300};

// The per-view matrix built from a pose as the controller documents it.
QMatrix4x4 poseMatrix(f32 x, f32 y, f32 z, f32 turn, f32 tilt) {
    QMatrix4x4 m;
    m.translate(x, y, z);
    m.rotate(tilt * 57.29578f, 1.0f, 0.0f, 0.0f);
    m.rotate(turn * 57.29578f, 0.0f, 0.0f, 1.0f);
    return m;
}

void expectMatrixNear(const QMatrix4x4& a, const QMatrix4x4& b, float tol = 1e-5f) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(a(r, c), b(r, c), tol) << "element " << r << "," << c;
        }
    }
}

TEST(ViewControllerOverview, DistanceFollowsTheLongerVehicleSide) {
    struct Case {
        s32 size[2];
        f32 z;
    };
    const Case cases[] = {
        {{100, 300}, -3.7573807f},
        {{900, 900}, -3.7573807f},
        {{1800, 400}, static_cast<f32>(-(1.0 + 0.5) * 0.7777778 / 0.414)},
    };
    for (const Case& c : cases) {
        ViewController vc(c.size);
        const QMatrix4x4& m = vc.getOverviewMatrix();
        EXPECT_NEAR(m(2, 3), c.z, 1e-5) << c.size[0] << " x " << c.size[1];
        // Turned by -90 degrees about z: x goes to -y.
        EXPECT_NEAR(m(1, 0), -1.0f, 1e-6);
        // Mode 0 hands out the overview camera whatever the view.
        expectMatrixNear(vc.viewMatrix(0, 3), m);
    }
    EXPECT_NEAR(-(1.0 + 0.5) * 0.7777778 / 0.414, -2.818, 1e-3);

    ViewController vc(kBus);
    const s32 wide[2] = {1800, 400};
    EXPECT_EQ(vc.setVehicleSize(wide), 0);
    EXPECT_NEAR(vc.getOverviewMatrix()(2, 3), -2.818f, 1e-3);
    EXPECT_EQ(vc.setVehicleSize(nullptr), -1);
    EXPECT_NEAR(vc.getOverviewMatrix()(2, 3), -2.818f, 1e-3);
}

TEST(ViewControllerProjection, AspectPerMode) {
    ViewController vc(kBus);
    const ProjectionParams p0 = vc.projection(0);
    const ProjectionParams p1 = vc.projection(1);
    EXPECT_FLOAT_EQ(p0.fovy, 58.31f);
    EXPECT_FLOAT_EQ(p0.aspect, 0.7777778f);
    EXPECT_FLOAT_EQ(p1.aspect, 1.0f);
    EXPECT_FLOAT_EQ(p1.zNear, 0.1f);
    EXPECT_FLOAT_EQ(p1.zFar, 10.0f);
}

TEST(ViewControllerSwing, FirstFrameStepsViewZeroFromTheFreeSlot) {
    ViewController vc(kBus);
    EXPECT_EQ(vc.getCurrentSlot(), 4);
    EXPECT_EQ(vc.getAnimating(), -1);
    vc.viewMatrix(1, 0);  // same view as the start value, but animating starts set
    EXPECT_EQ(vc.getCurrentSlot(), 0);
    EXPECT_NEAR(vc.getSwingOffset(), 0.05f, 1e-6);
}

TEST(ViewControllerSwing, LeftSwingRunsTenFramesAndHolds) {
    ViewController vc(kBus);
    vc.viewMatrix(1, 2);  // front: no swing
    EXPECT_EQ(vc.getAnimating(), 0);
    EXPECT_EQ(vc.getSwingOffset(), 0.0f);
    for (int frame = 1; frame <= 10; frame++) {
        vc.viewMatrix(1, 0);
        EXPECT_NEAR(vc.getSwingOffset(), 0.05f * frame, 1e-5) << "frame " << frame;
        EXPECT_NE(vc.getAnimating(), 0);
    }
    const QMatrix4x4 last = vc.viewMatrix(1, 0);
    EXPECT_EQ(vc.getAnimating(), 0);
    EXPECT_NEAR(vc.getSwingOffset(), 0.50f, 1e-5);
    // The drawn z turn ends at -1.07.
    expectMatrixNear(last, poseMatrix(0.0f, 0.1f, -3.0f, -1.07f, -0.75f));
    // Re-selecting the same view does not re-arm the animation.
    vc.viewMatrix(1, 0);
    EXPECT_NEAR(vc.getSwingOffset(), 0.50f, 1e-5);
}

TEST(ViewControllerSwing, RightSwingEndsAtMinusHalfARadian) {
    ViewController vc(kBus);
    vc.viewMatrix(1, 2);
    int frames = 0;
    QMatrix4x4 m;
    do {
        m = vc.viewMatrix(1, 1);
        frames++;
    } while (vc.getAnimating() != 0 && frames < 100);
    EXPECT_EQ(frames, 11);  // ten steps of -0.05 and the frame that ends the swing
    EXPECT_NEAR(vc.getSwingOffset(), -0.50f, 1e-5);
    EXPECT_EQ(vc.getCurrentSlot(), 1);
    expectMatrixNear(m, poseMatrix(0.0f, 0.1f, -3.0f, -2.07f, -0.75f));
}

TEST(ViewControllerSwing, ExportViewsTakeTheSwingEndsAtOnce) {
    struct Case {
        s32 view;
        s32 slot;
        f32 swing;
    };
    const Case cases[] = {{6, 0, 0.53f}, {7, 1, -0.52f}, {8, 2, 0.0f}, {9, 3, 0.0f}};
    for (const Case& c : cases) {
        ViewController vc(kBus);
        vc.viewMatrix(1, c.view);
        EXPECT_EQ(vc.getCurrentSlot(), c.slot) << "view " << c.view;
        EXPECT_NEAR(vc.getSwingOffset(), c.swing, 1e-5) << "view " << c.view;
        EXPECT_EQ(vc.getAnimating(), 0) << "view " << c.view;
    }
}

TEST(ViewControllerSwing, NoChangeViewKeepsEverything) {
    ViewController vc(kBus);
    vc.viewMatrix(1, 3);
    vc.viewMatrix(1, 5);
    EXPECT_EQ(vc.getCurrentSlot(), 3);
    EXPECT_NE(vc.getAnimating(), 0);  // stays armed; each frame steps to no effect
    EXPECT_EQ(vc.getSwingOffset(), 0.0f);
}

TEST(ViewControllerSwing, ASecondControllerStartsItsOwnSwingFromTheBeginning) {
    ViewController first(kBus);
    first.viewMatrix(1, 2);
    for (int i = 0; i < 4; i++) first.viewMatrix(1, 0);  // a swing left half done
    ViewController second(kBus);
    second.viewMatrix(1, 2);
    int frames = 0;
    do {
        second.viewMatrix(1, 0);
        frames++;
    } while (second.getAnimating() != 0 && frames < 100);
    EXPECT_EQ(frames, 11);
    EXPECT_NEAR(second.getSwingOffset(), 0.50f, 1e-5);
}

TEST(ViewControllerInput, DragTurnsAndTiltsTheCurrentSlot) {
    ViewController vc(kBus);
    vc.viewMatrix(1, 2);
    vc.rotate(100.0f, 0.0f);
    EXPECT_NEAR(vc.getYawOffset(2), -0.3f, 1e-6);
    EXPECT_EQ(vc.getPitchOffset(2), 0.0f);
    vc.rotate(0.0f, -50.0f);
    EXPECT_NEAR(vc.getPitchOffset(2), -0.15f, 1e-6);
    for (s32 slot : {0, 1, 3, 4}) {
        EXPECT_EQ(vc.getYawOffset(slot), 0.0f);
    }
    expectMatrixNear(vc.viewMatrix(1, 2), poseMatrix(0.0f, 0.1f, -3.0f, -1.87f, -1.0f));
}

TEST(ViewControllerInput, ZoomMovesThePresetAndTheClampActsWhenDrawing) {
    ViewController vc(kBus);
    vc.viewMatrix(1, 2);
    const ViewPosition p = vc.zoom(6.0f);  // one wheel notch: 120 / 20
    EXPECT_NEAR(p.z, -3.018f, 1e-6);
    EXPECT_NEAR(vc.getPresetPosition(2).z, -3.018f, 1e-6);

    // Wind far out: the preset runs past -11.5, the drawing stops there.
    vc.zoom(3500.0f);  // z = -13.518
    EXPECT_LT(vc.getPresetPosition(2).z, -11.5f);
    EXPECT_NEAR(vc.viewMatrix(1, 2)(2, 3), -11.5f, 1e-6);
    vc.zoom(-500.0f);  // back to -12.018: still beyond the clamp
    EXPECT_NEAR(vc.viewMatrix(1, 2)(2, 3), -11.5f, 1e-6);
    vc.zoom(-1000.0f);  // -9.018
    EXPECT_NEAR(vc.viewMatrix(1, 2)(2, 3), -9.018f, 1e-4);
    // Near limit.
    vc.zoom(-5000.0f);
    EXPECT_NEAR(vc.viewMatrix(1, 2)(2, 3), -2.5f, 1e-6);
}

TEST(ViewControllerViews, SavedPosesAreTheDrawnPoses) {
    ViewController vc(kBus);
    EXPECT_EQ(vc.getVirtualViews(nullptr), -1);
    SV_VIRTUAL_VIEW_PARAMS_S defaults[4];
    SV_Display3D_GetDefaultVirtualViews(defaults);
    SV_VIRTUAL_VIEW_PARAMS_S views[4];
    ASSERT_EQ(vc.getVirtualViews(views), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(views[i].f32PositionX, defaults[i].f32PositionX);
        EXPECT_FLOAT_EQ(views[i].f32PositionY, defaults[i].f32PositionY);
        EXPECT_FLOAT_EQ(views[i].f32PositionZ, defaults[i].f32PositionZ);
        EXPECT_FLOAT_EQ(views[i].f32RotateAngleX, defaults[i].f32RotateAngleX);
        EXPECT_FLOAT_EQ(views[i].f32RotateAngleY, defaults[i].f32RotateAngleY);
    }

    // Turn and tilt the back view by drag: the saved angles are the drawn ones (radians).
    vc.viewMatrix(1, 3);
    vc.rotate(-40.0f, 30.0f);  // yaw +0.12, pitch +0.09
    const QMatrix4x4 drawn = vc.viewMatrix(1, 3);
    ASSERT_EQ(vc.getVirtualViews(views), 0);
    EXPECT_NEAR(views[3].f32RotateAngleX, -1.57f + 0.12f, 1e-6);
    EXPECT_NEAR(views[3].f32RotateAngleY, -0.75f + 0.09f, 1e-6);
    expectMatrixNear(drawn, poseMatrix(views[3].f32PositionX, views[3].f32PositionY,
                                       views[3].f32PositionZ, views[3].f32RotateAngleX,
                                       views[3].f32RotateAngleY));
    // The presets themselves are unchanged.
    EXPECT_FLOAT_EQ(vc.getPresetAngles(3).turn, -1.57f);
}

}  // namespace
