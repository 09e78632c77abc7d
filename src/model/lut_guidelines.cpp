// Rear driving aids: static guide lines in the back camera's image and reversing wheel tracks
// in bird's-eye pixels. Frames: lut.h.
//
// Both builders work in the normalised vehicle frame of the camera poses, where the longer of
// the vehicle width and its TOTAL length (front part + rear part) spans 2: the back camera's
// pose maps from that frame, so the guide lines must be laid out in it to land along the
// vehicle's sides.
#include "lut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lut_projection.h"

namespace {

// Number of points of a static guide line.
const s32 s_s32GuidePoints = 21;

// Distance band of guide point k: 0 near the vehicle, 1 middle, 2 far.
s32 ISV_GuideLevel(s32 s32K) {
    if (s32K <= 4) {
        return 0;
    }
    return s32K <= 10 ? 1 : 2;
}

// Projects one guide line into the back camera and appends its points that fall inside the
// camera's image, each with the level of its place on the line.
void ISV_ProjectGuideLine(const InnerSV_SvmParamClass* param,
                          const std::vector<cv::Point3f>& stGround,
                          std::vector<SV_LINE_POINT_S>* pstLine) {
    std::vector<cv::Point2f> stImg;
    SV_CAMERA_PARAM_S stBack;
    ISV_ProjectGround(param, SV_ENUM_CAMERA_BACK, stGround, &stImg, &stBack);
    for (size_t k = 0; k < stImg.size(); k++) {
        s32 s32U = 0;
        s32 s32V = 0;
        if (ISV_SourcePixel(stImg[k], stBack.s32ImageSize[0], stBack.s32ImageSize[1], &s32U,
                            &s32V)) {
            pstLine->push_back({s32U, s32V, ISV_GuideLevel(static_cast<s32>(k))});
        }
    }
}

// Bird's-eye column of a track position (vehicle units across, from the centre); false when it
// does not map to an int column.
bool ISV_TrackColumn(f32 f32Value, f32 f32Norm, const SV_BIRDVIEW_LUT_S* luts, s32* ps32X) {
    const f64 f64X = (static_cast<f64>(f32Norm * f32Value) - luts->f32MinX) * luts->f32PixPerUnitX;
    if (!(f64X > -2147483648.0 && f64X < 2147483648.0)) {
        return false;
    }
    *ps32X = static_cast<s32>(f64X);
    return true;
}

}  // namespace

void ISV_BuildStaticGuideLines(InnerSV_SvmParamClass* param, SV_GUIDE_LINES_S* out) {
    if (param == nullptr || out == nullptr) {
        return;
    }
    out->stLeftLine.clear();
    out->stRightLine.clear();
    if (SV_TRUE != param->bInitialized) {
        std::fputs("InnerSV_SvmParamClass Used Befor Init\n", stdout);
        std::fflush(stdout);
        std::abort();
    }
    // {width, total length}: the frame of the back camera's pose.
    s32 s32Size[2] = {0, 0};
    param->InnerSV_GetVehicleSize(s32Size);
    const s32 s32W = s32Size[0];
    const s32 s32L = s32Size[1];
    if (s32W <= 0 || s32L <= 0) {
        return;
    }
    const s32 s32M = std::max(s32W, s32L);
    const f32 f32N = 2.0f / static_cast<f32>(s32M);
    const f32 f32Reach = s32L >= 100 ? 400.0f : 40.0f;
    const f32 f32H = std::max(static_cast<f32>(s32L) * 0.5f, static_cast<f32>(s32W) * 0.5f);

    // The back camera's turned frame: +y backwards, +x to the vehicle's left. The lines start
    // at the back edge (half the length behind the centre) and run the reach further back.
    const f32 f32HalfW = static_cast<f32>(s32W) * f32N * 0.5f;
    const f32 f32Y0 = static_cast<f32>(s32L) * f32N * 0.5f;
    const f32 f32Step = (f32Reach / f32H) * 0.05f;
    std::vector<cv::Point3f> stLeft;
    std::vector<cv::Point3f> stRight;
    f32 f32Y = f32Y0;
    for (s32 s32K = 0; s32K < s_s32GuidePoints; s32K++) {
        stLeft.emplace_back(f32HalfW, f32Y, 0.0f);
        stRight.emplace_back(-f32HalfW, f32Y, 0.0f);
        f32Y += f32Step;
    }
    std::cout << cv::Mat(stLeft) << std::endl;
    std::cout << cv::Mat(stRight) << std::endl;

    ISV_ProjectGuideLine(param, stLeft, &out->stLeftLine);
    ISV_ProjectGuideLine(param, stRight, &out->stRightLine);
}

