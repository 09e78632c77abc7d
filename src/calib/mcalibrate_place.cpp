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

// Largest inward lean of an optical axis from the plane through the camera that faces
// outwards (its side's plane for a side camera, the front or rear face's for an end camera).
// Reason: the vehicle's body lies inwards of that plane, so a camera d out from the body at
// height h has its axis on its own body (or on the ground hidden under it) once it leans
// more than atan(d / h) inwards; no surround-view mount spends its image centre there. Mirror
// cameras reach farthest out, d up to about 30 cm at h of 90 cm or more: at most 18 degrees;
// cameras on the body, or higher up, less. Measured with tools/sighting_figures: every
// rendered rig with a straight-down camera leans at most 2.4 degrees inwards (0.8 with the
// rig's usual 1 degree mount errors, 2.4 with 5 degrees), rigs tilted 20 to 70 degrees down
// lean outwards (by 16.4 degrees and more); the wrong results that pass the sighting bound and
// only this rule refuses (another day's image for the back camera, which the adjustment turns
// to look forwards) lean 59.7 and 63.8 degrees. 20 is clear of both: 17.6 degrees above the
// straight-down rigs, 39.7 below the wrong results.
const f64 kMaxInwardLeanDeg = 20.0;

// Largest sideways lean of an end camera's optical axis from the upright plane along the side
// cameras' axis through it. Reason: an end camera of this layout looks along the vehicle at the
// two markers of its end, which lie ahead of (behind) the vehicle's two corners, so it is
// mounted looking straight along the vehicle; what turns its axis off the side cameras' axis is
// its mount's tolerance (a few degrees), the calibration's own error (up to about 2 degrees on
// rendered rigs) and that axis's own (the side pairs' mounting asymmetry: a few units over the
// 180 or more between the pairs' midpoints, up to about 3 degrees). Its own place does not move
// that axis, as it moves the vehicle frame: that one runs from the back camera to the front one
// and turns by atan(2 d / L) when both sit d off the centre line in opposite directions, 15.5
// degrees on a car 360 long with d = 50, where end cameras turned 6 degrees towards the centre
// line by their mounts look 22.7 degrees off it (the rule judged against that frame, with a
// bound of 20, refused such cars). Measured with tools/sighting_figures: good rendered rigs
// lean at most 8.6 degrees (that 360 car, looking 12 and 13 degrees down; its truth leans 8.3),
// other cars 7.8, vans, buses and trucks with end cameras 30 to 80 off the centre line 5.7,
// rigs with centred end cameras 5.8 (rough corner edits; a car with 5 degree mount errors 5.2).
// Wrong results within the sighting bound that the other rules let pass: another day's image
// for an end camera on rigs held out from this choice (group bad-day), 13 of 47 lean 15.4 to
// 36.9 degrees and are refused, the other 34 at most 13.1; on the measured set (bad-rig) 7 of
// 59 (17.1 to 22.7; the others at most 13.8); another kind's image (bad-kind) 1 of 43 (16.5),
// another rig's (bad-other) none of 45 (they lean at most 6.6); a side camera that took a wrong
// marker (bad-missed) 4 of 7. 15 keeps 6.4 degrees above the thinnest good rig and 1.2 above
// the wrong results that pass. Judged against the vehicle frame with a bound of 20, the rule
// refused 4 of the good short cars (leaning 20.5 to 22.7 off the frame) and, of the wrong
// results above, 2 that pass now (a van given another day's back image, 12.8 degrees off the
// side cameras' axis and 21.2 off the frame, and a capture given twice, which the same-image
// check refuses before the run); 4 more are refused now.
//
// The side cameras have no rule of this kind: their heading along the vehicle is their mount's
// choice (turned 25 to 50 degrees towards their end, back along the side from a mirror arm,
// along the side outright), so good rigs lean along the vehicle by up to 32.8 degrees (a camera
// turned along the side leans more), while the wrong results that pass lean at most 39.6: no
// bound that keeps the good side would refuse more than 5 of those 175.
const f64 kMaxSidewaysLeanDeg = 15.0;

// Farthest a side camera reaches past the end camera of its end (a front side camera ahead of
// the front camera, a rear one behind the back camera), as a share of the end cameras' distance
// along the vehicle. Reason: front side cameras in mirror heads on arms reach past the front
// face by the arm's reach, at most some 60 to 70 cm on coaches 8 m and longer (minibuses less),
// and rear side cameras at the rear corners past the rear face by a bumper's depth at most:
// under a tenth of the length on any vehicle of this layout. A side camera that takes the far
// corner marker of its side for one of its own (a short car's side cameras see all three
// markers of their side; where the detector misses one of its own it takes that one instead)
// is explained a marker's spacing further along its side, half the vehicle's length and the
// end markers' distance from its end: it lands a quarter of the length and more past its end
// camera, when it sits a quarter of the length from the middle. Measured with
// tools/sighting_figures: good rendered rigs reach at most 0.055 (a bus 1000 long with mirror
// heads 60 ahead of the front face, 50 ahead of the front camera), rear side cameras level with
// the rear face -0.005, every other rig short of its end camera; side cameras that took the far
// marker (bad-missed) 0.32 to 0.59: 24 cases that every other check lets pass, 76 to 90 % of
// the length off, all refused; no other wrong result within the sighting bound reaches past
// 0.15. 0.2 keeps 3.6 times the farthest good reach and lies 0.12 below the nearest wrong one.
const f64 kMaxSideReachShare = 0.2;

// The position rules have no limit of their own: they compare the order of camera centres,
// which a rig of this layout keeps by construction. Measured with tools/sighting_figures, the
// rendered rigs keep them by at least 184 units across (sides, a 160 wide vehicle), 295 along
// a side (order, a 600 long one) and 455 from the other end's pair (front and back, the 600
// long one; 607 and 830 with mirror arms, an 800 long bus); their wrong results break them by
// hundreds of units.
//
// Why the end cameras are compared with the other end's pair only: the front camera sits on
// the front face and the rear pair on the sides towards the rear (each of them sees a marker
// behind a rear corner and one beside the middle), so the rear part of the body lies between
// them; the front pair sits anywhere from the middle of the sides to mirror heads on arms
// ahead of the front face (buses and coaches carry them 15 to 60 cm ahead), so it is not
// compared with the front camera. Alike, the back camera on the rear face lies behind the
// front pair, while the rear pair can sit level with it or behind it (cameras at the rear
// corners, a back camera set into the face). The comparisons left out (the front camera ahead
// of cameras 0 and 1, the back camera behind 4 and 5) refused no wrong input of the figures'
// bad groups that the sighting bound and the other rules let pass (bad-rig: 38 refused by the
// bound, 2 by the outward rule, with and without them), while the first refused 15 of the 17
// rigs with mirror arms (all whose heads reach more than a few units past the front camera)
// and, for that reason alone, every wrong input given to such a rig.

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
