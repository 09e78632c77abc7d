// The scene container in an OpenGL 3.3 core context of its own (no widget): its size clamp,
// key table, model fit and export views.
#include <gtest/gtest.h>

#include <array>
#include <opencv2/core.hpp>

#include "fullview.h"
#include "scene_gl_fixture.h"
#include "viewcontroller.h"

namespace {

using camerafx::defaultCameras;
using norvale::sv_avm::FullView;
using scenegl::boxDocument;
using scenegl::countGrey;
using scenegl::GreyPictures;
using scenegl::kBlinn;
using scenegl::kSide;
using scenegl::SceneGl;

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

}  // namespace
