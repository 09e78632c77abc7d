// The surround surface renderer in an OpenGL 3.3 core context of its own (no widget): its
// textures and meshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>

#include "surroundcamera.h"
#include "scene_gl_fixture.h"
#include "viewcontroller.h"

namespace {

using camerafx::defaultCameras;
using norvale::sv_avm::Camera;
using norvale::sv_avm::PictureList;
using scenegl::countGrey;
using scenegl::GreyPictures;
using scenegl::kSide;
using scenegl::SceneGl;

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

}  // namespace
