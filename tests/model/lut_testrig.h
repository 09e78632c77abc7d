// A small hand-built camera rig for the look-up-table and guide-line tests: a parameter set
// whose six cameras sit on the vehicle's edges, each looking outwards and down.
//
// Every camera looks along +y of its own turned frame (see lut.h), so one helper builds them
// all: the camera centre is given in its turned frame (normalised vehicle units), the optical
// axis is +y tilted down by the tilt angle, image x runs along +x of the turned frame.
#ifndef SV_TESTS_MODEL_LUT_TESTRIG_H
#define SV_TESTS_MODEL_LUT_TESTRIG_H

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "lut.h"
#include "svmparam.h"

namespace luttest {

// Camera record: centre (x, y, h) in the camera's turned frame, axis along +y tilted down by
// tilt (radians), focal length f, principal point at the image centre, w x hgt image.
inline SV_CAMERA_PARAM_S MakeCamera(f64 x, f64 y, f64 h, f64 tilt, f64 f, s32 w, s32 hgt) {
    // Rows: camera x, y (down in the image), z (optical axis) in the turned frame.
    const cv::Matx33d mR(1, 0, 0,
                         0, -std::sin(tilt), -std::cos(tilt),
                         0, std::cos(tilt), -std::sin(tilt));
    const cv::Vec3d vT = -(mR * cv::Vec3d(x, y, h));
    cv::Vec3d vR;
    cv::Rodrigues(mR, vR);
    SV_CAMERA_PARAM_S stCam{};
    stCam.f64K[0] = f;
    stCam.f64K[2] = 0.5 * (w - 1);
    stCam.f64K[4] = f;
    stCam.f64K[5] = 0.5 * (hgt - 1);
    stCam.f64K[8] = 1.0;
    for (int i = 0; i < 3; i++) {
        stCam.f64Rotate[i] = vR[i];
        stCam.f64Translate[i] = vT[i];
    }
    stCam.s32ImageSize[0] = w;
    stCam.s32ImageSize[1] = hgt;
    return stCam;
}

struct RigSetup {
    s32 s32Width = 280;        // vehicle width
    s32 s32FrontLength = 660;  // front part length
    s32 s32RearLength = 660;   // rear part length
    s32 s32Distance[4] = {330, 330, 330, 330};
    f32 f32Angle[4] = {0.52f, 0.52f, 0.52f, 0.52f};
    f64 f64Height = 0.3;       // camera height, normalised units
    f64 f64Tilt = 0.9;         // radians below the horizon
    f64 f64Focal = 300.0;
    s32 s32ImgW = 1920;
    s32 s32ImgH = 1080;
};

// Initialises *set with defaults, the reference vehicle, display region and six edge cameras.
inline void MakeRigSet(const RigSetup& rig, InnerSV_SvmParamClass* set) {
    set->InnerSV_InitDefault();
    set->InnerSV_SetVehicleSize(rig.s32Width, rig.s32FrontLength, rig.s32Width,
                                rig.s32RearLength);
    set->InnerSV_SetDisplayRegion(rig.f32Angle, rig.s32Distance);
    const s32 s32L = rig.s32FrontLength + rig.s32RearLength;
    const f64 f64M = std::max(rig.s32Width, s32L);
    const f64 f64NW = rig.s32Width * 2.0 / f64M;
    const f64 f64NL = s32L * 2.0 / f64M;
    // Centres in each camera's turned frame: (along its edge, distance of the edge, height).
    const f64 f64Q = 0.25 * f64NL;
    const f64 aCentre[SV_CAMERA_COUNT][2] = {
        {f64Q, 0.5 * f64NW},   // 0 left, front half: vehicle (-nW/2, +nL/4)
        {-f64Q, 0.5 * f64NW},  // 1 right, front half: vehicle (+nW/2, +nL/4)
        {0.0, 0.5 * f64NL},    // 2 front edge
        {0.0, 0.5 * f64NL},    // 3 back edge
        {-f64Q, 0.5 * f64NW},  // 4 left, rear half
        {f64Q, 0.5 * f64NW},   // 5 right, rear half
    };
    for (s32 c = 0; c < SV_CAMERA_COUNT; c++) {
        set->InnerSV_SetCameraParam(c, MakeCamera(aCentre[c][0], aCentre[c][1], rig.f64Height,
                                                  rig.f64Tilt, rig.f64Focal, rig.s32ImgW,
                                                  rig.s32ImgH));
    }
}

// Ground point (vehicle frame) of camera c's turned-frame point.
inline cv::Point3f ToTurned(s32 c, f32 x, f32 y) {
    switch (c) {
        case 0:
        case 4:
            return {y, -x, 0.0f};
        case 1:
        case 5:
            return {-y, x, 0.0f};
        case 2:
            return {x, y, 0.0f};
        default:
            return {-x, -y, 0.0f};
    }
}

// Projection of a vehicle-frame ground point into camera c of the set, OpenCV's fisheye model
// with {g_f64DistortCoef, 0, 0, 0}.
inline cv::Point2f ProjectGround(const InnerSV_SvmParamClass& set, s32 c, f32 x, f32 y) {
    const SV_CAMERA_PARAM_S stCam = set.InnerSV_GetCameraParam(c);
    const cv::Matx33d mK(stCam.f64K);
    const cv::Vec3d vR(stCam.f64Rotate);
    const cv::Vec3d vT(stCam.f64Translate);
    const cv::Vec4d vD(g_f64DistortCoef, 0, 0, 0);
    std::vector<cv::Point3f> stIn{ToTurned(c, x, y)};
    std::vector<cv::Point2f> stOut;
    cv::fisheye::projectPoints(stIn, stOut, vR, vT, mK, vD, 0.0);
    return stOut[0];
}

}  // namespace luttest

#endif  // SV_TESTS_MODEL_LUT_TESTRIG_H
