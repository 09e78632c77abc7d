// Surround surface mesh generator: geometry and row plan of the bus vehicle, ring limits,
// meshes on the built-in camera records (placement, winding, texture coordinates, weights),
// the lens coefficient, and the sizes and parameters that must give empty meshes.
#include "surroundsurface.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <set>

#include "camera_fixture.h"

namespace {

using camerafx::defaultCameras;

const s32 kBus[2] = {100, 300};
const SurfaceParams kParams = SurroundSurface::defaultParams();

// Restores the lens coefficient a test changes.
struct DistortGuard {
    f64 saved = g_f64DistortCoef;
    ~DistortGuard() { g_f64DistortCoef = saved; }
};

struct Meshes {
    std::vector<SurroundSurface::Mesh> bowl, flat;
    std::vector<s32> bowlCounts, flatCounts;
};

Meshes generate(const std::vector<SV_CAMERA_PARAM_S>& cams, const s32 size[2],
                const SurfaceParams& p = kParams) {
    Meshes m;
    SurroundSurface::generate(cams, size, p, &m.bowl, &m.bowlCounts, &m.flat, &m.flatCounts);
    return m;
}

// The display-frame position of a vertex turned back into its camera's turned frame.
void displayToLocal(s32 cam, const SurfaceVertex& v, f64* x, f64* y) {
    switch (cam) {
        case 0: *x = -v.x; *y = -v.y; break;
        case 1: *x = v.x; *y = v.y; break;
        case 2: *x = v.y; *y = -v.x; break;
        default: *x = -v.y; *y = v.x; break;
    }
}

TEST(SurroundSurfaceGeometry, BusVehicle) {
    SurfaceGeometry side, front;
    ASSERT_TRUE(SurroundSurface::geometry(0, kBus, kParams, &side));
    ASSERT_TRUE(SurroundSurface::geometry(2, kBus, kParams, &front));
    EXPECT_NEAR(side.ax, 1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(side.ay, 1.0f);
    EXPECT_NEAR(side.k, 1.0541f, 1e-4);
    EXPECT_NEAR(side.r0, 1.792f, 1e-3);
    EXPECT_NEAR(side.rEnd, 3.592f, 1e-3);
    EXPECT_NEAR(side.lim, 1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(front.lim, 1.0f);
    // Side cameras: rows 6..53; front and back: jA 5, jB 23.
    EXPECT_EQ(side.firstRow, 6);
    EXPECT_EQ(side.lastRow, 53);
    EXPECT_EQ(front.firstRow, 5);
    EXPECT_EQ(front.cornerRows, 23);
    EXPECT_EQ(front.lastRow, 54);
    EXPECT_NEAR(front.alpha, 0.7f, 1e-6);

    const s32 square[2] = {200, 200};
    SurfaceGeometry sq;
    ASSERT_TRUE(SurroundSurface::geometry(3, square, kParams, &sq));
    EXPECT_FLOAT_EQ(sq.ax, 1.0f);
    EXPECT_FLOAT_EQ(sq.ay, 1.0f);
    EXPECT_NEAR(sq.k, std::sqrt(2.0f), 1e-6);
}

TEST(SurroundSurfaceGrid, SideCamerasUsePlainRowsOverTheVehicleSide) {
    for (s32 cam : {0, 1}) {
        const std::vector<SurfaceRow> rows = SurroundSurface::buildGrid(cam, kBus, kParams);
        ASSERT_EQ(rows.size(), 48u) << "camera " << cam;  // rows 6..53
        EXPECT_EQ(rows.front().j, 6);
        EXPECT_EQ(rows.back().j, 53);
        for (const SurfaceRow& r : rows) {
            EXPECT_EQ(r.side, -1);
            int rings = 0;
            for (const SurfaceElement& e : r.elements) {
                EXPECT_EQ(e.w1, 1.0f);
                EXPECT_EQ(e.w2, 1.0f);
                if (e.p1[2] > 0.0f) rings++;
                // Every grid point lies beyond the vehicle side the camera looks across.
                EXPECT_GE(e.p1[1], 1.0f / 3.0f - 1e-5f);
            }
            EXPECT_EQ(rings, 60) << "row " << r.j;
        }
    }
}

TEST(SurroundSurfaceGrid, FrontAndBackRowsCornersAndMiddle) {
    for (s32 cam : {2, 3}) {
        SCOPED_TRACE(cam);
        const std::vector<SurfaceRow> rows = SurroundSurface::buildGrid(cam, kBus, kParams);
        std::set<s32> middle;
        bool fades = false;
        int mostCornerRings = 0;
        for (const SurfaceRow& r : rows) {
            int rings = 0;
            for (const SurfaceElement& e : r.elements) {
                if (e.p1[2] > 0.0f) rings++;
                EXPECT_GE(e.w1, 0.0f);
                EXPECT_LE(e.w1, 1.0f);
                EXPECT_GE(e.w2, 0.0f);
                EXPECT_LE(e.w2, 1.0f);
                if (e.w1 < 0.05f) fades = true;
            }
            if (r.j >= 23 && r.j <= 37) {
                EXPECT_EQ(r.side, -1) << "row " << r.j;
                EXPECT_EQ(rings, 60) << "row " << r.j;
                middle.insert(r.j);
            } else if (r.j >= 5 && r.j <= 22) {
                EXPECT_EQ(r.side, 0) << "row " << r.j;
                mostCornerRings = std::max(mostCornerRings, rings);
            } else {
                EXPECT_GE(r.j, 38);
                EXPECT_LE(r.j, 54);
                EXPECT_EQ(r.side, 1) << "row " << r.j;
                mostCornerRings = std::max(mostCornerRings, rings);
            }
        }
        EXPECT_EQ(middle.size(), 15u);  // 23..37, all with elements
        // The bowl's span is just short of 60 steps: corner rows stop one ring early.
        EXPECT_EQ(mostCornerRings, 59);
        EXPECT_TRUE(fades) << "the corner rows must fade towards the side pictures";
        // Row 5's ray meets the front edge beyond the bowl: not kept.
        EXPECT_GT(rows.front().j, 5);
    }
}

TEST(SurroundSurfaceMeshes, BuiltInCamerasPlacementWindingAndCoordinates) {
    DistortGuard guard;
    g_f64DistortCoef = 0.0;
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    const Meshes m = generate(cams, kBus);
    ASSERT_EQ(m.bowl.size(), 4u);
    ASSERT_EQ(m.flat.size(), 4u);
    const f32 ax = 1.0f / 3.0f, ay = 1.0f;
    SurfaceGeometry g;
    ASSERT_TRUE(SurroundSurface::geometry(0, kBus, kParams, &g));
    const f32 r0 = g.r0;
    for (s32 cam = 0; cam < 4; cam++) {
        SCOPED_TRACE(cam);
        for (const bool flat : {false, true}) {
            const SurroundSurface::Mesh& mesh = flat ? m.flat[cam] : m.bowl[cam];
            const s32 count = flat ? m.flatCounts[cam] : m.bowlCounts[cam];
            EXPECT_EQ(count, static_cast<s32>(mesh.size()));
            EXPECT_EQ(count % 6, 0);
            EXPECT_GT(count, 600) << (flat ? "flat" : "bowl");
            bool raised = false;
            for (size_t i = 0; i < mesh.size(); i++) {
                const SurfaceVertex& v = mesh[i];
                EXPECT_GE(v.u, 0.0f);
                EXPECT_LT(v.u, 1.0f);
                EXPECT_GE(v.v, 0.0f);
                EXPECT_LT(v.v, 1.0f);
                if (flat) {
                    EXPECT_EQ(v.z, 0.0f);
                }
                if (v.z > 0.0f) raised = true;
                // Each camera's surface lies on its own side of the vehicle (front along -x,
                // right side along +y in the display frame) and outside the footprint.
                const f32 eps = 1e-4f;
                switch (cam) {
                    case 0: EXPECT_LT(v.y, 0.0f); break;
                    case 1: EXPECT_GT(v.y, 0.0f); break;
                    case 2: EXPECT_LT(v.x, 0.0f); break;
                    default: EXPECT_GT(v.x, 0.0f); break;
                }
                EXPECT_TRUE(std::fabs(v.y) >= ax - eps || std::fabs(v.x) >= ay - eps)
                    << v.x << ", " << v.y;
                if (cam < 2) {
                    EXPECT_EQ(v.w, 1.0f);
                }
            }
            if (!flat) {
                EXPECT_TRUE(raised);
            }
            // Counter-clockwise seen from +z, except where a row passes from the ground part
            // to the bowl: its last ground pair straddles r0 while the first bowl pair sits
            // on it, so that one quad folds back (and is culled). At most one per row.
            size_t clockwise = 0;
            for (size_t t = 0; t + 2 < mesh.size(); t += 3) {
                const SurfaceVertex &a = mesh[t], &b = mesh[t + 1], &c = mesh[t + 2];
                const f32 cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
                if (cross <= 0.0f) {
                    clockwise++;
                    // Its outer corner is the first bowl point, at r0 exactly.
                    f32 seam = 1e9f;
                    for (const SurfaceVertex* p : {&a, &b, &c}) {
                        seam = std::min(seam, std::fabs(std::hypot(p->x, p->y) - r0));
                    }
                    EXPECT_LT(seam, 1e-4f) << "folded triangle away from the seam";
                }
            }
            EXPECT_LE(clockwise, 2u * 60u);
            EXPECT_GT(mesh.size() / 3, 50 * clockwise);
        }
    }
}

TEST(SurroundSurfaceMeshes, TextureCoordinatesFollowTheLensCoefficient) {
    DistortGuard guard;
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    for (const f64 coef : {0.0, -0.02}) {
        SCOPED_TRACE(coef);
        g_f64DistortCoef = coef;
        const Meshes m = generate(cams, kBus);
        for (s32 cam = 0; cam < 4; cam++) {
            const SV_CAMERA_PARAM_S& c = cams[cam];
            ASSERT_FALSE(m.bowl[cam].empty());
            // Re-project a sample of vertices through the camera and compare.
            for (size_t i = 0; i < m.bowl[cam].size(); i += 97) {
                const SurfaceVertex& v = m.bowl[cam][i];
                f64 x, y;
                displayToLocal(cam, v, &x, &y);
                std::vector<cv::Point3d> obj{{x, y, v.z}};
                std::vector<cv::Point2d> pix;
                cv::fisheye::projectPoints(obj, pix, cv::Vec3d(c.f64Rotate),
                                           cv::Vec3d(c.f64Translate), cv::Matx33d(c.f64K),
                                           cv::Vec4d(coef, 0, 0, 0));
                EXPECT_NEAR(v.u * c.s32ImageSize[0], pix[0].x, 0.05) << "camera " << cam;
                EXPECT_NEAR(v.v * c.s32ImageSize[1], pix[0].y, 0.05) << "camera " << cam;
            }
        }
    }
}

TEST(SurroundSurfaceMeshes, CameraThatSeesNothingGetsAnEmptyMesh) {
    std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    cams[1].f64K[2] = -50000.0;  // principal point far off the picture
    const Meshes m = generate(cams, kBus);
    ASSERT_EQ(m.bowlCounts.size(), 4u);
    EXPECT_EQ(m.bowlCounts[1], 0);
    EXPECT_EQ(m.flatCounts[1], 0);
    EXPECT_TRUE(m.bowl[1].empty());
    EXPECT_GT(m.bowlCounts[0], 0);
}

TEST(SurroundSurfaceMeshes, SizesAndParametersThatGiveNoSurface) {
    const std::vector<SV_CAMERA_PARAM_S> cams = defaultCameras();
    {
        const Meshes m = generate({}, kBus);
        EXPECT_TRUE(m.bowl.empty());
        EXPECT_TRUE(m.bowlCounts.empty());
    }
    struct Case {
        const char* what;
        s32 size[2];
        SurfaceParams params;
    };
    const Case cases[] = {
        {"zero width", {0, 300}, kParams},
        {"negative length", {100, -5}, kParams},
        {"no rays", {100, 300}, {1.7f, 0, 60, 0.03f, 0.7f}},
        {"no radial step", {100, 300}, {1.7f, 60, 60, 0.0f, 0.7f}},
        {"negative rings", {100, 300}, {1.7f, 60, -1, 0.03f, 0.7f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Meshes m = generate(cams, c.size, c.params);
        ASSERT_EQ(m.bowlCounts.size(), 4u);
        for (s32 cam = 0; cam < 4; cam++) {
            EXPECT_EQ(m.bowlCounts[cam], 0);
            EXPECT_EQ(m.flatCounts[cam], 0);
        }
    }
}

// Vehicles so narrow or so short that a fan starts at ray 0, which runs along the vehicle
// edge: row 0 has no width and goes, row 1 keeps its bowl rings (its ground part would need a
// point where ray 0 meets the edge), and everything stays finite.
TEST(SurroundSurfaceGrid, RowsNextToTheRayAlongTheVehicleEdge) {
    DistortGuard guard;
    g_f64DistortCoef = 0.0;
    struct Case {
        s32 size[2];
        s32 cam;
        s32 side;    // of row 1
        bool shown;  // the built-in camera sees row 1
    };
    const Case cases[] = {
        {{10, 1000}, 0, -1, true},
        {{20, 1000}, 0, -1, true},
        {{1000, 150}, 2, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size[0] << " x " << c.size[1] << ", camera " << c.cam);
        SurfaceGeometry g;
        ASSERT_TRUE(SurroundSurface::geometry(c.cam, c.size, kParams, &g));
        EXPECT_EQ(g.firstRow, 0);
        const std::vector<SurfaceRow> rows = SurroundSurface::buildGrid(c.cam, c.size, kParams);
        ASSERT_FALSE(rows.empty());
        for (const SurfaceRow& r : rows) {
            for (const SurfaceElement& e : r.elements) {
                ASSERT_TRUE(std::isfinite(e.p1[0]) && std::isfinite(e.p1[1]) &&
                            std::isfinite(e.p2[0]) && std::isfinite(e.p2[1]));
            }
        }
        const SurfaceRow& row1 = rows.front();
        EXPECT_EQ(row1.j, 1);
        if (row1.j != 1) continue;
        EXPECT_EQ(row1.side, c.side);
        ASSERT_FALSE(row1.elements.empty());
        for (const SurfaceElement& e : row1.elements) {
            EXPECT_GT(e.p1[2], 0.0f);  // bowl rings only
            EXPECT_GT(e.p2[0], 0.0f);  // P2 on ray 0
            EXPECT_EQ(e.p2[1], 0.0f);
            EXPECT_EQ(e.p1[2], e.p2[2]);
        }
        if (c.side == -1) {
            EXPECT_EQ(row1.elements.size(), 60u);
        }

        // The meshes stay finite; where the camera sees row 1 its quads reach the bowl mesh
        // (no other row has a point on ray 0).
        const Meshes m = generate(defaultCameras(), c.size);
        for (const auto& mesh : m.bowl) {
            for (const SurfaceVertex& v : mesh) {
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            }
        }
        size_t onRay0 = 0;
        for (const SurfaceVertex& v : m.bowl[c.cam]) {
            f64 x, y;
            displayToLocal(c.cam, v, &x, &y);
            if (y == 0.0 && x > 0.0) onRay0++;
        }
        if (c.shown) {
            EXPECT_GT(onRay0, 0u);
        }
    }
}

}  // namespace
