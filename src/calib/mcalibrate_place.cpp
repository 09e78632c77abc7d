// The rules of the cameras' places on the vehicle (mcalibrate_place.h), judged on poses in the
// calibrated world.
#include "mcalibrate_place.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "mcalibrate.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

// Largest inward lean of an optical axis from the upright plane through the camera that faces
// outwards (its side's plane for a side camera, the front or rear face's for an end camera),
// degrees. The vehicle's body lies inwards of that plane, so a camera d out from the body at
// height h has its axis on its own body (or on the ground hidden under it) once it leans more
// than atan(d / h) inwards; no surround-view mount spends its image centre there. Mirror
// cameras reach farthest out, d up to about 30 cm at h of 90 cm or more: at most 18 degrees;
// cameras on the body, or higher up, less. A camera looking straight down leans by its mount's
// error only, while a wrong image that the adjustment explains by a camera turned to look back
// over the vehicle leans far more. Figures: tools/sighting_figures; docs/measurements.md,
// "The outward rule".
const f64 kMaxInwardLeanDeg = 20.0;

// Largest sideways lean of an end camera's optical axis from the upright plane along the side
// cameras' axis through it, degrees. An end camera of this layout looks along the vehicle at
// the two markers of its end, so its axis leaves the side cameras' axis only by its mount's
// tolerance, the calibration's own error and that axis's own (the side pairs' mounting
// asymmetry), a few degrees each; a wrong image that the adjustment explains by an end camera
// turned on the ground, looking sideways, leans further. The vehicle frame is no reference
// here: it runs from the back camera to the front one, so it turns by atan(2 d / L) when the
// end cameras sit d off the centre line in opposite directions (15.5 degrees for d = 50 on a
// car 360 long). Figures: tools/sighting_figures; docs/measurements.md, "The along rule".
//
// The side cameras have no rule of this kind: their heading along the vehicle is their mount's
// choice (turned towards their end, back along the side from a mirror arm, along the side
// outright), and the wrong results that pass the other checks lean along it hardly further
// than good rigs do (docs/measurements.md, "The side cameras' heading").
const f64 kMaxSidewaysLeanDeg = 15.0;

// Farthest a side camera may reach past the end camera of its end (a front side camera ahead
// of the front camera, a rear one behind the back camera), as a share of the end cameras'
// distance along the vehicle. Mirror heads on arms reach past the front face by the arm's
// reach (some 60 to 70 cm at most, on coaches 8 m and longer), cameras at the rear corners
// past the rear face by a bumper's depth: under a tenth of the length on any vehicle of this
// layout. A side camera that takes the far corner marker of its side for one of its own (a
// short car's side cameras see all three markers of their side) is explained a marker's
// spacing further along its side and lands a quarter of the length and more past its end
// camera. The bound lies between the two. Figures: tools/sighting_figures;
// docs/measurements.md, "The reach rule".
const f64 kMaxSideReachShare = 0.2;

// The sides, order, front and back rules have no bound of their own: they compare the order
// of camera centres, which a rig of this layout keeps by a good part of its vehicle's width
// or length (docs/measurements.md, "The sides rule", "The order rule", "The front and back
// rules").
//
// Why the end cameras are compared with the other end's pair only: the front camera sits on
// the front face and the rear pair on the sides towards the rear (each of them sees a marker
// behind a rear corner and one beside the middle), so the rear part of the body lies between
// them; the front pair sits anywhere from the middle of the sides to mirror heads on arms
// ahead of the front face (buses and coaches carry them 15 to 60 cm ahead), so it is not
// compared with the front camera: the comparison would refuse every rig whose mirror heads
// reach past the front camera, and every input given to such a rig. Alike, the back camera on
// the rear face lies behind the front pair, while the rear pair can sit level with it or
// behind it (cameras at the rear corners, a back camera set into the face).

