// Surround surface mesh generator: grid rows per camera, fisheye projection, triangulation.
//
// Radii, angles and weights are single precision; the ring limits of the corner rows divide
// those single-precision radii in double (see cornerRow).
#include "surroundsurface.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const f64 kPi = 3.14159265358979323846;
// A ray whose sine is below this runs along the vehicle edge and never meets it. Only ray 0
// does (sine 0 exactly); the next smallest sine is sin(pi/N), 0.052 for the renderer's N = 60,
// and stays above this bound for every N up to 3 million.
const f32 kMinRaySine = 1e-6f;

f32 clampUnit(f32 f32V) { return std::min(1.0f, std::max(-1.0f, f32V)); }

// Nearest integer, halves away from zero.
s32 nearest(f32 f32V) { return static_cast<s32>(std::lround(f32V)); }

// Everything the rows of one camera share.
struct GridContext {
    SurfaceGeometry geo;
    s32 n;             // rays per half turn
    f32 step;          // radial step
    s32 rings;
    f32 rowsPerRad;    // N / pi
    std::vector<f32> sinT, cosT;
    std::vector<f32> heights;    // bowl height of ring i
    std::vector<f32> bandStart;  // blend band start per band, row units
    std::vector<f32> bandEnd;    // blend band end per band, row units
};

void setElement(SurfaceElement* pstE, f32 f32R1, s32 s32J1, f32 f32R2, s32 s32J2, f32 f32Z,
                const GridContext& stC) {
    pstE->p1[0] = f32R1 * stC.cosT[s32J1];
    pstE->p1[1] = f32R1 * stC.sinT[s32J1];
    pstE->p1[2] = f32Z;
    pstE->p2[0] = f32R2 * stC.cosT[s32J2];
    pstE->p2[1] = f32R2 * stC.sinT[s32J2];
    pstE->p2[2] = f32Z;
}

// Blend weights (w1 for ray j, w2 for ray j-1) of band index l of a corner row.
void bandWeights(const GridContext& stC, s32 s32Band, s32 s32J, s32 s32Side, f32* pf32W1,
                 f32* pf32W2) {
    if (s32Band <= 0 || stC.bandStart.empty()) {
        *pf32W1 = *pf32W2 = 1.0f;
        return;
    }
    // Past the table (long fans): the outermost band holds on.
    const size_t szBand = std::min(static_cast<size_t>(s32Band), stC.bandStart.size() - 1);
    const f32 f32S = stC.bandStart[szBand];
    const f32 f32D = stC.bandEnd[szBand] - f32S;
    const f32 f32Inv = (f32D == 0.0f) ? 0.0f : 1.0f / f32D;
    const f32 f32A1 = (s32Side == 0) ? static_cast<f32>(s32J) : static_cast<f32>(stC.n - s32J);
    const f32 f32A2 =
        (s32Side == 0) ? static_cast<f32>(s32J - 1) : static_cast<f32>(stC.n - s32J + 1);
    const f32 f32Q1 = std::max(0.0f, std::trunc(f32A1 - f32S)) * f32Inv;
    const f32 f32Q2 = std::max(0.0f, std::trunc(f32A2 - f32S)) * f32Inv;
    *pf32W1 = std::min(1.0f, f32Q1 * f32Q1);
    *pf32W2 = std::min(1.0f, f32Q2 * f32Q2);
}

// The ray before ray j (ray 0 for j = 0).
s32 previousRay(s32 s32J) { return (s32J == 0) ? 0 : s32J - 1; }

// True when ray j meets the vehicle edge y = lim (at lim / sin theta_j).
bool meetsEdge(const GridContext& stC, s32 s32J) { return stC.sinT[s32J] >= kMinRaySine; }

// Row j of a side (-1: a plain row) without elements yet. False for a row that can have no
// area: row 0 lies between ray 0 and itself, and a row whose own ray runs along the vehicle
// edge has no place where its ground part starts. A row next to such a ray is kept; only
// its ground part goes (see plainRow and cornerRow).
bool startRow(const GridContext& stC, s32 s32J, s32 s32Side, SurfaceRow* pstRow) {
    pstRow->j = s32J;
    pstRow->side = s32Side;
    pstRow->elements.clear();
    return s32J >= 1 && s32J < stC.n && meetsEdge(stC, s32J);
}

