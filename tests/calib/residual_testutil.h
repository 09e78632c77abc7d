// Helpers of the bundle-adjustment tests: camera blocks built from a centre and a viewing
// direction, and exact sightings through the residual's own lens model.
//
// A block is the residual's camera parameter block: angle-axis rotation (3), translation (3)
// of x_cam = R x_world + t, focal length f, principal point cx, cy (pixels). The world has its
// ground at z = 0 and z up; the camera frame is OpenCV's (x right, y down, z forwards). The lens
// parameter p is the residual's: rho = theta + theta^3 / p (radians).
#ifndef SV_TESTS_CALIB_RESIDUAL_TESTUTIL_H
#define SV_TESTS_CALIB_RESIDUAL_TESTUTIL_H

#include <array>
#include <cmath>

#include <ceres/rotation.h>
#include <gtest/gtest.h>

#include "mcalibrate_residual.h"

namespace residualtest {

using Residual = norvale::sv_avm::svmnewcalibrate::mCalibrate::ISV_CamReprojecttionError;
using Block = std::array<double, 9>;

// A camera at centre C (world), looking along the horizontal direction (dx, dy) tilted down by
// tilt radians towards the ground below it (C.z > 0).
inline Block makeCamera(const double C[3], double dx, double dy, double tilt, double f, double cx, double cy) {
    const double n = std::hypot(dx, dy);
    dx /= n;
    dy /= n;
    const double z[3] = {std::cos(tilt) * dx, std::cos(tilt) * dy, -std::sin(tilt)};
    const double x[3] = {dy, -dx, 0.0};
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const double R[9] = {x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]};
    Block b{};
    ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(R), b.data());
    for (int r = 0; r < 3; ++r) b[3 + r] = -(R[3 * r] * C[0] + R[3 * r + 1] * C[1] + R[3 * r + 2] * C[2]);
    b[6] = f;
    b[7] = cx;
    b[8] = cy;
    return b;
}

// Angle theta of the ray the residual's lens model gives for the distorted angle rho.
inline double thetaOf(double rho, double p) {
    Residual::CameraSetup<double> cam{};
    cam.invF = 1.0;
    double X = 0, Y = 0;
    EXPECT_TRUE(Residual::ISV_FisheyeRay(cam, p, rho, 0.0, &X, &Y));
    return std::atan(X);
}

// Pixel (u, v) of world point P in camera b through the residual's own lens model (inverted by
// Newton), so that sightings agree with the residual exactly. A point on the optical axis
// gives the principal point.
inline void project(const Block& b, double p, const double P[3], double* u, double* v) {
    double Pc[3];
    ceres::AngleAxisRotatePoint(b.data(), P, Pc);
    for (int i = 0; i < 3; ++i) Pc[i] += b[3 + i];
    const double r = std::hypot(Pc[0], Pc[1]);
    const double theta = std::atan2(r, Pc[2]);
    double rho = theta + theta * theta * theta / p;
    for (int it = 0; it < 60 && r > 0; ++it) {
        const double e = thetaOf(rho, p) - theta;
        if (std::fabs(e) < 1e-16) break;
        const double d = (thetaOf(rho + 1e-7, p) - thetaOf(rho - 1e-7, p)) / 2e-7;
        rho -= e / d;
    }
    const double k = r > 0 ? rho / r : 0.0;
    *u = b[7] + b[6] * k * Pc[0];
    *v = b[8] + b[6] * k * Pc[1];
}

}  // namespace residualtest

#endif  // SV_TESTS_CALIB_RESIDUAL_TESTUTIL_H
