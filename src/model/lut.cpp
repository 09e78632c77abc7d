// Bird's-eye look-up tables: which camera pixel (or which two, with weights) shows each output
// pixel. Frames and conventions: lut.h.
//
// A build runs in steps, one function each, in this order: the parameter set read into the
// result (ISV_ReadSetIntoResult) and checked for something to map (ISV_CanMap); the output laid
// over the ground (ISV_LayOutOutput); the seam lines (ISV_PlaceSeamLines); the vehicle
// rectangle (ISV_PlaceVehicle); every output pixel outside the vehicle distributed over the
// camera lists, each with its ground point in the camera's turned frame (ISV_DistributePixels,
// by band and side rows); and one projection per list that turns the ground points into source
// pixels (ISV_BuildSingleTables, ISV_BuildOverlapTables). Working records: lut_internal.h.
#include "lut_internal.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include "lut_projection.h"

namespace {

// Camera pairs {A, B} of the pair lists, in index order.
const s32 s_as32PairCams[SV_LUT_PAIR_LISTS][2] = {{0, 2}, {1, 2}, {0, 4}, {1, 5},
                                                  {0, 4}, {1, 5}, {4, 3}, {5, 3}};

// trunc(v) clamped to [s32Lo, s32Hi], decided in floating point so that no out-of-range or
// NaN value is ever converted to int; NaN gives s32Nan.
s32 ISV_TruncClamped(f64 f64V, s32 s32Lo, s32 s32Hi, s32 s32Nan) {
    if (std::isnan(f64V)) {
        return s32Nan;
    }
    if (f64V <= static_cast<f64>(s32Lo)) {
        return s32Lo;
    }
    if (f64V >= static_cast<f64>(s32Hi)) {
        return s32Hi;
    }
    return static_cast<s32>(f64V);
}

// An image of this size can be indexed by s32 pixel indices.
bool ISV_SizeAddressable(s32 s32W, s32 s32H) {
    return s32W > 0 && s32H > 0 &&
           static_cast<s64>(s32W) * s32H <= std::numeric_limits<s32>::max();
}

// Clears every vector and zeroes every value of a result.
void ISV_ResetResult(SV_BIRDVIEW_LUT_S* out) {
    out->stSingleLut.clear();
    out->stOverlapLut.clear();
    out->stReserved.clear();
    out->s32VehicleWidth = 0;
    out->s32VehicleLength = 0;
    out->stVehiclePixSize = SV_RECT_S{0, 0, 0, 0};
    out->f32PixPerUnitX = 0.0f;
    out->f32PixPerUnitY = 0.0f;
    out->s32Width = 0;
    out->s32Height = 0;
    for (s32 s32I = 0; s32I < 4; s32I++) {
        out->s32DisplayDistence[s32I] = 0;
        out->f32OverlayAngle[s32I] = 0.0f;
    }
    out->f32MinX = 0.0f;
    out->f32MaxY = 0.0f;
}

// Side rows [s32Row0, s32Row1): left of the vehicle to camera s32LeftCam, right of it to
// s32RightCam, nothing inside it.
void ISV_FillSideRows(s32 s32Row0, s32 s32Row1, const SV_LUT_WORK_S& stWork,
                      const SV_RECT_S& stRect, s32 s32LeftCam, s32 s32RightCam,
                      SV_LUT_SINGLE_DST_S* pstSingle) {
    SV_LUT_SINGLE_DST_S& stLeft = pstSingle[s32LeftCam];
    SV_LUT_SINGLE_DST_S& stRight = pstSingle[s32RightCam];
    const s32 s32RightStart = stRect.s32X + stRect.s32Width;
    for (s32 s32Py = s32Row0; s32Py < s32Row1; s32Py++) {
        const f32 f32Y = stWork.f32MaxY - static_cast<f32>(s32Py) * stWork.f32PixVScale;
        for (s32 s32Px = 0; s32Px < stRect.s32X; s32Px++) {
            const f32 f32X = static_cast<f32>(s32Px) * stWork.f32PixHScale + stWork.f32MinX;
            stLeft.stPix.emplace_back(s32Px, s32Py);
            stLeft.stPoint.emplace_back(f32Y, -f32X, 0.0f);
        }
        for (s32 s32Px = s32RightStart; s32Px < stWork.s32Width; s32Px++) {
            const f32 f32X = static_cast<f32>(s32Px) * stWork.f32PixHScale + stWork.f32MinX;
            stRight.stPix.emplace_back(s32Px, s32Py);
            stRight.stPoint.emplace_back(-f32Y, f32X, 0.0f);
        }
    }
}

// Index of the half-resolution counterpart (x >> 1, y >> 1) of full-size pixel (x, y) in the
// (width >> 1) x (height >> 1) image, or -1 when it lies outside it (the last column or row of
// an odd size has no counterpart).
inline s32 ISV_HalfIndex(s32 s32X, s32 s32Y, s32 s32W, s32 s32H) {
    const s32 s32HalfW = s32W >> 1;
    const s32 s32HalfH = s32H >> 1;
    const s32 s32Hx = s32X >> 1;
    const s32 s32Hy = s32Y >> 1;
    if (s32Hx >= s32HalfW || s32Hy >= s32HalfH) {
        return -1;
    }
    return s32Hy * s32HalfW + s32Hx;
}

// Projects each of the six camera lists into its camera and appends its single table (full
// and half resolution entries, output and image pixels) to out->stSingleLut.
void ISV_BuildSingleTables(const InnerSV_SvmParamClass* pstParam, const SV_LUT_WORK_S& stWork,
                           const SV_LUT_SINGLE_DST_S* pstSingle, SV_BIRDVIEW_LUT_S* out) {
    const s32 s32OutW = stWork.s32Width;
    const s32 s32OutH = stWork.s32Height;
    std::vector<cv::Point2f> stImg;
    for (s32 s32Chn = 0; s32Chn < SV_CAMERA_COUNT; s32Chn++) {
        const SV_LUT_SINGLE_DST_S& stDst = pstSingle[s32Chn];
        if (stDst.stPix.empty()) {
            continue;
        }
        SV_CAMERA_PARAM_S stRecord;
        ISV_ProjectGround(pstParam, s32Chn, stDst.stPoint, &stImg, &stRecord);
        const s32 s32ImgW = stRecord.s32ImageSize[0];
        const s32 s32ImgH = stRecord.s32ImageSize[1];
        SV_LUT_SINGLE_S stLut;
        stLut.s32Chn = s32Chn;
        stLut.s32ImgWidth = s32ImgW;
        stLut.s32ImgHeight = s32ImgH;
        if (ISV_SizeAddressable(s32ImgW, s32ImgH)) {
            stLut.stEntry.reserve(stDst.stPix.size());
            stLut.stHalfEntry.reserve(stDst.stPix.size() / 4 + 1);
            for (size_t i = 0; i < stDst.stPix.size(); i++) {
                s32 s32U = 0;
                s32 s32V = 0;
                if (!ISV_SourcePixel(stImg[i], s32ImgW, s32ImgH, &s32U, &s32V)) {
                    continue;
                }
                const cv::Point& stPix = stDst.stPix[i];
                stLut.stEntry.push_back({stPix.y * s32OutW + stPix.x, s32V * s32ImgW + s32U});
                if (((stPix.x | stPix.y) & 1) == 0) {
                    const s32 s32HalfDst = ISV_HalfIndex(stPix.x, stPix.y, s32OutW, s32OutH);
                    const s32 s32HalfSrc = ISV_HalfIndex(s32U, s32V, s32ImgW, s32ImgH);
                    if (s32HalfDst >= 0 && s32HalfSrc >= 0) {
                        stLut.stHalfEntry.push_back({s32HalfDst, s32HalfSrc});
                    }
                }
            }
        }
        if (!stLut.stEntry.empty()) {
            out->stSingleLut.push_back(std::move(stLut));
        }
    }
}

// Projects each of the eight pair lists into both its cameras and appends its overlap table
// (entries with weights out of 32) to out->stOverlapLut; prints each list's pair.
void ISV_BuildOverlapTables(const InnerSV_SvmParamClass* pstParam, const SV_LUT_WORK_S& stWork,
                            const SV_LUT_MULT_DST_S* pstMult, SV_BIRDVIEW_LUT_S* out) {
    const s32 s32OutW = stWork.s32Width;
    const s32 s32OutH = stWork.s32Height;
    std::vector<cv::Point2f> stImgA;
    std::vector<cv::Point2f> stImgB;
    for (s32 s32List = 0; s32List < SV_LUT_PAIR_LISTS; s32List++) {
        const SV_LUT_MULT_DST_S& stDst = pstMult[s32List];
        if (stDst.stPix.empty()) {
            std::printf("**********stMultDst is empty**************\n");
            continue;
        }
        const s32 s32ChnA = stDst.s32Chn[0];
        const s32 s32ChnB = stDst.s32Chn[1];
        std::printf("chn[0]:%d  chn[1]:%d\n", s32ChnA, s32ChnB);
        SV_CAMERA_PARAM_S stRecA;
        SV_CAMERA_PARAM_S stRecB;
        ISV_ProjectGround(pstParam, s32ChnA, stDst.stPointA, &stImgA, &stRecA);
        ISV_ProjectGround(pstParam, s32ChnB, stDst.stPointB, &stImgB, &stRecB);
        const s32 s32WA = stRecA.s32ImageSize[0];
        const s32 s32HA = stRecA.s32ImageSize[1];
        const s32 s32WB = stRecB.s32ImageSize[0];
        const s32 s32HB = stRecB.s32ImageSize[1];
        const bool bUsableA = ISV_SizeAddressable(s32WA, s32HA);
        const bool bUsableB = ISV_SizeAddressable(s32WB, s32HB);

        SV_LUT_OVERLAP_S stLut;
        stLut.s32Chn[0] = s32ChnA;
        stLut.s32Chn[1] = s32ChnB;
        stLut.s32ImgWidthA = s32WA;
        stLut.s32ImgHeightA = s32HA;
        stLut.s32ImgWidthB = s32WB;
        stLut.s32ImgHeightB = s32HB;
        stLut.stEntry.reserve(stDst.stPix.size());
        for (size_t i = 0; i < stDst.stPix.size(); i++) {
            s32 s32UA = 0;
            s32 s32VA = 0;
            s32 s32UB = 0;
            s32 s32VB = 0;
            const bool bSeenA = bUsableA && ISV_SourcePixel(stImgA[i], s32WA, s32HA, &s32UA, &s32VA);
            const bool bSeenB = bUsableB && ISV_SourcePixel(stImgB[i], s32WB, s32HB, &s32UB, &s32VB);
            if (!bSeenA && !bSeenB) {
                continue;
            }
            // The pixel's weight (0..32) where both cameras see it, else all to the one that does.
            const s32 s32WeightA = !bSeenA ? 0 : (bSeenB ? stDst.s32Weight[i] : 32);
            const cv::Point& stPix = stDst.stPix[i];
            SV_LUT_BLEND_ENTRY_S stEntry;
            stEntry.s32DstIdx = stPix.y * s32OutW + stPix.x;
            stEntry.s32SrcIdxA = bSeenA ? s32VA * s32WA + s32UA : 0;
            stEntry.s32SrcIdxB = bSeenB ? s32VB * s32WB + s32UB : 0;
            stEntry.s32WeightA = s32WeightA;
            stEntry.s32WeightB = 32 - s32WeightA;
            stLut.stEntry.push_back(stEntry);
            if (((stPix.x | stPix.y) & 1) != 0) {
                continue;
            }
            SV_LUT_BLEND_ENTRY_S stHalf = stEntry;
            stHalf.s32DstIdx = ISV_HalfIndex(stPix.x, stPix.y, s32OutW, s32OutH);
            stHalf.s32SrcIdxA = bSeenA ? ISV_HalfIndex(s32UA, s32VA, s32WA, s32HA) : 0;
            stHalf.s32SrcIdxB = bSeenB ? ISV_HalfIndex(s32UB, s32VB, s32WB, s32HB) : 0;
            if (stHalf.s32DstIdx >= 0 && stHalf.s32SrcIdxA >= 0 && stHalf.s32SrcIdxB >= 0) {
                stLut.stHalfEntry.push_back(stHalf);
            }
        }
        if (!stLut.stEntry.empty()) {
            out->stOverlapLut.push_back(std::move(stLut));
        }
    }
}

}  // namespace

void ISV_GetSeamLine(f32 f32Line[3], const cv::Point2f& stPoint, const f32* pf32Angle,
                     bool bNegate) {
    f32 f32A = static_cast<f32>(std::tan(*pf32Angle));
    if (bNegate) {
        f32A = -f32A;
    }
    f32Line[0] = f32A;
    f32Line[1] = -1.0f;
    f32Line[2] = stPoint.y - f32A * stPoint.x;
}

s32 ISV_GetBlendWeight(const f32 f32Seam[3], const f32 f32Edge[3], bool bFlag, f32 f32X,
                       f32 f32Y) {
    // The diagonal through P = (x, y): y' = g * x' + k. A line p*x + q*y + r = 0 meets it at
    // x' = (r + k*q) / (-p - g*q), y' = (g*r - k*p) / (-p - g*q).
    const f64 f64G = bFlag ? 1.0 : -1.0;
    const f64 f64K = static_cast<f64>(f32Y) - f64G * f32X;
    const auto meet = [&](const f32 f32Line[3], f64* pf64X, f64* pf64Y) {
        const f64 f64Den = -static_cast<f64>(f32Line[0]) - f64G * f32Line[1];
        *pf64X = (f32Line[2] + f64K * f32Line[1]) / f64Den;
        *pf64Y = (f64G * f32Line[2] - f64K * f32Line[0]) / f64Den;
    };
    f64 f64AX = 0.0;
    f64 f64AY = 0.0;
    f64 f64BX = 0.0;
    f64 f64BY = 0.0;
    meet(f32Seam, &f64AX, &f64AY);
    meet(f32Edge, &f64BX, &f64BY);
    const f64 f64Num = std::fabs(f32X - f64AX) + std::fabs(f32Y - f64AY);
    const f64 f64Den = std::fabs(f64BX - f64AX) + std::fabs(f64BY - f64AY);
    // A diagonal parallel to a line (no meeting point) or two coinciding meeting points leave
    // the ratio undefined: share the pixel evenly. The lines and the point are f32 values of
    // magnitude ~1, so meeting points closer than ~1e-6 are indistinguishable (a pixel spans
    // ~1e-3).
    if (!std::isfinite(f64Num) || !std::isfinite(f64Den) || f64Den < 1e-6) {
        return 16;
    }
    const f64 f64W = 32.0 * f64Num / f64Den;
    if (!std::isfinite(f64W)) {
        return 16;
    }
    return ISV_TruncClamped(f64W, 0, 32, 16);
}

void ISV_FillBandRow(s32 s32Row, const SV_LUT_WORK_S* pstWork, bool bFront,
                     SV_LUT_SINGLE_DST_S* pstSingle, SV_LUT_MULT_DST_S* pstMult) {
    const SV_LUT_WORK_S& stWork = *pstWork;
    const f32* pf32SeamA = stWork.f32SeamLine[bFront ? 0 : 2];
    const f32* pf32SeamB = stWork.f32SeamLine[bFront ? 1 : 3];
    const f32 f32Edge[3] = {0.0f, -1.0f, bFront ? stWork.f32FrontY : stWork.f32BackY};
    const f32 f32S = bFront ? 1.0f : -1.0f;
    SV_LUT_MULT_DST_S& stLeft = pstMult[bFront ? 0 : 6];
    SV_LUT_MULT_DST_S& stRight = pstMult[bFront ? 1 : 7];
    SV_LUT_SINGLE_DST_S& stMid = pstSingle[bFront ? SV_ENUM_CAMERA_FRONT : SV_ENUM_CAMERA_BACK];
    const s32 s32OutW = stWork.s32Width;

    const f32 f32Y = stWork.f32MaxY - static_cast<f32>(s32Row) * stWork.f32PixVScale;
    // Columns where the two seams cross this row; a horizontal seam (a = 0) never does. The
    // crossings are clamped to the row in floating point.
    s32 s32NA = 0;
    if (pf32SeamA[0] != 0.0f) {
        const f32 f32XA = -(pf32SeamA[2] + pf32SeamA[1] * f32Y) / pf32SeamA[0];
        s32NA = ISV_TruncClamped((static_cast<f64>(f32XA) - stWork.f32MinX) * stWork.f32InvPixHScale,
                                 0, s32OutW, 0);
    }
    s32 s32NB = s32OutW;
    if (pf32SeamB[0] != 0.0f) {
        const f32 f32XB = -(pf32SeamB[2] + pf32SeamB[1] * f32Y) / pf32SeamB[0];
        s32NB = ISV_TruncClamped((static_cast<f64>(f32XB) - stWork.f32MinX) * stWork.f32InvPixHScale,
                                 0, s32OutW, s32OutW);
    }

    for (s32 s32Px = 0; s32Px < s32NA; s32Px++) {
        const f32 f32X = static_cast<f32>(s32Px) * stWork.f32PixHScale + stWork.f32MinX;
        stLeft.stPix.emplace_back(s32Px, s32Row);
        stLeft.s32Weight.push_back(ISV_GetBlendWeight(pf32SeamA, f32Edge, bFront, f32X, f32Y));
        stLeft.stPointA.emplace_back(f32Y, -f32X, 0.0f);
        stLeft.stPointB.emplace_back(f32S * f32X, f32S * f32Y, 0.0f);
    }
    for (s32 s32Px = s32NA; s32Px < s32NB; s32Px++) {
        const f32 f32X = static_cast<f32>(s32Px) * stWork.f32PixHScale + stWork.f32MinX;
        stMid.stPix.emplace_back(s32Px, s32Row);
        stMid.stPoint.emplace_back(f32S * f32X, f32S * f32Y, 0.0f);
    }
    for (s32 s32Px = std::max(s32NA, s32NB); s32Px < s32OutW; s32Px++) {
        const f32 f32X = static_cast<f32>(s32Px) * stWork.f32PixHScale + stWork.f32MinX;
        stRight.stPix.emplace_back(s32Px, s32Row);
        stRight.s32Weight.push_back(ISV_GetBlendWeight(pf32SeamB, f32Edge, !bFront, f32X, f32Y));
        stRight.stPointA.emplace_back(-f32Y, f32X, 0.0f);
        stRight.stPointB.emplace_back(f32S * f32X, f32S * f32Y, 0.0f);
    }
}

namespace {

// Empties *out and fills in what it reports of the set as given: vehicle width W and total
// length L, seam angles (radians) and display distances (vehicle-size units), and the output
// size (pixels). *ps32FrontL gets the length of the vehicle's front part.
void ISV_ReadSetIntoResult(InnerSV_SvmParamClass* pstParam, s32 s32OutW, s32 s32OutH,
                           SV_BIRDVIEW_LUT_S* out, s32* ps32FrontL) {
    s32 s32Size[2] = {0, 0};
    pstParam->InnerSV_GetVehicleSize(s32Size);
    *ps32FrontL = pstParam->s32VehicleSize[1];
    ISV_ResetResult(out);
    out->s32VehicleWidth = s32Size[0];
    out->s32VehicleLength = s32Size[1];
    out->s32Width = s32OutW;
    out->s32Height = s32OutH;
    for (s32 s32I = 0; s32I < 4; s32I++) {
        out->f32OverlayAngle[s32I] = pstParam->InnerSV_GetOverlayAngle(s32I);
        out->s32DisplayDistence[s32I] = pstParam->InnerSV_GetDisplayDistance(s32I);
    }
}

// True when the vehicle of *out (and its front part of s32FrontL vehicle-size units) and its
// output size can be mapped; otherwise logs a warning. Without a vehicle or an output there is
// nothing to map, and the scales would divide by zero.
bool ISV_CanMap(const SV_BIRDVIEW_LUT_S& stOut, s32 s32FrontL) {
    const s32 s32W = stOut.s32VehicleWidth;
    const s32 s32L = stOut.s32VehicleLength;
    if (s32W <= 0 || s32L <= 0 || s32FrontL < 0 || s32FrontL > s32L ||
        !ISV_SizeAddressable(stOut.s32Width, stOut.s32Height)) {
        LOG(WARNING) << "ISV_BuildLuts: no tables for vehicle " << s32W << " x " << s32L
                     << " (front part " << s32FrontL << ") and output " << stOut.s32Width
                     << " x " << stOut.s32Height;
        return false;
    }
    return true;
}

// Lays the output over the ground: normalised vehicle size and display lengths, units per
// pixel and their inverses, the vehicle's front and back edge and the output's edges into
// *pstWork (normalised units, pixels), the pixels per unit and the edges into *out. False, with
// a warning, when the area shown is empty or not finite.
bool ISV_LayOutOutput(SV_LUT_WORK_S* pstWork, SV_BIRDVIEW_LUT_S* out) {
    SV_LUT_WORK_S& stWork = *pstWork;
    const s32 s32W = out->s32VehicleWidth;
    const s32 s32L = out->s32VehicleLength;
    const s32 s32OutW = out->s32Width;
    const s32 s32OutH = out->s32Height;
    const s32 s32M = std::max(s32W, s32L);
    const f32 f32NW = static_cast<f32>(s32W * 2.0 / s32M);
    const f32 f32NL = static_cast<f32>(s32L * 2.0 / s32M);
    stWork.stNormalVhicleSize.f32Width = f32NW;
    stWork.stNormalVhicleSize.f32Height = f32NL;
    f32* pf32Fov = stWork.f32NormlFovLenth;
    for (s32 s32I = 0; s32I < 4; s32I++) {
        pf32Fov[s32I] = static_cast<f32>(2.0 * out->s32DisplayDistence[s32I] / s32M);
    }
    const f32 f32ShownW = pf32Fov[1] + pf32Fov[0] + f32NW;
    const f32 f32ShownL = pf32Fov[2] + f32NL + pf32Fov[3];
    if (!(f32ShownW > 0.0f && f32ShownL > 0.0f && std::isfinite(f32ShownW) &&
          std::isfinite(f32ShownL))) {
        LOG(WARNING) << "ISV_BuildLuts: no tables for a shown area of " << f32ShownW << " x "
                     << f32ShownL;
        return false;
    }
    out->f32PixPerUnitX = static_cast<f32>(s32OutW) / (pf32Fov[1] + (pf32Fov[0] + f32NW));
    out->f32PixPerUnitY = static_cast<f32>(s32OutH) / (pf32Fov[3] + (pf32Fov[2] + f32NL));
    stWork.f32PixHScale = f32ShownW / static_cast<f32>(s32OutW);
    stWork.f32PixVScale = f32ShownL / static_cast<f32>(s32OutH);
    stWork.f32InvPixHScale = 1.0f / stWork.f32PixHScale;
    stWork.f32InvPixVScale = 1.0f / stWork.f32PixVScale;
    stWork.f32FrontY = 0.5f * f32NL;
    stWork.f32BackY = -0.5f * f32NL;
    stWork.f32MinX = -0.5f * f32NW - pf32Fov[0];
    stWork.f32MaxY = 0.5f * f32NL + pf32Fov[2];
    stWork.s32Width = s32OutW;
    stWork.s32Height = s32OutH;
    out->f32MinX = stWork.f32MinX;
    out->f32MaxY = stWork.f32MaxY;
    LOG(INFO) << "stLuts.f32NormlFovLenth[2]:" << pf32Fov[2]
              << " stNormalVhicleSize.f32Height:" << f32NL
              << " stLuts.f32NormlFovLenth[3]:" << pf32Fov[3];
    LOG(INFO) << "f32PixVScale:" << stWork.f32PixVScale;
    return true;
}

// The four seam lines of pstWork (normalised units), each leaving its vehicle corner outwards
// at that corner's angle in pf32Angle (radians; front-left, front-right, back-left,
// back-right); each is printed to standard output.
void ISV_PlaceSeamLines(const f32 pf32Angle[4], SV_LUT_WORK_S* pstWork) {
    const f32 f32NW = pstWork->stNormalVhicleSize.f32Width;
    const cv::Point2f astCorner[4] = {{-0.5f * f32NW, pstWork->f32FrontY},
                                      {0.5f * f32NW, pstWork->f32FrontY},
                                      {-0.5f * f32NW, pstWork->f32BackY},
                                      {0.5f * f32NW, pstWork->f32BackY}};
    const bool abNegate[4] = {true, false, false, true};
    for (s32 s32I = 0; s32I < 4; s32I++) {
        f32* pf32Line = pstWork->f32SeamLine[s32I];
        ISV_GetSeamLine(pf32Line, astCorner[s32I], &pf32Angle[s32I], abNegate[s32I]);
        std::cout << "line" << s32I << "=[" << pf32Line[0] << ", " << pf32Line[1] << ", "
                  << pf32Line[2] << "]" << std::endl;
    }
}

// The vehicle rectangle in output pixels, clamped to the output.
SV_RECT_S ISV_PlaceVehicle(const SV_LUT_WORK_S& stWork) {
    const f32 f32NW = stWork.stNormalVhicleSize.f32Width;
    const f32 f32NL = stWork.stNormalVhicleSize.f32Height;
    const f32 f32RectX = (-stWork.f32MinX - 0.5f * f32NW) * stWork.f32InvPixHScale;
    const f32 f32RectY = (stWork.f32MaxY - 0.5f * f32NL) * stWork.f32InvPixVScale;
    const f32 f32RectW = f32NW * stWork.f32InvPixHScale;
    LOG(INFO) << "stNormalVhicleSize.f32Height:" << f32NL
              << " f32InvPixVScale:" << stWork.f32InvPixVScale;
    const f32 f32RectH = f32NL * stWork.f32InvPixVScale;
    const s32 s32Huge = 1 << 30;
    const s32 s32X0 = ISV_TruncClamped(f32RectX, -s32Huge, s32Huge, 0);
    const s32 s32Y0 = ISV_TruncClamped(f32RectY, -s32Huge, s32Huge, 0);
    const s32 s32X1 = s32X0 + ISV_TruncClamped(f32RectW, 0, s32Huge, 0);
    const s32 s32Y1 = s32Y0 + ISV_TruncClamped(f32RectH, 0, s32Huge, 0);
    const s32 s32OutW = stWork.s32Width;
    const s32 s32OutH = stWork.s32Height;
    SV_RECT_S stRect;
    stRect.s32X = std::min(std::max(s32X0, 0), s32OutW);
    stRect.s32Y = std::min(std::max(s32Y0, 0), s32OutH);
    stRect.s32Width = std::min(std::max(s32X1, stRect.s32X), s32OutW) - stRect.s32X;
    stRect.s32Height = std::min(std::max(s32Y1, stRect.s32Y), s32OutH) - stRect.s32Y;
    return stRect;
}

// Sets up the six camera lists and the SV_LUT_PAIR_LISTS pair lists empty, each with its
// cameras; announces it on standard output.
void ISV_InitDstLists(SV_LUT_SINGLE_DST_S* pstSingle, SV_LUT_MULT_DST_S* pstMult) {
    std::printf("ISV_InitDstVectsForFourChs\n");
    std::fflush(stdout);
    for (s32 s32I = 0; s32I < SV_CAMERA_COUNT; s32I++) {
        pstSingle[s32I].s32Chn = s32I;
    }
    for (s32 s32I = 0; s32I < SV_LUT_PAIR_LISTS; s32I++) {
        pstMult[s32I].s32Chn[0] = s_as32PairCams[s32I][0];
        pstMult[s32I].s32Chn[1] = s_as32PairCams[s32I][1];
    }
}

// Distributes every output pixel outside the vehicle rectangle stRect (pixels) over the camera
// and pair lists: the front band above the rectangle, the front side rows (cameras 0, 1) down
// to f64FrontShare of its height, the rear side rows (cameras 4, 5) to its bottom, the back
// band below it.
void ISV_DistributePixels(const SV_LUT_WORK_S& stWork, const SV_RECT_S& stRect,
                          f64 f64FrontShare, SV_LUT_SINGLE_DST_S* pstSingle,
                          SV_LUT_MULT_DST_S* pstMult) {
    const s32 s32OutW = stWork.s32Width;
    const s32 s32OutH = stWork.s32Height;
    // The side rows split the rectangle's rows at the front share, and the rear side rows end
    // with the rectangle. (Rounding the rear part on its own, as the front part is, would add
    // up to one row more than the rectangle for a share that falls on half a row, an odd
    // height with equal parts: that row would get no pixel under the vehicle's width and show
    // as a black line beneath it.)
    const s32 s32RectBottom = stRect.s32Y + stRect.s32Height;
    const s32 s32R1 = ISV_TruncClamped(
        static_cast<f32>(stRect.s32Height * f64FrontShare + 0.5) + static_cast<f32>(stRect.s32Y),
        stRect.s32Y, s32RectBottom, stRect.s32Y);
    const s32 s32R2 = s32RectBottom;

    const size_t sideCols = static_cast<size_t>(s32OutW - stRect.s32Width);
    pstSingle[SV_ENUM_CAMERA_FRONT].stPix.reserve(static_cast<size_t>(stRect.s32Y) * s32OutW);
    pstSingle[SV_ENUM_CAMERA_FRONT].stPoint.reserve(static_cast<size_t>(stRect.s32Y) * s32OutW);
    pstSingle[SV_ENUM_CAMERA_BACK].stPix.reserve(static_cast<size_t>(s32OutH - s32R2) * s32OutW);
    pstSingle[SV_ENUM_CAMERA_BACK].stPoint.reserve(static_cast<size_t>(s32OutH - s32R2) * s32OutW);
    for (s32 s32I : {0, 1, 4, 5}) {
        const size_t rows = static_cast<size_t>(s32I < 4 ? s32R1 - stRect.s32Y : s32R2 - s32R1);
        pstSingle[s32I].stPix.reserve(rows * sideCols);
        pstSingle[s32I].stPoint.reserve(rows * sideCols);
    }

    for (s32 s32Py = 0; s32Py < stRect.s32Y; s32Py++) {
        ISV_FillBandRow(s32Py, &stWork, true, pstSingle, pstMult);
    }
    ISV_FillSideRows(stRect.s32Y, s32R1, stWork, stRect, SV_ENUM_CAMERA_LEFT,
                     SV_ENUM_CAMERA_RIGHT, pstSingle);
    ISV_FillSideRows(s32R1, s32R2, stWork, stRect, SV_ENUM_CAMERA_EXTEND1, SV_ENUM_CAMERA_EXTEND2,
                     pstSingle);
    for (s32 s32Py = s32R2; s32Py < s32OutH; s32Py++) {
        ISV_FillBandRow(s32Py, &stWork, false, pstSingle, pstMult);
    }
}

}  // namespace

void ISV_BuildLuts(const SV_LUT_INPUT_S* in, SV_BIRDVIEW_LUT_S* out) {
    if (out == nullptr || in == nullptr || in->pstParam == nullptr) {
        return;
    }
    InnerSV_SvmParamClass* pstParam = in->pstParam;
    s32 s32FrontL = 0;
    ISV_ReadSetIntoResult(pstParam, in->s32Width, in->s32Height, out, &s32FrontL);
    if (!ISV_CanMap(*out, s32FrontL)) {
        return;
    }
    SV_LUT_WORK_S stWork;
    if (!ISV_LayOutOutput(&stWork, out)) {
        return;
    }
    ISV_PlaceSeamLines(out->f32OverlayAngle, &stWork);
    const SV_RECT_S stRect = ISV_PlaceVehicle(stWork);

    SV_LUT_SINGLE_DST_S astSingle[SV_CAMERA_COUNT];
    SV_LUT_MULT_DST_S astMult[SV_LUT_PAIR_LISTS];
    ISV_InitDstLists(astSingle, astMult);
    const f64 f64FrontShare = static_cast<f64>(s32FrontL) / out->s32VehicleLength;
    ISV_DistributePixels(stWork, stRect, f64FrontShare, astSingle, astMult);

    ISV_BuildSingleTables(pstParam, stWork, astSingle, out);
    ISV_BuildOverlapTables(pstParam, stWork, astMult, out);
    std::fflush(stdout);

    out->stVehiclePixSize = stRect;
}