void ISV_BuildTrajectoryLines(const InnerSV_SvmParamClass* param, const SV_BIRDVIEW_LUT_S* luts,
                              const f32* pf32SteeringAngle, SV_GUIDE_LINES_S* out) {
    if (out == nullptr) {
        return;
    }
    out->stLeftLine.clear();
    out->stRightLine.clear();
    if (param == nullptr || luts == nullptr || pf32SteeringAngle == nullptr) {
        return;
    }
    const size_t samples = luts->stReserved.size();
    if (samples == 0 || luts->s32VehicleWidth <= 0 || luts->s32VehicleLength <= 0) {
        return;
    }
    const f32 f32HalfW = static_cast<f32>(luts->s32VehicleWidth) * 0.5f;
    const f32 f32Angle = *pf32SteeringAngle;

    // Lateral track positions (vehicle units, + to the right) per sample.
    std::vector<f32> stLeft;
    std::vector<f32> stRight;
    if (std::fabs(f32Angle) <= 0.00001f) {
        stLeft.assign(samples, -f32HalfW);
        stRight.assign(samples, f32HalfW);
    } else {
        // Turning about a point on the rear axle line at radius R; a point d behind the axle on
        // a circle of radius rho lies sqrt(rho^2 - d^2) - R across from the turning centre.
        const f32 f32R = static_cast<f32>(param->s32WheelBase) / std::tan(std::fabs(f32Angle));
        f32 f32D = static_cast<f32>(param->s32RearWheelOffset);
        const f32 f32Step =
            static_cast<f32>(luts->s32DisplayDistence[3] / static_cast<s32>(samples));
        for (size_t k = 0; k < samples; k++) {
            const f32 f32Outer = (f32R + f32HalfW) * (f32R + f32HalfW) - f32D * f32D;
            if (f32Outer >= 0.0f) {
                const f32 f32T = std::sqrt(f32Outer) - f32R;
                if (f32Angle > 0.0f) {
                    stLeft.push_back(-f32T);
                } else {
                    stRight.push_back(f32T);
                }
            }
            const f32 f32Inner = (f32R - f32HalfW) * (f32R - f32HalfW) - f32D * f32D;
            if (f32Inner >= 0.0f) {
                const f32 f32T = std::sqrt(f32Inner) - f32R;
                if (f32Angle > 0.0f) {
                    stRight.push_back(-f32T);
                } else {
                    stLeft.push_back(f32T);
                }
            }
            f32D += f32Step;
        }
    }

    // Bird's-eye pixels: value k goes to the row of sample k.
    const s32 s32M = std::max(luts->s32VehicleWidth, luts->s32VehicleLength);
    const f32 f32N = 2.0f / static_cast<f32>(s32M);
    for (size_t k = 0; k < stLeft.size(); k++) {
        s32 s32X = 0;
        if (ISV_TrackColumn(stLeft[k], f32N, luts, &s32X)) {
            out->stLeftLine.push_back({s32X, luts->stReserved[k], 0});
        }
    }
    for (size_t k = 0; k < stRight.size(); k++) {
        s32 s32X = 0;
        if (ISV_TrackColumn(stRight[k], f32N, luts, &s32X)) {
            out->stRightLine.push_back({s32X, luts->stReserved[k], 0});
        }
    }
}