// A row with weights 1: from the vehicle edge out to r0 on the ground, then the bowl rings.
bool plainRow(const GridContext& stC, s32 s32J, SurfaceRow* pstRow) {
    if (!startRow(stC, s32J, -1, pstRow)) {
        return false;
    }
    const s32 s32P = previousRay(s32J);
    const f32 f32Lim = stC.geo.lim;
    SurfaceElement stE;
    stE.w1 = stE.w2 = 1.0f;
    // Every element of the ground part needs a point on both rays: next to a ray along the
    // vehicle edge (ray 0) there is none, and the row keeps its bowl rings only.
    if (meetsEdge(stC, s32P)) {
        f32 f32B = f32Lim / stC.sinT[s32J];
        f32 f32E = f32Lim / stC.sinT[s32P];
        while (std::min(f32B, f32E) <= stC.geo.r0) {
            setElement(&stE, f32B, s32J, f32E, s32P, 0.0f, stC);
            pstRow->elements.push_back(stE);
            f32B += stC.step;
            f32E += stC.step;
        }
    }
    for (s32 s32I = 0; s32I < stC.rings; s32I++) {
        const f32 f32R = stC.geo.r0 + static_cast<f32>(s32I) * stC.step;
        setElement(&stE, f32R, s32J, f32R, s32P, stC.heights[s32I], stC);
        pstRow->elements.push_back(stE);
    }
    return !pstRow->elements.empty();
}

// A corner row of the front or back camera: weights from the blend bands.
bool cornerRow(const GridContext& stC, s32 s32J, s32 s32Side, SurfaceRow* pstRow) {
    if (!startRow(stC, s32J, s32Side, pstRow)) {
        return false;
    }
    const s32 s32P = previousRay(s32J);
    const f32 f32Lim = stC.geo.lim;
    // As in a plain row, next to a ray along the vehicle edge the ground part has no element;
    // its steps along ray j still advance the band index, which counts steps along that ray.
    const bool bGround = meetsEdge(stC, s32P);
    f32 f32F = f32Lim / stC.sinT[s32J];
    f32 f32E = bGround ? f32Lim / stC.sinT[s32P] : std::numeric_limits<f32>::infinity();
    s32 s32Band = nearest((f32F - stC.geo.k) / stC.step);
    SurfaceElement stE;
    while (std::min(f32F, f32E) <= stC.geo.r0) {
        if (bGround) {
            setElement(&stE, f32F, s32J, f32E, s32P, 0.0f, stC);
            bandWeights(stC, s32Band, s32J, s32Side, &stE.w1, &stE.w2);
            pstRow->elements.push_back(stE);
        }
        f32F += stC.step;
        f32E += stC.step;
        s32Band++;
    }
    // Ring limits from the single-precision radii, divided in double: for a {100, 300}
    // vehicle (rEnd - r0) / step is then just below 60, so corner rows end one ring short
    // of the plain rows.
    const f64 f64Step = stC.step;
    const f64 f64Cross = f32Lim / stC.sinT[s32J];
    const s32 s32First =
        std::max(0, static_cast<s32>(std::trunc((f64Cross - stC.geo.r0) / f64Step)));
    const s32 s32End = std::min(
        stC.rings,
        static_cast<s32>(std::trunc((static_cast<f64>(stC.geo.rEnd) - stC.geo.r0) / f64Step)));
    for (s32 s32I = s32First; s32I < s32End; s32I++) {
        const f32 f32R = stC.geo.r0 + static_cast<f32>(s32I) * stC.step;
        setElement(&stE, f32R, s32J, f32R, s32P, stC.heights[s32I], stC);
        bandWeights(stC, s32Band, s32J, s32Side, &stE.w1, &stE.w2);
        pstRow->elements.push_back(stE);
        s32Band++;
    }
    return !pstRow->elements.empty();
}

