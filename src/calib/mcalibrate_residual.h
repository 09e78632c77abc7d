// Residual of the bundle adjustment: two sightings of one ground marker, projected back
// onto the ground, must agree, and the first sighting must be a square of side 78.
//
// Model measured
// - Lens: a corner (u, v) in pixels of camera K gives the normalised point
//   x = (u - cx) / f, y = (v - cy) / f, its distorted angle rho = |(x, y)|, and the angle of
//   the incoming ray theta from the lens model rho = theta + theta^3 / p (p shared by all
//   cameras). theta = rho + delta, delta the small root of the model's cubic in delta with
//   its delta^3 term dropped: 3 rho delta^2 + (3 rho^2 + p) delta + rho^3 = 0. The ray in the
//   camera frame is (X, Y, 1) = (x, y) * tan(theta) / rho, 1.
// - Pose: x_cam = R * x_world + t (R from the Rodrigues vector as Ceres converts it). The ray
//   meets the ground z = 0 of the world at M * (lambda * (X, Y, 1) - t), M = R^-1 = R^T.
// - Marker model side: 78 (world units of the marker model).
//
// Parameter blocks, in this order
//   camera A [9]: r0 r1 r2 (Rodrigues, world -> camera), t0 t1 t2, f (pixels, both axes),
//                 cx, cy (pixels of the source image)
//   camera B [9]: the same for camera B
//   shared   [2]: p (lens parameter), camera 0's starting focal length (not read here)
//
// Residuals [13], A0..A3 / B0..B3 the ground points of the four corners, s_j = |A_j+1 - A_j|:
//   r0..r3   |A_j - B_j| / s_j * 1000        the two sightings of corner j disagree
//   r4..r7   (s_j - 78) / s_j * c * 2        side j of A's quadrilateral is not 78
//   r8..r11  asin(|cos| of the corners A1, A2, A3, A0) * c * 2   corner is not square
//   r12      (f_A - f_B)^2                   the two focal lengths differ
// The weight c follows the count of evaluations g_s32CostEvalCount (shapeWeight): 2000 down
// to 290 in steps of 90 every 1600 evaluations, then 200 for 32000, repeating every 64000.
//
// Degenerate cases: a corner within 1e-12 of the principal point takes the limit ray
// (X, Y) = (x, y); a negative discriminant, a ray parallel to the ground, a side below 1e-9
// or any non-finite residual makes the evaluation fail (return false), which the solver
// treats as a rejected step. Non-finite derivatives are left to the solver, which checks every
// Jacobian it receives and rejects such an evaluation the same way. The asin argument is
// clamped to [0, 1].
#ifndef SV_CALIB_MCALIBRATE_RESIDUAL_H
#define SV_CALIB_MCALIBRATE_RESIDUAL_H

#include <cmath>

#include <ceres/autodiff_cost_function.h>
#include <ceres/jet.h>
#include <ceres/rotation.h>

#include "mcalibrate.h"

// The evaluation is small and runs some 640000 times per calibration: inline everything it
// calls (dual-number arithmetic included) where the compiler supports it. Not in sanitizer
// builds: there the flattened dual-number code takes the compiler many minutes per file.
#if defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define SV_RESIDUAL_FLATTEN __attribute__((flatten))
#else
#define SV_RESIDUAL_FLATTEN
#endif

// Number of residual-block evaluations since the bundle adjustment last added a block; drives
// the shape weight. One plain global, touched only by the (single-threaded) solver.
extern s32 g_s32CostEvalCount;

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

struct mCalibrate::ISV_CamReprojecttionError {
    static constexpr int kNumResiduals = 13;
    static constexpr int kCamBlockSize = 9;
    static constexpr int kSharedBlockSize = 2;

    // camA, camB: the marker's four corners (u, v) in pixels as cameras A and B saw them,
    // in model corner order.
    ISV_CamReprojecttionError(const f64 camA[8], const f64 camB[8]) {
        for (int i = 0; i < 8; ++i) {
            f64CamATagPoints[i] = camA[i];
            f64CamBTagPoints[i] = camB[i];
        }
    }

    // The residual as a Ceres cost function (13 residuals; blocks 9, 9, 2); caller owns it.
    static ceres::CostFunction* Create(const f64 camA[8], const f64 camB[8]) {
        return new ceres::AutoDiffCostFunction<ISV_CamReprojecttionError, kNumResiduals,
                                               kCamBlockSize, kCamBlockSize, kSharedBlockSize>(
            new ISV_CamReprojecttionError(camA, camB));
    }

    // Shape weight c for a counter value G (see the table at the top).
    static f64 shapeWeight(s32 s32Count) {
        const s32 n = s32Count / 1600;
        if (n % 40 >= 20) return 200.0;
        return 2000.0 - 90.0 * static_cast<f64>(n % 20);
    }

    // One camera's values that every corner needs, computed once per evaluation.
    template <typename T>
    struct CameraSetup {
        T R[9];      // world -> camera rotation, row major; M = R^T
        T Mt[3];     // M * t (minus the camera centre)
        T invF;      // 1 / f
        T cx, cy;
    };

