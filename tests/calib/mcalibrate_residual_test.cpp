// The bundle adjustment's residual: its terms, its weight schedule, its degenerate cases and
// its derivatives.
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <ceres/ceres.h>
#include <gtest/gtest.h>

#include "mcalibrate_residual.h"
#include "residual_testutil.h"

namespace {

using residualtest::Block;
using residualtest::makeCamera;
using residualtest::project;
using residualtest::Residual;
using residualtest::thetaOf;

// Two cameras that see the marker whose first corner is at (x0, y0) with side `side`.
struct Scene {
    Block a, b;
    std::array<double, 2> shared{-1000.0, 0.0};
    double cornersA[8], cornersB[8];

    // The marker's first corner sits at ground point (30, 40). The lens parameter is stored before
    // setMarker runs, so that the corners are projected with the same p that eval later reads.
    explicit Scene(double side = 78.0, double p = -1000.0) {
        shared[0] = p;
        const double CA[3] = {-60.0, 20.0, 120.0}, CB[3] = {40.0, -70.0, 110.0};
        a = makeCamera(CA, 1.0, 0.3, 0.7, 330.0, 640.0, 360.0);
        b = makeCamera(CB, -0.2, 1.0, 0.6, 330.0, 652.0, 350.0);
        setMarker(side);
    }
    // The corners are recomputed from the current a, b and shared[0]. Any later change to those
    // blocks leaves the corners as they were, so a test that moves a camera still sees the old
    // sightings.
    void setMarker(double side) {
        const double q[4][2] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
        for (int j = 0; j < 4; ++j) {
            const double P[3] = {30.0 + q[j][0], 40.0 + q[j][1], 0.0};
            project(a, shared[0], P, &cornersA[2 * j], &cornersA[2 * j + 1]);
            project(b, shared[0], P, &cornersB[2 * j], &cornersB[2 * j + 1]);
        }
    }
    // The global counter is set before each evaluation because the shape weight is read from it.
    // Passing a count picks the weight phase, for example 0 for 2000 and 40000 for 200.
    bool eval(double out[13], s32 counter = 100) const {
        g_s32CostEvalCount = counter;
        Residual res(cornersA, cornersB);
        return res(a.data(), b.data(), shared.data(), out);
    }
};

TEST(ResidualWeight, FollowsTheCounterSchedule) {
    const struct {
        s32 count;
        double c;
    } kCases[] = {{0, 2000}, {1599, 2000}, {1600, 1910}, {30400, 290}, {31999, 290},
                  {32000, 200}, {63999, 200}, {64000, 2000}, {65600, 1910}};
    // A fresh scene is built for each count, and only the counter differs between cases.
    for (const auto& k : kCases) {
        EXPECT_EQ(Residual::shapeWeight(k.count), k.c) << k.count;
        // The weight reaches the residuals: a marker of side 156 gives (156-78)/156*c*2 = c.
        Scene scene(156.0);
        double r[13];
        ASSERT_TRUE(scene.eval(r, k.count));
        // Residuals 4 to 7 are the four side terms, one per marker edge.
        for (int j = 4; j < 8; ++j) EXPECT_NEAR(r[j], k.c, 1e-6 * k.c) << k.count << " r" << j;
    }
}

TEST(ResidualTerms, ExactSquareSeenByBothCamerasGivesZeros) {
    // The three counters sample three weight phases: 0 gives 2000, 1600 gives 1910 and 40000 gives
    // 200.
    for (s32 counter : {0, 1600, 40000}) {
        Scene scene;
        double r[13];
        ASSERT_TRUE(scene.eval(r, counter));
        for (int i = 0; i < 13; ++i) EXPECT_NEAR(r[i], 0.0, 1e-7) << "r" << i << " counter " << counter;
    }
}

TEST(ResidualTerms, LensModelMatchesTheKnownRoot) {
    // p = -1000, rho = 0.5: h = -999.25, theta = 0.500125094, and theta + theta^3/p = rho.
    const double theta = thetaOf(0.5, -1000.0);
    EXPECT_NEAR(theta, 0.500125094, 5e-10);
    EXPECT_NEAR(theta + theta * theta * theta / -1000.0, 0.5, 1e-14);
}

TEST(ResidualTerms, CameraBMovesOnlyTheAgreementTerms) {
    Scene scene;
    double r0[13], r1[13];
    ASSERT_TRUE(scene.eval(r0));
    // The copy keeps the corners projected through the original camera B, so only B's pose differs
    // between the two evaluations.
    Scene moved = scene;
    moved.b[1] += 0.01;  // turn B
    moved.b[4] += 2.0;   // and shift it
    ASSERT_TRUE(moved.eval(r1));
    for (int i = 0; i < 4; ++i) EXPECT_GT(std::fabs(r1[i] - r0[i]), 1e-3) << i;
    // The side and angle terms and r[12] come out bit-identical, so they do not read camera B's
    // rotation or translation.
    for (int i = 4; i < 13; ++i) EXPECT_EQ(r1[i], r0[i]) << i;

    Scene zoomed = scene;
    zoomed.b[6] += 3.0;  // B's focal length
    ASSERT_TRUE(zoomed.eval(r1));
    for (int i = 0; i < 4; ++i) EXPECT_GT(std::fabs(r1[i] - r0[i]), 1e-3) << i;
    for (int i = 4; i < 12; ++i) EXPECT_EQ(r1[i], r0[i]) << i;
    // Both focal lengths start at 330, and B's moves by 3. r[12] then reads 9 while the side and
    // angle terms stay unchanged.
    EXPECT_NEAR(r1[12], 9.0, 1e-9);
}

TEST(ResidualCounter, EveryEvaluationAdvancesIt) {
    Scene scene;
    std::unique_ptr<ceres::CostFunction> cost(Residual::Create(scene.cornersA, scene.cornersB));
    const double* params[3] = {scene.a.data(), scene.b.data(), scene.shared.data()};
    double r[13], ja[13 * 9], jb[13 * 9], js[13 * 2];
    double* jac[3] = {ja, jb, js};
    // The counter goes up by exactly one per Evaluate, whether or not Jacobians are requested.
    g_s32CostEvalCount = 7;
    ASSERT_TRUE(cost->Evaluate(params, r, nullptr));
    EXPECT_EQ(g_s32CostEvalCount, 8);
    ASSERT_TRUE(cost->Evaluate(params, r, jac));
    EXPECT_EQ(g_s32CostEvalCount, 9);
}

// Degenerate inputs: which evaluations succeed, and that a success is finite everywhere.
TEST(ResidualDegenerate, GuardedCases) {
    struct Case {
        const char* name;
        void (*make)(Scene&);
        bool ok;
    };
    const Case kCases[] = {
        {"corner on the principal point (limit ray)",
         [](Scene& s) {
             // Index 7 and 8 of a block hold the principal point. A corner placed there has zero
             // radius and lies on the optical axis, the limit case that must still give finite
             // values.
             s.cornersA[0] = s.a[7];
             s.cornersA[1] = s.a[8];
         },
         true},
        {"negative discriminant far off axis",
         [](Scene& s) { s.cornersB[4] = s.b[7] + 13.0 * s.b[6]; }, false},
        {"p = 0", [](Scene& s) { s.shared[0] = 0.0; }, false},
        {"two corners of A on one pixel (side 0)",
         [](Scene& s) {
             // Corner 1 is copied onto corner 0, so that edge has zero length.
             s.cornersA[2] = s.cornersA[0];
             s.cornersA[3] = s.cornersA[1];
         },
         false},
        {"non-finite focal length", [](Scene& s) { s.a[6] = std::nan(""); }, false},
        {"infinite translation", [](Scene& s) { s.b[5] = INFINITY; }, false},
        {"collinear corners (asin clamped)",
         [](Scene& s) {
             // A's corners 0, 1, 2 along one ground line: corner A1 is 90 degrees off square.
             const double P[3][3] = {{30, 40, 0}, {108, 40, 0}, {186, 40, 0}};
             for (int j = 0; j < 3; ++j) project(s.a, s.shared[0], P[j], &s.cornersA[2 * j], &s.cornersA[2 * j + 1]);
         },
         true},
    };
    for (const Case& k : kCases) {
        Scene scene;
        k.make(scene);
        std::unique_ptr<ceres::CostFunction> cost(Residual::Create(scene.cornersA, scene.cornersB));
        const double* params[3] = {scene.a.data(), scene.b.data(), scene.shared.data()};
        double r[13], ja[13 * 9], jb[13 * 9], js[13 * 2];
        double* jac[3] = {ja, jb, js};
        // With the counter at zero, every case is weighted with 2000.
        g_s32CostEvalCount = 0;
        EXPECT_EQ(cost->Evaluate(params, r, nullptr), k.ok) << k.name;
        // Evaluation with Jacobians must succeed or fail exactly as the plain evaluation does.
        EXPECT_EQ(cost->Evaluate(params, r, jac), k.ok) << k.name;
        // Outputs of a refused evaluation are not inspected.
        if (!k.ok) continue;
        for (double v : r) EXPECT_TRUE(std::isfinite(v)) << k.name;
        for (double v : ja) EXPECT_TRUE(std::isfinite(v)) << k.name;
        for (double v : jb) EXPECT_TRUE(std::isfinite(v)) << k.name;
        for (double v : js) EXPECT_TRUE(std::isfinite(v)) << k.name;
    }
    // The collinear corner: asin(1) * c * 2 exactly.
    Scene scene;
    const double P[3][3] = {{30, 40, 0}, {108, 40, 0}, {186, 40, 0}};
    for (int j = 0; j < 3; ++j) project(scene.a, scene.shared[0], P[j], &scene.cornersA[2 * j], &scene.cornersA[2 * j + 1]);
    double r[13];
    ASSERT_TRUE(scene.eval(r, 0));
    // At counter 0 the weight is 2000. r[8] is then asin(1) * 2000 * 2 = pi/2 * 4000, about
    // 6283.19.
    EXPECT_NEAR(r[8], M_PI_2 * 4000.0, 1e-3);
}

TEST(ResidualDegenerate, RayParallelToTheGroundIsRefused) {
    // Camera axes horizontal: the optical axis (X, Y) = (0, 0) never meets the ground.
    Residual::CameraSetup<double> cam{};
    // The rows of R are row-major, and the third row is (0, 1, 0). The camera's optical axis
    // therefore runs along world y, parallel to the ground.
    const double R[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int i = 0; i < 9; ++i) cam.R[i] = R[i];
    cam.Mt[2] = -100.0;
    double gx, gy;
    EXPECT_FALSE(Residual::ISV_BackProjectToGround(cam, 0.0, 0.0, &gx, &gy));
    // A normalised point of (0, 0.5) tilts the ray off the horizontal, so it can meet the ground.
    EXPECT_TRUE(Residual::ISV_BackProjectToGround(cam, 0.0, 0.5, &gx, &gy));
}

// Automatic derivatives agree with central differences at a few points, away from the kinks
// of |cos| at a right angle. The counter is set into the constant-weight half of the schedule
// so that the numeric evaluations all see the same weight.
TEST(ResidualJacobian, AgreesWithNumericDifferentiation) {
    struct Point {
        const char* name;
        void (*make)(Scene&);
    };
    const Point kPoints[] = {
        {"generic",
         [](Scene& s) {
             s.b[4] += 1.0;
             s.a[0] += 0.01;
         }},
        {"off-size marker, strong lens",
         [](Scene& s) {
             s.shared[0] = -12.0;
             s.setMarker(95.0);
             s.b[0] += 0.02;
             s.a[7] += 4.0;
             s.a[1] -= 0.03;
         }},
        {"camera A with a near-zero rotation (first-order branch)",
         [](Scene& s) {
             const double C[3] = {60.0, 70.0, -300.0};
             // The block is laid out as rotation, translation, focal length and principal point.
             // Here the translation is -C, and setMarker runs after the replacement so the corners
             // match the new camera.
             s.a = Block{1e-9, -2e-9, 0.0, -C[0], -C[1], -C[2], 320.0, 640.0, 360.0};
             s.setMarker(78.0);
             s.a[3] += 1.5;
             // Moving two of A's corners removes every right angle, so the differences avoid the
             // kink.
             s.cornersA[0] += 3.0;  // no right angle left
             s.cornersA[5] -= 2.0;
         }},
    };
    for (const Point& pt : kPoints) {
        Scene scene;
        pt.make(scene);
        std::unique_ptr<ceres::CostFunction> autoCost(Residual::Create(scene.cornersA, scene.cornersB));
        const double* params[3] = {scene.a.data(), scene.b.data(), scene.shared.data()};
        double r1[13];
        // Each Jacobian row holds 20 columns: 9 for A, 9 for B and 2 for the shared block. Ceres
        // gets one row-major 13-by-size slab per block, placed at the offsets 0, 117 and 234.
        std::vector<double> ja(13 * 20), jn(13 * 20);
        double* jacA[3] = {ja.data(), ja.data() + 13 * 9, ja.data() + 13 * 18};
        // 33000 lies in the 32000 to 63999 band, where the weight holds at 200.
        g_s32CostEvalCount = 33000;
        ASSERT_TRUE(autoCost->Evaluate(params, r1, jacA)) << pt.name;
        // Central differences, step 1e-6 relative (absolute near 0), row-major per block.
        const int kSizes[3] = {9, 9, 2};
        double* blocks[3] = {scene.a.data(), scene.b.data(), scene.shared.data()};
        Residual res(scene.cornersA, scene.cornersB);
        // col0 moves past each block's 13 * size slab, so jn uses the same layout as jacA.
        for (int k = 0, col0 = 0; k < 3; col0 += 13 * kSizes[k], ++k) {
            for (int c = 0; c < kSizes[k]; ++c) {
                const double x = blocks[k][c];
                const double h = 1e-6 * std::max(1.0, std::fabs(x));
                double rp[13], rm[13];
                blocks[k][c] = x + h;
                ASSERT_TRUE(res(scene.a.data(), scene.b.data(), scene.shared.data(), rp));
                blocks[k][c] = x - h;
                ASSERT_TRUE(res(scene.a.data(), scene.b.data(), scene.shared.data(), rm));
                // The parameter is restored before the next column so that each difference
                // perturbs exactly one coordinate.
                blocks[k][c] = x;
                for (int i = 0; i < 13; ++i) jn[col0 + i * kSizes[k] + c] = (rp[i] - rm[i]) / (2 * h);
            }
        }
        // Staying under 64000 keeps every evaluation, numeric ones included, at the same weight of
        // 200 rather than jumping back to 2000.
        ASSERT_LT(g_s32CostEvalCount, 64000);
        for (std::size_t i = 0; i < ja.size(); ++i) {
            // The tolerance is absolute below 1 and relative above it.
            const double scale = std::max(1.0, std::fabs(jn[i]));
            EXPECT_NEAR(ja[i], jn[i], 1e-4 * scale) << pt.name << " entry " << i;
        }
    }
}

}  // namespace