bool makeContext(s32 s32Cam, const s32 vehicleSize[2], const SurfaceParams& params,
                 GridContext* pstC) {
    if (!SurroundSurface::geometry(s32Cam, vehicleSize, params, &pstC->geo)) {
        return false;
    }
    pstC->n = params.angularSteps;
    pstC->step = params.radialStep;
    pstC->rings = params.rings;
    pstC->rowsPerRad = static_cast<f32>(pstC->n / kPi);
    const f32 f32Delta = static_cast<f32>(kPi / pstC->n);
    pstC->sinT.resize(static_cast<size_t>(pstC->n));
    pstC->cosT.resize(static_cast<size_t>(pstC->n));
    for (s32 s32J = 0; s32J < pstC->n; s32J++) {
        const f32 f32Theta = static_cast<f32>(s32J) * f32Delta;
        pstC->sinT[static_cast<size_t>(s32J)] = std::sin(f32Theta);
        pstC->cosT[static_cast<size_t>(s32J)] = std::cos(f32Theta);
    }
    pstC->heights.resize(static_cast<size_t>(pstC->rings));
    for (s32 s32I = 0; s32I < pstC->rings; s32I++) {
        const f32 f32H = static_cast<f32>(s32I + 1) * pstC->step;
        pstC->heights[static_cast<size_t>(s32I)] = f32H * f32H;
    }
    if (s32Cam >= SV_ENUM_CAMERA_FRONT) {
        const SurfaceGeometry& stG = pstC->geo;
        const s32 s32JB = stG.cornerRows;
        const s32 s32Bands = static_cast<s32>(
            std::trunc(static_cast<f32>(nearest((stG.r0 - 1.0f) / pstC->step)) +
                       static_cast<f32>(pstC->rings)));
        const f32 f32G = static_cast<f32>(pstC->n - s32JB) * f32Delta + stG.alpha;
        const f32 f32SinG = std::sin(f32G);
        f32 f32M = stG.k;
        for (s32 s32I = 0; s32I < s32Bands; s32I++) {
            pstC->bandStart.push_back(std::asin(clampUnit(stG.ay / f32M)) * pstC->rowsPerRad);
            pstC->bandEnd.push_back(
                (std::asin(clampUnit(stG.k * f32SinG / f32M)) + stG.alpha) * pstC->rowsPerRad);
            f32M += pstC->step;
        }
    }
    return true;
}

// Pixel positions of a row's points (P1, P2 of each element in order). Points that cannot
// belong to the visible ground are marked with y = -1: the first point that falls into the
// picture sets a reference row, and every point at or below it (y not smaller) is dropped,
// which removes the near edge and the fold-back of points far off the optical axis.
std::vector<cv::Point2d> projectRow(const SurfaceRow& stRow, bool bFlat,
                                    const SV_CAMERA_PARAM_S& stCam) {
    std::vector<cv::Point3d> stObject;
    stObject.reserve(stRow.elements.size() * 2);
    for (const SurfaceElement& stE : stRow.elements) {
        stObject.emplace_back(stE.p1[0], stE.p1[1], bFlat ? 0.0 : stE.p1[2]);
        stObject.emplace_back(stE.p2[0], stE.p2[1], bFlat ? 0.0 : stE.p2[2]);
    }
    std::vector<cv::Point2d> stPixels;
    try {
        const cv::Matx33d stK(stCam.f64K);
        const cv::Vec3d stR(stCam.f64Rotate);
        const cv::Vec3d stT(stCam.f64Translate);
        const cv::Vec4d stD(g_f64DistortCoef, 0.0, 0.0, 0.0);
        cv::fisheye::projectPoints(stObject, stPixels, stR, stT, stK, stD, 0.0);
    } catch (const cv::Exception&) {
        stPixels.assign(stObject.size(), cv::Point2d(-1.0, -1.0));
        return stPixels;
    }
    const f64 f64W = stCam.s32ImageSize[0];
    const f64 f64H = stCam.s32ImageSize[1];
    f64 f64Ref = -1.0;
    for (const cv::Point2d& stP : stPixels) {
        if (stP.x >= 0.0 && stP.x < f64W && stP.y >= 0.0 && stP.y < f64H) {
            f64Ref = stP.y;
            break;
        }
    }
    for (cv::Point2d& stP : stPixels) {
        if (stP.y >= f64Ref) {
            stP.y = -1.0;
        }
    }
    return stPixels;
}

void toDisplay(s32 s32Cam, const f32 p[3], bool bFlat, SurfaceVertex* pstV) {
    const f32 f32X = p[0];
    const f32 f32Y = p[1];
    switch (s32Cam) {
        case SV_ENUM_CAMERA_LEFT:
            pstV->x = -f32X;
            pstV->y = -f32Y;
            break;
        case SV_ENUM_CAMERA_RIGHT:
            pstV->x = f32X;
            pstV->y = f32Y;
            break;
        case SV_ENUM_CAMERA_FRONT:
            pstV->x = -f32Y;
            pstV->y = f32X;
            break;
        default:
            pstV->x = f32Y;
            pstV->y = -f32X;
            break;
    }
    pstV->z = bFlat ? 0.0f : p[2];
}