    template <typename T>
    static void ISV_SetupCamera(const T* block, CameraSetup<T>& cam) {
        ISV_RotationMatrix(block, cam.R);
        const T* t = block + 3;
        // Row r of M is column r of R.
        for (int r = 0; r < 3; ++r)
            cam.Mt[r] = cam.R[r] * t[0] + cam.R[3 + r] * t[1] + cam.R[6 + r] * t[2];
        cam.invF = T(1.0) / block[6];
        cam.cx = block[7];
        cam.cy = block[8];
    }

    // Lens model on the distorted angle rho (rho2 = rho^2 as summed from x and y): the ray
    // scale s = tan(theta) / rho and its partials by rho and by p, all in doubles. false for a
    // negative discriminant.
    static bool ISV_LensScale(f64 rho2, f64 rho, f64 p, f64* s, f64* sRho, f64* sP) {
        const f64 g = 3.0 * rho;
        const f64 h = rho * g + p;
        const f64 disc = h * h - 4.0 * g * (rho2 * rho);
        if (disc < 0.0) return false;
        const f64 root = std::sqrt(disc);
        const f64 delta = (-h - root) / (2.0 * g);
        const f64 theta = rho + delta;
        const f64 w = std::tan(theta);
        *s = w / rho;
        // Partials of the explicit root: with q = -h - root, delta = q / (2g), g = 3 rho,
        // h = 3 rho^2 + p, disc = h^2 - 12 rho^4.
        const f64 thetaRho = -(h - 4.0 * rho2) / root - delta / rho;
        const f64 thetaP = (-1.0 - h / root) / (2.0 * g);
        const f64 sec2 = 1.0 + w * w;
        *sRho = (sec2 * thetaRho - *s) / rho;
        *sP = sec2 * thetaP / rho;
        return true;
    }

    // Lens model: the ray (X, Y, 1) of pixel (u, v). false for a negative discriminant.
    template <typename T>
    static bool ISV_FisheyeRay(const CameraSetup<T>& cam, const T& p, f64 u, f64 v, T* X, T* Y) {
        const T x = (u - cam.cx) * cam.invF;
        const T y = (v - cam.cy) * cam.invF;
        const f64 xa = scalarOf(x), ya = scalarOf(y);
        const f64 rho2 = xa * xa + ya * ya;
        if (rho2 < 1e-24) {  // rho < 1e-12: the limit of x * tan(theta) / rho is x
            *X = x;
            *Y = y;
            return true;
        }
        const f64 rho = std::sqrt(rho2);
        f64 s, sRho, sP;
        if (!ISV_LensScale(rho2, rho, scalarOf(p), &s, &sRho, &sP)) return false;
        // The scale as T: d rho = (x dx + y dy) / rho.
        const T scale = liftScale(s, sRho / rho, sP, x, y, p);
        *X = x * scale;
        *Y = y * scale;
        return true;
    }

    // Ground point (z = 0 of the world) of the camera ray (X, Y, 1). false when the ray runs
    // parallel to the ground.
    template <typename T>
    static bool ISV_BackProjectToGround(const CameraSetup<T>& cam, const T& X, const T& Y, T* gx,
                                        T* gy) {
        const T* R = cam.R;
        // (M * ray)_r = R(0, r) X + R(1, r) Y + R(2, r)
        const T den = R[2] * X + R[5] * Y + R[8];
        if (den == 0.0) return false;
        const T lambda = cam.Mt[2] / den;
        *gx = lambda * (R[0] * X + R[3] * Y + R[6]) - cam.Mt[0];
        *gy = lambda * (R[1] * X + R[4] * Y + R[7]) - cam.Mt[1];
        return true;
    }

    // Ground points (world x, y) of the four corners (u, v) one camera saw, through its block
    // and the lens parameter p. false when a corner's ray fails the lens model or the ground.
    template <typename T>
    static bool ISV_CornersToGround(const T* block, const T& p, const f64 corners[8], T ground[4][2]) {
        CameraSetup<T> setup;
        ISV_SetupCamera(block, setup);
        for (int j = 0; j < 4; ++j) {
            T X, Y;
            if (!ISV_FisheyeRay(setup, p, corners[2 * j], corners[2 * j + 1], &X, &Y) ||
                !ISV_BackProjectToGround(setup, X, Y, &ground[j][0], &ground[j][1]))
                return false;
        }
        return true;
    }

    template <typename T>
    static T ISV_PointDistance(const T& ax, const T& ay, const T& bx, const T& by) {
        return hypotOf(ax - bx, ay - by);
    }