namespace {

constexpr f64 kRadToDeg = 57.29577951308232;

// One camera in the world: centre and optical axis (unit, camera z in the world).
struct Placed {
    cv::Vec3d vCentre;
    cv::Vec3d vAxis;
};

std::string describe(s32 s32Camera) {
    return "camera " + std::to_string(s32Camera) + " (" + ISV_CameraPlaceName(s32Camera) + ")";
}

std::string number(f64 f64Value) {
    char s8Buf[32];
    std::snprintf(s8Buf, sizeof s8Buf, "%.1f", f64Value);
    return s8Buf;
}

bool isLeft(s32 s32Camera) { return s32Camera == SV_ENUM_CAMERA_LEFT || s32Camera == SV_ENUM_CAMERA_EXTEND1; }
bool isRight(s32 s32Camera) { return s32Camera == SV_ENUM_CAMERA_RIGHT || s32Camera == SV_ENUM_CAMERA_EXTEND2; }

// Keeps the smallest margin of a rule and its camera.
void noteMargin(SV_PLACE_JUDGEMENT_S& stOut, SV_PLACE_RULE_E eRule, s32 s32Camera, f64 f64Margin) {
    if (f64Margin < stOut.f64Margin[eRule] || stOut.s32MarginCamera[eRule] < 0) {
        stOut.f64Margin[eRule] = f64Margin;
        stOut.s32MarginCamera[eRule] = s32Camera;
    }
}

void addBreach(SV_PLACE_JUDGEMENT_S& stOut, SV_PLACE_RULE_E eRule, s32 s32Camera, const std::string& strText) {
    stOut.vecBreaches.push_back(SV_PLACE_BREACH_S{eRule, s32Camera, strText});
}

// Degrees of the angle whose sine is given (clamped to [-1, 1] against rounding).
f64 asinDeg(f64 f64Sine) { return std::asin(std::max(-1.0, std::min(1.0, f64Sine))) * kRadToDeg; }

// One camera judged by a lean rule (outward, along): its lean, degrees, against the rule's
// bound; kept as the largest lean and the margin, and beyond the bound a breach "camera c
// (place) <what>: its optical axis leans <lean> degrees <where> (at most <bound> pass)".
void judgeLean(SV_PLACE_JUDGEMENT_S& stOut, SV_PLACE_RULE_E eRule, s32 s32Camera, f64 f64Lean, f64 f64Bound,
               f64* pf64MaxLean, const char* pszWhat, const std::string& strWhere) {
    *pf64MaxLean = std::max(*pf64MaxLean, f64Lean);
    const f64 f64Margin = f64Bound - f64Lean;
    noteMargin(stOut, eRule, s32Camera, f64Margin);
    if (!(f64Margin >= 0.0))
        addBreach(stOut, eRule, s32Camera,
                  describe(s32Camera) + " " + pszWhat + ": its optical axis leans " + number(f64Lean) + " degrees " +
                      strWhere + " (at most " + number(f64Bound) + " pass)");
}

// The direction across the vehicle to its right (unit, on the ground) by the side cameras: the
// line from the rear pair's midpoint (4, 5) to the front pair's (0, 1) turned a quarter turn
// clockwise seen from above; with one pair, the line from its left camera to its right one;
// else, or where the cameras give no direction, vFrameX (the vehicle frame's x). The sign
// follows vFrameX.
cv::Vec3d sideCamerasAcross(const std::map<int, Placed>& cams, const cv::Vec3d& vFrameX) {
    auto has = [&](s32 a, s32 b) { return cams.count(a) && cams.count(b); };
    auto ground = [&](s32 c) { return cv::Vec3d(cams.at(c).vCentre[0], cams.at(c).vCentre[1], 0.0); };
    cv::Vec3d vAcross(0.0, 0.0, 0.0);
    const bool bFront = has(SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT);
    const bool bRear = has(SV_ENUM_CAMERA_EXTEND1, SV_ENUM_CAMERA_EXTEND2);
    if (bFront && bRear) {
        const cv::Vec3d vAlong = 0.5 * (ground(SV_ENUM_CAMERA_LEFT) + ground(SV_ENUM_CAMERA_RIGHT)) -
                                 0.5 * (ground(SV_ENUM_CAMERA_EXTEND1) + ground(SV_ENUM_CAMERA_EXTEND2));
        vAcross = cv::Vec3d(vAlong[1], -vAlong[0], 0.0);  // along cross z, z up
    } else if (bFront) {
        vAcross = ground(SV_ENUM_CAMERA_RIGHT) - ground(SV_ENUM_CAMERA_LEFT);
    } else if (bRear) {
        vAcross = ground(SV_ENUM_CAMERA_EXTEND2) - ground(SV_ENUM_CAMERA_EXTEND1);
    }
    const f64 f64Norm = cv::norm(vAcross);
    if (!(f64Norm > 0.0 && std::isfinite(f64Norm))) return vFrameX;
    return (vAcross.dot(vFrameX) < 0.0 ? -1.0 : 1.0) / f64Norm * vAcross;
}

}  // namespace