void triangulateRow(s32 s32Cam, const SurfaceRow& stRow, const std::vector<cv::Point2d>& stPix,
                    bool bFlat, const SV_CAMERA_PARAM_S& stCam, SurroundSurface::Mesh* pstMesh) {
    const size_t szCount = stRow.elements.size();
    if (szCount < 4 || stPix.size() != szCount * 2) {
        return;
    }
    const f64 f64W = stCam.s32ImageSize[0];
    const f64 f64H = stCam.s32ImageSize[1];
    auto inside = [&](const cv::Point2d& stP) {
        return stP.x >= 0.0 && stP.x < f64W && stP.y >= 0.0 && stP.y < f64H;
    };
    auto vertex = [&](const f32 p[3], const cv::Point2d& stP, f32 f32W) {
        SurfaceVertex stV;
        toDisplay(s32Cam, p, bFlat, &stV);
        stV.u = static_cast<f32>(stP.x / f64W);
        stV.v = static_cast<f32>(stP.y / f64H);
        stV.w = f32W;
        return stV;
    };
    for (size_t szI = 0; szI + 1 < szCount; szI++) {
        const SurfaceElement& stA = stRow.elements[szI];
        const SurfaceElement& stB = stRow.elements[szI + 1];
        const cv::Point2d& stP1A = stPix[2 * szI];
        const cv::Point2d& stP2A = stPix[2 * szI + 1];
        const cv::Point2d& stP1B = stPix[2 * szI + 2];
        const cv::Point2d& stP2B = stPix[2 * szI + 3];
        if (!inside(stP1A) || !inside(stP2A) || !inside(stP1B) || !inside(stP2B)) {
            continue;
        }
        const SurfaceVertex stV1A = vertex(stA.p1, stP1A, stA.w1);
        const SurfaceVertex stV2A = vertex(stA.p2, stP2A, stA.w2);
        const SurfaceVertex stV1B = vertex(stB.p1, stP1B, stB.w1);
        const SurfaceVertex stV2B = vertex(stB.p2, stP2B, stB.w2);
        pstMesh->push_back(stV1A);
        pstMesh->push_back(stV2A);
        pstMesh->push_back(stV1B);
        pstMesh->push_back(stV2A);
        pstMesh->push_back(stV2B);
        pstMesh->push_back(stV1B);
    }
}

}  // namespace

bool SurroundSurface::geometry(s32 s32Cam, const s32 vehicleSize[2], const SurfaceParams& params,
                               SurfaceGeometry* out) {
    if (vehicleSize == nullptr || out == nullptr || s32Cam < SV_ENUM_CAMERA_LEFT ||
        s32Cam > SV_ENUM_CAMERA_BACK) {
        return false;
    }
    if (vehicleSize[0] <= 0 || vehicleSize[1] <= 0) {
        return false;
    }
    if (params.angularSteps <= 0 || params.rings < 0 || !(params.radialStep > 0.0f) ||
        !std::isfinite(params.radialStep) || !std::isfinite(params.bowlFactor) ||
        !std::isfinite(params.overlapAngle)) {
        return false;
    }
    SurfaceGeometry stG;
    const f32 f32W = static_cast<f32>(vehicleSize[0]);
    const f32 f32L = static_cast<f32>(vehicleSize[1]);
    const f32 f32Max = std::max(f32W, f32L);
    const f32 f32Min = std::min(f32W, f32L);
    const f32 f32Ratio = f32Min / f32Max;
    stG.ax = f32W / f32Max;
    stG.ay = f32L / f32Max;
    stG.k = std::sqrt(1.0f + f32Ratio * f32Ratio);
    stG.lim = (s32Cam <= SV_ENUM_CAMERA_RIGHT) ? stG.ax : stG.ay;
    stG.r0 = params.bowlFactor * stG.k;
    stG.rEnd = stG.r0 + params.radialStep * static_cast<f32>(params.rings);
    const s32 s32N = params.angularSteps;
    const f32 f32RowsPerRad = static_cast<f32>(s32N / kPi);
    const f32 f32Delta = static_cast<f32>(kPi / s32N);
    if (s32Cam <= SV_ENUM_CAMERA_RIGHT) {
        const s32 s32J0 = static_cast<s32>(std::trunc(std::atan(stG.ax / stG.ay) * f32RowsPerRad));
        stG.firstRow = s32J0;
        stG.lastRow = s32N - s32J0 - 1;
        stG.cornerRows = 0;
        stG.alpha = params.overlapAngle;
    } else {
        const s32 s32JA = static_cast<s32>(
            std::trunc(std::asin(clampUnit(stG.ay / stG.rEnd)) * f32RowsPerRad));
        const s32 s32JB = static_cast<s32>(std::trunc(std::atan(stG.ay / stG.ax) * f32RowsPerRad));
        stG.firstRow = s32JA;
        stG.lastRow = s32N - s32JA - 1;
        stG.cornerRows = s32JB;
        stG.alpha = std::max(static_cast<f32>(s32JA) * f32Delta,
                             std::min(params.overlapAngle, static_cast<f32>(s32JB) * f32Delta));
    }
    *out = stG;
    return true;
}