    template <typename T>
    SV_RESIDUAL_FLATTEN bool operator()(const T* camA, const T* camB, const T* shared, T* residuals) const {
        using std::abs;
        using std::asin;
        // The counter is read once and advanced for every evaluation, also a failed one, so
        // that the schedule depends only on how many evaluations the solver made.
        const f64 c2 = shapeWeight(g_s32CostEvalCount) * 2.0;
        ++g_s32CostEvalCount;

        const T& p = shared[0];
        T A[4][2], B[4][2];
        if (!ISV_CornersToGround(camA, p, f64CamATagPoints, A) ||
            !ISV_CornersToGround(camB, p, f64CamBTagPoints, B))
            return false;

        // Edges e_j = A_j+1 - A_j and their lengths s_j.
        T e[4][2], s[4];
        for (int j = 0; j < 4; ++j) {
            const int k = (j + 1) & 3;
            e[j][0] = A[k][0] - A[j][0];
            e[j][1] = A[k][1] - A[j][1];
            s[j] = hypotOf(e[j][0], e[j][1]);
            if (!(s[j] >= 1e-9)) return false;
        }
        for (int j = 0; j < 4; ++j) {
            const T invS = 1.0 / s[j];
            residuals[j] = ISV_PointDistance(A[j][0], A[j][1], B[j][0], B[j][1]) * invS * 1000.0;
            residuals[4 + j] = (s[j] - 78.0) * invS * c2;
        }
        // Corners A1, A2, A3 between edges (0, 1), (1, 2), (2, 3); corner A0 between (0, 3).
        static const int kEdgePair[4][2] = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
        for (int j = 0; j < 4; ++j) {
            const int a = kEdgePair[j][0], b = kEdgePair[j][1];
            T cosAngle = abs(e[a][0] * e[b][0] + e[a][1] * e[b][1]) / (s[a] * s[b]);
            // |cos| can pass 1 by rounding for (nearly) collinear edges: that is the largest
            // angle error, asin(1), with no slope left.
            residuals[8 + j] = cosAngle < 1.0 ? asin(cosAngle) * c2 : T(M_PI_2 * c2);
        }
        const T df = camA[6] - camB[6];
        residuals[12] = df * df;

        // Non-finite values fail here; non-finite derivatives make the solver reject the
        // evaluation itself (it checks every Jacobian it receives).
        for (int i = 0; i < kNumResiduals; ++i)
            if (!std::isfinite(scalarOf(residuals[i]))) return false;
        return true;
    }

    f64 f64CamATagPoints[8];
    f64 f64CamBTagPoints[8];

private:
    // Helpers with one overload for plain doubles and one for Ceres' dual numbers. The dual
    // number overloads apply the chain rule to a value computed in doubles, which costs a few
    // vector operations instead of the dual arithmetic of every intermediate step.
    static f64 scalarOf(f64 v) { return v; }
    template <int N>
    static f64 scalarOf(const ceres::Jet<f64, N>& v) { return v.a; }

    // s(rho, p) with d s = k (x dx + y dy) + sP dp, k = sRho / rho.
    static f64 liftScale(f64 s, f64, f64, f64, f64, f64) { return s; }
    template <int N>
    static ceres::Jet<f64, N> liftScale(f64 s, f64 k, f64 sP, const ceres::Jet<f64, N>& x,
                                        const ceres::Jet<f64, N>& y, const ceres::Jet<f64, N>& p) {
        ceres::Jet<f64, N> out;
        out.a = s;
        out.v = (k * x.a) * x.v + (k * y.a) * y.v + sP * p.v;
        return out;
    }

    // |(dx, dy)|. Where the two points agree exactly the distance has no derivative; the dual
    // overload takes 0 there rather than the 0 * inf of sqrt's derivative at 0.
    static f64 hypotOf(f64 dx, f64 dy) { return std::sqrt(dx * dx + dy * dy); }
    template <int N>
    static ceres::Jet<f64, N> hypotOf(const ceres::Jet<f64, N>& dx, const ceres::Jet<f64, N>& dy) {
        ceres::Jet<f64, N> out;
        out.a = std::sqrt(dx.a * dx.a + dy.a * dy.a);
        if (out.a == 0.0) {
            out.v.setZero();
        } else {
            const f64 inv = 1.0 / out.a;
            out.v = (dx.a * inv) * dx.v + (dy.a * inv) * dy.v;
        }
        return out;
    }

    // Rotation matrix (row major) of a Rodrigues vector as Ceres converts it. The dual
    // overload differentiates the conversion in the vector's three components only and
    // carries the result over to the dual number's components.
    static void ISV_RotationMatrix(const f64* r, f64 R[9]) {
        ceres::AngleAxisToRotationMatrix(r, ceres::RowMajorAdapter3x3(R));
    }
    template <int N>
    static void ISV_RotationMatrix(const ceres::Jet<f64, N>* r, ceres::Jet<f64, N> R[9]) {
        typedef ceres::Jet<f64, 3> J3;
        const J3 r3[3] = {J3(r[0].a, 0), J3(r[1].a, 1), J3(r[2].a, 2)};
        J3 R3[9];
        ceres::AngleAxisToRotationMatrix(r3, ceres::RowMajorAdapter3x3(R3));
        for (int i = 0; i < 9; ++i) {
            R[i].a = R3[i].a;
            R[i].v = R3[i].v[0] * r[0].v + R3[i].v[1] * r[1].v + R3[i].v[2] * r[2].v;
        }
    }
};

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale

#endif  // SV_CALIB_MCALIBRATE_RESIDUAL_H