SV_PLACE_JUDGEMENT_S ISV_JudgeCameraPlaces(const std::map<int, SV_CAMERA_EXTRINSIC_S>& poses) {
    SV_PLACE_JUDGEMENT_S stOut;
    for (int i = 0; i < SV_PLACE_RULE_COUNT; ++i) {
        stOut.f64Margin[i] = HUGE_VAL;
        stOut.s32MarginCamera[i] = -1;
    }
    stOut.f64MaxInwardLeanDeg = -HUGE_VAL;
    stOut.f64MaxSidewaysLeanDeg = -HUGE_VAL;
    stOut.f64MaxSideReachShare = -HUGE_VAL;

    std::map<int, Placed> cams;
    std::map<int, cv::Mat> centres;
    for (const auto& entry : poses) {
        cv::Matx33d mR;
        cv::Rodrigues(cv::Vec3d(entry.second.f64Rotate), mR);
        const cv::Vec3d vT(entry.second.f64Translate);
        cams[entry.first] = Placed{-(mR.t() * vT), cv::Vec3d(mR(2, 0), mR(2, 1), mR(2, 2))};
        centres[entry.first] = cv::Mat(cams[entry.first].vCentre, true);
    }

    // The vehicle frame's y (forwards) and x (to the right) on the ground, from the
    // alignment's references of its two ends.
    f64 f64Front[2] = {0.0, 0.0}, f64Back[2] = {0.0, 0.0};
    const bool bRefs = ISV_VehicleEndReference(centres, SV_ENUM_CAMERA_FRONT, f64Front) &&
                       ISV_VehicleEndReference(centres, SV_ENUM_CAMERA_BACK, f64Back);
    const cv::Vec2d vAlong(f64Front[0] - f64Back[0], f64Front[1] - f64Back[1]);
    const f64 f64Len = bRefs ? std::hypot(vAlong[0], vAlong[1]) : 0.0;
    if (!(f64Len > 0.0 && std::isfinite(f64Len))) {
        const bool bFront = cams.count(SV_ENUM_CAMERA_FRONT) || !cams.count(SV_ENUM_CAMERA_BACK);
        const s32 s32Cam = bFront ? SV_ENUM_CAMERA_FRONT : SV_ENUM_CAMERA_BACK;
        addBreach(stOut, bFront ? SV_PLACE_FRONT : SV_PLACE_BACK, s32Cam,
                  "no direction along the vehicle: its back and front references lie on one spot of the "
                  "ground (" + describe(s32Cam) + ")");
        return stOut;
    }
    const cv::Vec3d vY(vAlong[0] / f64Len, vAlong[1] / f64Len, 0.0);
    const cv::Vec3d vX(vY[1], -vY[0], 0.0);  // y cross z, z up
    auto x = [&](s32 c) { return cams.at(c).vCentre.dot(vX); };
    auto y = [&](s32 c) { return cams.at(c).vCentre.dot(vY); };

    // Sides: every left camera left of every right one.
    for (s32 l : {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_EXTEND1}) {
        if (!cams.count(l)) continue;
        for (s32 r : {SV_ENUM_CAMERA_RIGHT, SV_ENUM_CAMERA_EXTEND2}) {
            if (!cams.count(r)) continue;
            const f64 f64Margin = x(r) - x(l);
            noteMargin(stOut, SV_PLACE_SIDES, l, f64Margin);
            if (!(f64Margin > 0.0))
                addBreach(stOut, SV_PLACE_SIDES, l,
                          describe(l) + " is not left of " + describe(r) + ": it lies " + number(-f64Margin) +
                              " units right of it");
        }
    }
    // Order along each side: the first camera of the side ahead of the second one.
    const s32 kPairs[2][2] = {{SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_EXTEND1},
                              {SV_ENUM_CAMERA_RIGHT, SV_ENUM_CAMERA_EXTEND2}};
    for (const auto& pair : kPairs) {
        if (!cams.count(pair[0]) || !cams.count(pair[1])) continue;
        const f64 f64Margin = y(pair[0]) - y(pair[1]);
        noteMargin(stOut, SV_PLACE_ORDER, pair[0], f64Margin);
        if (!(f64Margin > 0.0))
            addBreach(stOut, SV_PLACE_ORDER, pair[0],
                      describe(pair[0]) + " is not ahead of " + describe(pair[1]) + ": it lies " +
                          number(-f64Margin) + " units behind it");
    }
    // Ends: the front camera ahead of the rear pair, the back camera behind the front pair.
    const struct {
        SV_PLACE_RULE_E eRule;
        s32 s32End;
        s32 aOthers[2];
    } kEnds[] = {{SV_PLACE_FRONT, SV_ENUM_CAMERA_FRONT, {SV_ENUM_CAMERA_EXTEND1, SV_ENUM_CAMERA_EXTEND2}},
                 {SV_PLACE_BACK, SV_ENUM_CAMERA_BACK, {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT}}};
    for (const auto& end : kEnds) {
        if (!cams.count(end.s32End)) continue;
        const bool bFront = end.eRule == SV_PLACE_FRONT;
        for (s32 o : end.aOthers) {
            if (!cams.count(o)) continue;
            const f64 f64Margin = bFront ? y(end.s32End) - y(o) : y(o) - y(end.s32End);
            noteMargin(stOut, end.eRule, end.s32End, f64Margin);
            if (!(f64Margin > 0.0))
                addBreach(stOut, end.eRule, end.s32End,
                          describe(end.s32End) + (bFront ? " is not ahead of " : " is not behind ") + describe(o) +
                              ": it lies " + number(-f64Margin) + (bFront ? " units behind it" : " units ahead of it"));
        }
    }
    // Outward: the axis's lean inwards from the plane through the camera that faces outwards.
    for (const auto& entry : cams) {
        const s32 c = entry.first;
        cv::Vec3d vOut;
        const char* pszInwards;
        if (c == SV_ENUM_CAMERA_FRONT) {
            vOut = vY;
            pszInwards = "backwards";
        } else if (c == SV_ENUM_CAMERA_BACK) {
            vOut = -vY;
            pszInwards = "forwards";
        } else if (isLeft(c)) {
            vOut = -vX;
            pszInwards = "across to the right";
        } else if (isRight(c)) {
            vOut = vX;
            pszInwards = "across to the left";
        } else {
            continue;
        }
        judgeLean(stOut, SV_PLACE_OUTWARD, c, asinDeg(-entry.second.vAxis.dot(vOut)), kMaxInwardLeanDeg,
                  &stOut.f64MaxInwardLeanDeg, "looks back over the vehicle", pszInwards);
    }
    // Along: the end cameras' axes' lean sideways from the upright plane along the side
    // cameras' axis (mcalibrate_place.h), which the end cameras' own places do not turn.
    const cv::Vec3d vSideX = sideCamerasAcross(cams, vX);
    for (s32 c : {SV_ENUM_CAMERA_FRONT, SV_ENUM_CAMERA_BACK}) {
        if (!cams.count(c)) continue;
        const f64 f64Across = cams.at(c).vAxis.dot(vSideX);
        judgeLean(stOut, SV_PLACE_ALONG, c, asinDeg(std::fabs(f64Across)), kMaxSidewaysLeanDeg,
                  &stOut.f64MaxSidewaysLeanDeg, "does not look along the vehicle",
                  std::string("sideways, to the vehicle's ") + (f64Across > 0.0 ? "right" : "left"));
    }
    // Reach: each side camera at most the bound's share of the end cameras' distance past the
    // end camera of its end, judged where both end cameras are present (their distance along
    // the vehicle frame's y is then f64Len).
    if (!cams.count(SV_ENUM_CAMERA_FRONT) || !cams.count(SV_ENUM_CAMERA_BACK)) return stOut;
    const struct {
        s32 s32End;
        s32 aSides[2];
        f64 f64Sign;  // +1: ahead of the front camera, -1: behind the back camera
    } kReaches[] = {{SV_ENUM_CAMERA_FRONT, {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT}, 1.0},
                    {SV_ENUM_CAMERA_BACK, {SV_ENUM_CAMERA_EXTEND1, SV_ENUM_CAMERA_EXTEND2}, -1.0}};
    for (const auto& reach : kReaches) {
        for (s32 s : reach.aSides) {
            if (!cams.count(s)) continue;
            const f64 f64Reach = reach.f64Sign * (y(s) - y(reach.s32End));
            const f64 f64Share = f64Reach / f64Len;
            stOut.f64MaxSideReachShare = std::max(stOut.f64MaxSideReachShare, f64Share);
            const f64 f64Margin = kMaxSideReachShare - f64Share;
            noteMargin(stOut, SV_PLACE_REACH, s, f64Margin);
            if (!(f64Margin >= 0.0))
                addBreach(stOut, SV_PLACE_REACH, s,
                          describe(s) + " reaches " + number(f64Reach) + " units " +
                              (reach.f64Sign > 0.0 ? "ahead of " : "behind ") + describe(reach.s32End) + ", " +
                              number(100.0 * f64Share) + " % of the end cameras' distance (at most " +
                              number(100.0 * kMaxSideReachShare) + " % pass)");
        }
    }
    return stOut;
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