std::vector<SurfaceRow> SurroundSurface::buildGrid(s32 s32Cam, const s32 vehicleSize[2],
                                                   const SurfaceParams& params) {
    std::vector<SurfaceRow> stRows;
    GridContext stC;
    if (!makeContext(s32Cam, vehicleSize, params, &stC)) {
        return stRows;
    }
    SurfaceRow stRow;
    const SurfaceGeometry& stG = stC.geo;
    if (s32Cam <= SV_ENUM_CAMERA_RIGHT) {
        for (s32 s32J = stG.firstRow; s32J <= stG.lastRow; s32J++) {
            if (plainRow(stC, s32J, &stRow)) {
                stRows.push_back(stRow);
            }
        }
        return stRows;
    }
    const s32 s32JA = stG.firstRow;
    const s32 s32JB = stG.cornerRows;
    const s32 s32N = stC.n;
    // The side flag belongs to a whole run of corner rows: 1 once the run starts at or past
    // the middle of the fan.
    auto runSide = [&](s32 s32First) { return (s32First >= s32N / 2) ? 1 : 0; };
    const s32 s32LeftSide = runSide(s32JA);
    for (s32 s32J = s32JA; s32J <= s32JB - 1; s32J++) {
        if (cornerRow(stC, s32J, s32LeftSide, &stRow)) {
            stRows.push_back(stRow);
        }
    }
    for (s32 s32J = s32JB; s32J <= s32N - s32JB; s32J++) {
        if (plainRow(stC, s32J, &stRow)) {
            stRows.push_back(stRow);
        }
    }
    const s32 s32RightFirst = s32N - s32JB + 1;
    const s32 s32RightSide = runSide(s32RightFirst);
    for (s32 s32J = s32RightFirst; s32J <= stG.lastRow; s32J++) {
        if (cornerRow(stC, s32J, s32RightSide, &stRow)) {
            stRows.push_back(stRow);
        }
    }
    return stRows;
}

void SurroundSurface::generate(const std::vector<SV_CAMERA_PARAM_S>& cameras,
                               const s32 vehicleSize[2], const SurfaceParams& params,
                               std::vector<Mesh>* bowlMeshes, std::vector<s32>* bowlCounts,
                               std::vector<Mesh>* flatMeshes, std::vector<s32>* flatCounts) {
    if (cameras.empty() || bowlMeshes == nullptr || bowlCounts == nullptr ||
        flatMeshes == nullptr || flatCounts == nullptr) {
        return;
    }
    const size_t szCams = std::min<size_t>(cameras.size(), 4);
    for (size_t szCam = 0; szCam < szCams; szCam++) {
        const s32 s32Cam = static_cast<s32>(szCam);
        const SV_CAMERA_PARAM_S& stCam = cameras[szCam];
        Mesh stBowl;
        Mesh stFlat;
        const std::vector<SurfaceRow> stRows = buildGrid(s32Cam, vehicleSize, params);
        for (const SurfaceRow& stRow : stRows) {
            triangulateRow(s32Cam, stRow, projectRow(stRow, false, stCam), false, stCam, &stBowl);
            triangulateRow(s32Cam, stRow, projectRow(stRow, true, stCam), true, stCam, &stFlat);
        }
        bowlCounts->push_back(static_cast<s32>(stBowl.size()));
        flatCounts->push_back(static_cast<s32>(stFlat.size()));
        bowlMeshes->push_back(std::move(stBowl));
        flatMeshes->push_back(std::move(stFlat));
    }
}
