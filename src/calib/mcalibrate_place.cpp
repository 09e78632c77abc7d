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

// Largest sideways lean of an end camera's optical axis from the upright plane along the
// vehicle through it. Reason: an end camera of this layout looks along the vehicle at the two
// markers of its end, which lie ahead of (behind) the vehicle's two corners, so it is mounted
// looking straight along the vehicle; what turns its axis off the vehicle frame's is the frame
// itself, which runs from the back camera to the front one and so turns by atan(d / L) when
// the two are set off the centre line by d together in opposite directions (on a car 450 long
// with the front camera 30 to one side and the back camera 30 to the other, 7.3 degrees; 80
// apart, 9.7), the mount's tolerance (a few degrees) and the calibration's own error (up to
// about 2 degrees on rendered rigs). Measured with tools/sighting_figures: good rendered rigs
// lean at most 14.5 degrees sideways (a car 450 long whose end cameras sit 40 off the centre
// line in opposite directions, turned 5 degrees the way that adds to it and looking 15 and 20
// degrees down; its truth leans 14.7), vans and trucks whose end cameras sit 35 to 50 off it
// 10.6, rigs with centred end cameras 5.9 (rough corner edits; straight-down cameras with 5
// degree mount errors 3.6). Wrong results that pass the sighting bound and the other rules:
// an end camera given another day's image (its markers laid otherwise) on rigs held out from
// this choice (group bad-day), 13 of 47 lean 20.3 to 50.0 degrees and are refused, the other 34
// at most 18.9; on the measured set (bad-rig) 6 of 58 lean 20.8 to 28.0, the others at most 20.0;
// another kind's or size's image (bad-kind, bad-other) turns no end camera beyond 15.9. 20 keeps
// 5.5 degrees above the thinnest good rig and 14 above rigs with centred end cameras.
//
// The side cameras have no rule of this kind: their heading along the vehicle is their mount's
// choice (turned 25 to 50 degrees towards their end, back along the side from a mirror arm,
// along the side outright), so good rigs lean along the vehicle by up to 32.8 degrees (a camera
// turned along the side leans more), while the wrong results that pass lean at most 39.6: no
// bound that keeps the good side would refuse more than 5 of those 175.
const f64 kMaxSidewaysLeanDeg = 20.0;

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

}  // namespace

SV_PLACE_JUDGEMENT_S ISV_JudgeCameraPlaces(const std::map<int, SV_CAMERA_EXTRINSIC_S>& poses) {
    SV_PLACE_JUDGEMENT_S stOut;
    for (int i = 0; i < SV_PLACE_RULE_COUNT; ++i) {
        stOut.f64Margin[i] = HUGE_VAL;
        stOut.s32MarginCamera[i] = -1;
    }
    stOut.f64MaxInwardLeanDeg = -HUGE_VAL;
    stOut.f64MaxSidewaysLeanDeg = -HUGE_VAL;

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
    // Along: the end cameras' axes' lean sideways from the upright plane along the vehicle.
    for (s32 c : {SV_ENUM_CAMERA_FRONT, SV_ENUM_CAMERA_BACK}) {
        if (!cams.count(c)) continue;
        const f64 f64Across = cams.at(c).vAxis.dot(vX);
        judgeLean(stOut, SV_PLACE_ALONG, c, asinDeg(std::fabs(f64Across)), kMaxSidewaysLeanDeg,
                  &stOut.f64MaxSidewaysLeanDeg, "does not look along the vehicle",
                  std::string("sideways, to the vehicle's ") + (f64Across > 0.0 ? "right" : "left"));
    }
    return stOut;
}

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale
