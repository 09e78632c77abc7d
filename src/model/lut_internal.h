// Working records and step helpers of the bird's-eye table build (internal to the model layer:
// the builder in lut.cpp and its tests). Frames and units: lut.h.
#ifndef SV_MODEL_LUT_INTERNAL_H
#define SV_MODEL_LUT_INTERNAL_H

#include <vector>

#include <opencv2/core.hpp>

#include "lut.h"

// Normalised vehicle size of one build.
typedef struct {
    f32 f32Width;   // nW
    f32 f32Height;  // nL (the length)
} SV_LUT_NORMAL_SIZE_S;

// Working state of one build (normalised units, output pixels).
typedef struct {
    SV_LUT_NORMAL_SIZE_S stNormalVhicleSize;
    f32 f32NormlFovLenth[4];  // display lengths left, right, front, back
    f32 f32SeamLine[4][3];    // a*x + b*y + c = 0 through each vehicle corner
    f32 f32MinX;              // x of the output's left edge
    f32 f32MaxY;              // y of the output's top edge
    f32 f32PixHScale;         // units per pixel across
    f32 f32PixVScale;         // units per pixel along
    f32 f32InvPixHScale;      // pixels per unit across
    f32 f32InvPixVScale;      // pixels per unit along
    f32 f32FrontY;            // y of the vehicle's front edge (yF)
    f32 f32BackY;             // y of the vehicle's back edge (yB)
    s32 s32Width;             // output size
    s32 s32Height;
} SV_LUT_WORK_S;

// Output pixels one camera supplies alone, each with the ground point it shows, given in the
// camera's turned frame (z = 0).
typedef struct {
    s32 s32Chn;
    std::vector<cv::Point> stPix;
    std::vector<cv::Point3f> stPoint;
} SV_LUT_SINGLE_DST_S;

// Output pixels two cameras share: the ground point in camera A's and in camera B's turned
// frame, and camera A's blend weight (0..32) per pixel.
typedef struct {
    s32 s32Chn[2];
    std::vector<cv::Point> stPix;
    std::vector<cv::Point3f> stPointA;
    std::vector<cv::Point3f> stPointB;
    std::vector<s32> s32Weight;
} SV_LUT_MULT_DST_S;

// Number of camera-pair lists of a build; pairs in index order (0, 2), (1, 2), (0, 4), (1, 5),
// (0, 4), (1, 5), (4, 3), (5, 3). Only lists 0, 1 (front corners), 6 and 7 (back corners) are
// ever filled.
#define SV_LUT_PAIR_LISTS 8

// Seam line a*x + b*y + c = 0 through stPoint (x0, y0) leaving it at *pf32Angle (radians) to
// the x axis: a = tan(angle) (negated when bNegate), b = -1, c = y0 - a * x0.
void ISV_GetSeamLine(f32 f32Line[3], const cv::Point2f& stPoint, const f32* pf32Angle,
                     bool bNegate);

// Camera A's blend weight (0..32) of ground point (x, y) between a seam line (weight 0 on it)
// and the vehicle's edge line (32 on it), measured along the diagonal through the point (slope
// +1 when bFlag, else -1) in L1 distance. 16 where that measure is undefined (the diagonal
// parallel to a line, the two meeting points coinciding).
s32 ISV_GetBlendWeight(const f32 f32Seam[3], const f32 f32Edge[3], bool bFlag, f32 f32X, f32 f32Y);

// Distributes output row s32Row of the front (bFront) or back band over the band's single
// camera (2 or 3) and its two corner pairs (lists 0, 1 or 6, 7). pstSingle has 6 lists indexed
// by camera, pstMult SV_LUT_PAIR_LISTS lists.
void ISV_FillBandRow(s32 s32Row, const SV_LUT_WORK_S* pstWork, bool bFront,
                     SV_LUT_SINGLE_DST_S* pstSingle, SV_LUT_MULT_DST_S* pstMult);

#endif  // SV_MODEL_LUT_INTERNAL_H
