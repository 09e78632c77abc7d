// How the bundle adjustment's result is judged, case by case: how far the two sightings of each
// marker disagree on the ground (mCalibrate::_CalcSightingDisagreement: the largest distance
// between the two ground points of one marker corner, in marker sides) and where the adjusted
// cameras stand on the vehicle (mCalibrate::_JudgeCameraPlaces, the rules of
// mcalibrate_place.h), for every rig the test support renders and for inputs that are wrong.
// The figures are what the run's checks are chosen from (the bound on the disagreement in
// mcalibrate_ba.cpp, the inward and sideways lean bounds in mcalibrate_place.cpp): every good
// rig must stay far inside them, every wrong input should fail one of them. They also say how
// close to the truth the good rigs calibrate.
//
// Every case runs the run's steps itself (detection, core, initial poses, ground poses,
// adjustment) so that the figures are known also where the adjustment refuses the result.
// A line per case: the group, the case, the adjustment's result, the figure and its marker,
// the last pass's final cost, the range of the refined focal lengths, the largest distance of
// a corner the run used from the rig's truth, the largest move of a camera centre by the
// adjustment, then the places: the smallest margin of the sides, order, front and back rules
// (units), the largest inward lean of an optical axis and the larger sideways lean of the end
// cameras' axes off the side cameras' axis (degrees), the farthest reach of a side camera past
// its end camera (share of the end cameras' distance) and the rules broken ("back 3": the back
// rule by camera 3; "kept" when none); then how far the result lies from the rig's truth and
// where each camera looks (heading on the ground in the vehicle frame, which runs from the back
// camera to the front one, and tilt below the horizon, adjusted, and the true headings of the
// end cameras). Each group ends with its largest (good groups) or smallest (bad groups) figure, how
// many of its cases the bound refuses, how many more the places refuse and how many pass both,
// the smallest margin of each rule (the outward and along rules' as the lean bound minus the
// lean, degrees) with how many cases within the bound break it (and break it alone); in good
// groups, how close to the truth their results come, by lens (median, largest and how many more
// than twice the median off), and in bad groups, every case that passes, with the range of how
// far off those results are.
// Standard output of the engine (detection counts and the like) goes to /dev/null; the
// figures go to standard error. About 3 s per case on one core; the groups run apart, so
// several can run at once.
//
// Run: build/tools/sighting_figures [--true-corners] [--real-rig [--one-term-lens] [--equal-focals]] [group ...]
//   groups: good-lens good-image good-size good-mount good-mirror good-offmiddle good-symmetric
//           good-car good-van good-truck good-shortcar good-highend good-edit rough-edit
//           bad-swap bad-rig bad-other bad-kind bad-day bad-shared bad-resaved bad-missed
//           bad-turn bad-slot bad-copy bad-zoom
//           accuracy-car accuracy-van accuracy-bus accuracy-mirror accuracy-offmiddle
//           accuracy-shortcar accuracy-highend
//           scene-bus scene-car scene-shortcar scene-highend scene-layouts scene-layout-car
//           scene-layout-van scene-layout-bus scene-layout-mirror scene-layout-offmiddle
//           scene-layout-shortcar scene-layout-highend
//   (no argument: all of them)
//   accuracy-* hold the layouts of the accuracy table (docs/measurements.md, "Accuracy of a
//   calibration"), each layout's rigs of the good groups with both lenses (vans and side markers
//   off the middle with a second seed besides): cars 420-480 (good-car), vans (good-van), buses and trucks of the reference
//   layout (good-size's vehicles and good-truck), buses with mirror arms (good-mirror), side
//   markers off the middle (good-offmiddle), short cars 360-420 (good-shortcar), high front
//   cameras looking shallowly down (good-highend). Good groups close with the accuracy by lens
//   as median / largest / how many rigs lie more than twice the median off, of the results the
//   run keeps (rigs whose layout broke and results the run's checks refuse left out and
//   counted), and the rigs more than twice the median off in orientation.
//   --real-rig builds every good rig with what real rigs have besides its own options
//   (svtest::RigLikeReal); --one-term-lens and --equal-focals take its second lens term or its
//   cameras' own focal lengths back.
//   scene-* print, per rig and scene (the light, the marker paper's white, noise, blur and
//   JPEG), the decision margins of the cameras' own markers as the detector decodes them, how
//   many the engine keeps, and whether the run's detection finds every corner; they close with
//   no summary. scene-layouts prints the same for every rig of the accuracy-* groups as they are
//   (with --real-rig: as real rigs have them), without the calibration; scene-layout-car and the
//   like for one layout.
//   good-mount holds rigs the bound was not measured on (other tilts, straight-down cameras,
//   rougher mounts, other vehicle sizes); good-mirror front side cameras on mirror arms ahead
//   of the front face; good-offmiddle side markers far off the middle; good-symmetric precise
//   nearly point-symmetric rigs; good-car, good-van and good-truck cars with low cameras, vans,
//   buses and trucks, among them end cameras set off the centre line and turned; good-shortcar
//   cars 360 to 420 long with their markers close, whose side cameras see the three markers of
//   their side; good-highend buses and trucks whose end cameras sit high and look shallowly
//   down; bad-rig one
//   camera's image of another rig; bad-other and bad-kind the same on rigs held out from every
//   choice of the checks (bad-kind: rigs of the kinds of good-car, good-van and good-truck);
//   bad-day an end camera's image of another day's session, whose markers lay otherwise, on
//   rigs of other sizes and kinds; bad-shared one image given for two cameras; bad-resaved one
//   capture saved again as JPEG for another camera (short cars among the rigs); bad-missed a
//   short car's side camera that misses one of its markers and takes the far one instead.
//   --true-corners runs the good rigs on the corners of their truth instead of the detected
//   ones: what the detection's error costs the results.
// Good rigs are checked against the rig's layout first (each camera finds its own two markers
// and, a side camera, at most the far corner marker of its side besides); one that does not is
// noted. Cases the run refuses before the adjustment (a corner lost, -4; unusable observations
// or first poses, -2) are counted apart. Each case's line also gives the same-image check's
// refusal (it runs before the core in a real run; here the core runs anyway), the two closest
// cameras' corner distance and image difference, and how far the adjusted result lies from the
// rig's truth in the aligned vehicle frame (camera centres and marker corners in percent of
// the vehicle length, orientations in degrees, focal lengths in percent).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "mcalibrate_ba_stats.h"
#include "mcalibrate_residual.h"
#include "log_capture.h"
#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_BREACH_S;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_JUDGEMENT_S;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_BACK;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_FRONT;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_ORDER;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_OUTWARD;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_REACH;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_RULE_COUNT;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_SIDES;
using svtest::RigLens;
using svtest::RigOptions;
using svtest::SyntheticRig;

const char* const kRuleNames[SV_PLACE_RULE_COUNT] = {"sides", "order", "front", "back", "outward", "along", "reach"};

struct Outcome {
    bool bDetected = false;  // every corner found
    std::string s8Lost;      // else the slots without corners, "camera 4 slot 1"
    std::string s8SameImage; // the same-image check's refusal ("3/5"), empty when it passes
    f64 f64ClosestCorners = HUGE_VAL;  // smallest ISV_CornerSetDistance of two cameras, pixels
    std::string s8ClosestPair;         // its cameras, "0/5"
    f64 f64ClosestDifference = HUGE_VAL;  // ISV_ImageDifference of that pair, grey levels
    int s32Adjust = 0;       // bundleAdjust's result; 1 when the core refused before it
    f64 f64Figure = 0.0;
    int s32Marker = -1;
    f64 f64Cost = 0.0;
    f64 f64FocalMin = 0.0, f64FocalMax = 0.0;
    f64 f64CornerErr = 0.0;  // largest distance of a used corner from the rig's truth, pixels
    f64 f64CentreMove = 0.0; // largest move of a camera centre by the adjustment, units
    SV_PLACE_JUDGEMENT_S stPlaces{};  // the cameras' places on the adjusted blocks
    // The adjusted result against the rig's truth, both in their aligned vehicle frames (y from
    // camera 3 to camera 2, origin midway between the cameras, as the alignment places it):
    // the largest camera centre error (units), orientation error (degrees) and distance of a
    // marker corner, as a camera's sighting puts it on the ground, from the truth (units).
    f64 f64CentreErr = 0.0, f64AngleErrDeg = 0.0, f64MarkerErr = 0.0;
    f64 f64FocalErrPct = 0.0;    // largest focal length error, percent of the true one
    f64 f64VehicleLength = 0.0;  // the rig's, units
    bool bStrongLens = false;    // the rig's lens
    bool bLayoutBroken = false;  // a good rig at the edge of its layout (left out of the accuracy)
    // Where each camera looks in the aligned vehicle frame, adjusted [0] and true [1]: the
    // heading of its optical axis on the ground (degrees; end cameras from straight along the
    // vehicle, positive towards the vehicle's right; side cameras from straight out sideways,
    // positive forwards) and its tilt below the horizon (degrees).
    f64 f64HeadingDeg[2][SV_CAMERA_COUNT] = {}, f64PitchDeg[2][SV_CAMERA_COUNT] = {};
};

cv::Vec3d centreOf(const SV_CAMERA_EXTRINSIC_S& pose) {
    cv::Matx33d R;
    cv::Rodrigues(cv::Vec3d(pose.f64Rotate), R);
    return -(R.t() * cv::Vec3d(pose.f64Translate));
}

std::unique_ptr<SV_Calibrator> makeCalibrator() {
    const s32 method = 3, version = 3;
    return std::make_unique<SV_Calibrator>(&method, &version);
}

// Image check, intrinsics and detection of a calibration from images.
std::unique_ptr<SV_Calibrator> detect(const CameraImageMap& images) {
    auto calibrator = makeCalibrator();
    if (!calibrator->CheckSourceImage(&images)) return nullptr;
    calibrator->InnerSV_InitIntrinsics();
    calibrator->InnerSV_DetectAllTags();
    return calibrator;
}

// Rotation about z that turns a world into its aligned vehicle frame (y along the ground line
// from the back camera's centre to the front camera's) and the frame's origin, from the six
// centres (world); x_aligned = A (x_world) - o.
void alignedFrame(const std::map<int, cv::Vec3d>& centres, cv::Matx33d* A, cv::Vec3d* o) {
    const cv::Vec3d d = centres.at(SV_ENUM_CAMERA_FRONT) - centres.at(SV_ENUM_CAMERA_BACK);
    const f64 a = std::atan2(d[0], d[1]);
    *A = cv::Matx33d(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
    cv::Vec3d c[4];
    for (int i = 0; i < 4; ++i) c[i] = (*A) * centres.at(i);
    *o = cv::Vec3d(0.5 * (c[0][0] + c[1][0]), 0.5 * (c[2][1] + c[3][1]), 0.0);
}

// The adjusted blocks against the truth, in both aligned frames (Outcome's last three).
void compareWithTruth(const mCalibrate& core, const SyntheticRig& truth, Outcome& out) {
    std::map<int, cv::Vec3d> centres, trueCentres;
    std::map<int, cv::Matx33d> rotations;
    for (const auto& e : core.CamPoseWithIntrinsic) {
        cv::Matx33d R;
        cv::Rodrigues(cv::Vec3d(e.second[0], e.second[1], e.second[2]), R);
        rotations[e.first] = R;
        centres[e.first] = -(R.t() * cv::Vec3d(e.second[3], e.second[4], e.second[5]));
    }
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) trueCentres[c] = truth.camera(c).vCentreWorld;
    if (centres.size() != SV_CAMERA_COUNT) return;
    cv::Matx33d A, At;
    cv::Vec3d o, ot;
    alignedFrame(centres, &A, &o);
    alignedFrame(trueCentres, &At, &ot);
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        out.f64CentreErr = std::max(out.f64CentreErr, cv::norm((A * centres[c] - o) - (At * trueCentres[c] - ot)));
        cv::Matx33d Rt;
        cv::Rodrigues(truth.camera(c).vRvecWorld, Rt);
        cv::Vec3d dr;
        cv::Rodrigues((rotations[c] * A.t()) * (Rt * At.t()).t(), dr);
        out.f64AngleErrDeg = std::max(out.f64AngleErrDeg, cv::norm(dr) * 180.0 / CV_PI);
        const f64 f64Focal = core.CamPoseWithIntrinsic.at(c)[6], f64TrueFocal = truth.camera(c).f64Focal;
        out.f64FocalErrPct = std::max(out.f64FocalErrPct, 100.0 * std::fabs(f64Focal - f64TrueFocal) / f64TrueFocal);
        const cv::Matx33d* pR[2] = {&rotations[c], &Rt};
        const cv::Matx33d* pA[2] = {&A, &At};
        for (int k = 0; k < 2; ++k) {
            const cv::Vec3d a = (*pA[k]) * cv::Vec3d((*pR[k])(2, 0), (*pR[k])(2, 1), (*pR[k])(2, 2));
            f64 f64Heading = 0.0;
            if (c == SV_ENUM_CAMERA_FRONT) f64Heading = std::atan2(a[0], a[1]);
            else if (c == SV_ENUM_CAMERA_BACK) f64Heading = std::atan2(a[0], -a[1]);
            else if (c == SV_ENUM_CAMERA_LEFT || c == SV_ENUM_CAMERA_EXTEND1) f64Heading = std::atan2(a[1], -a[0]);
            else f64Heading = std::atan2(a[1], a[0]);
            out.f64HeadingDeg[k][c] = f64Heading * 180.0 / CV_PI;
            out.f64PitchDeg[k][c] = std::asin(std::max(-1.0, std::min(1.0, -a[2]))) * 180.0 / CV_PI;
        }
    }
    // Every sighting's corners on the ground ("Tag" + camera + marker).
    for (const auto& e : core.TagPoints) {
        if (e.first.size() != 5 || e.second.rows != 4 || e.second.cols != 2) continue;
        const int cam = e.first[3] - '0', marker = e.first[4] - '0';
        if (!core.CamPoseWithIntrinsic.count(cam) || marker < 0 || marker >= SyntheticRig::kMarkerCount) continue;
        f64 corners[8], ground[4][2];
        for (int r = 0; r < 4; ++r) {
            corners[2 * r] = e.second.at<f64>(r, 0);
            corners[2 * r + 1] = e.second.at<f64>(r, 1);
        }
        if (!mCalibrate::ISV_CamReprojecttionError::ISV_CornersToGround(core.CamPoseWithIntrinsic.at(cam).data(),
                                                                       core.f64SharedParams[0], corners, ground)) {
            out.f64MarkerErr = HUGE_VAL;
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            const cv::Point3d& w = truth.marker(marker).aCornersWorld[k];
            const cv::Vec3d t = At * cv::Vec3d(w.x, w.y, w.z) - ot;
            const cv::Vec3d g = A * cv::Vec3d(ground[k][0], ground[k][1], 0.0) - o;
            out.f64MarkerErr = std::max(out.f64MarkerErr, std::hypot(g[0] - t[0], g[1] - t[1]));
        }
    }
}

// The run's core steps on the calibrator's maps, as RunCalibration takes them: the
// same-image check first (noted, not stopping the case), then the core.
Outcome runCore(SV_Calibrator& calibrator, const SyntheticRig& truth) {
    Outcome out;
    out.f64VehicleLength = truth.vehicleLength();
    out.bStrongLens = truth.options().eLens == RigLens::Strong;
    out.bDetected = calibrator.InnerSV_CheckTagPoints();
    if (!out.bDetected) {
        for (const auto& e : calibrator.tagPointMap)
            for (int slot = 0; slot < 2; ++slot)
                if (e.second[8 * slot] == -1.0)
                    out.s8Lost += (out.s8Lost.empty() ? "" : ", ") + std::string("camera ") + std::to_string(e.first) +
                                  " slot " + std::to_string(slot);
        return out;
    }
    for (const auto& e : calibrator.tagPointMap) {
        const auto t = truth.detectorCorners(e.first);
        for (int i = 0; i < 16; i += 2)
            out.f64CornerErr = std::max(out.f64CornerErr, std::hypot(e.second[i] - t[i], e.second[i + 1] - t[i + 1]));
    }
    {
        svtest::LogCapture log;
        if (!ISV_CheckDistinctImages(calibrator.srcMat, calibrator.tagPointMap)) {
            const auto lines = log.StartingWith("cameras ");
            out.s8SameImage = lines.empty() ? "?" : lines[0].substr(8, lines[0].find(" (") - 8) + "/" +
                                                        lines[0].substr(lines[0].find(" and ") + 5, 1);
        }
    }
    for (auto a = calibrator.tagPointMap.begin(); a != calibrator.tagPointMap.end(); ++a)
        for (auto b = std::next(a); b != calibrator.tagPointMap.end(); ++b) {
            const f64 d = ISV_CornerSetDistance(a->second, b->second);
            if (d < out.f64ClosestCorners) {
                out.f64ClosestCorners = d;
                out.s8ClosestPair = std::to_string(a->first) + "/" + std::to_string(b->first);
                out.f64ClosestDifference =
                    ISV_ImageDifference(calibrator.srcMat.at(a->first), calibrator.srcMat.at(b->first));
            }
        }
    const bool bFlag = false;
    mCalibrate core(&calibrator.tagPointMap, &calibrator.intrinsicMap, &bFlag);
    out.s32Adjust = 1;
    if (!core.bTagPointsOk || core._CalcInitCameraPoses() != 0) return out;
    core._CalcInitTageParams();
    const auto initial = core.CameraExtrinsics;
    out.s32Adjust = core.bundleAdjust();
    for (const auto& e : core.CamPoseWithIntrinsic) {
        SV_CAMERA_EXTRINSIC_S pose;
        std::copy(e.second.begin(), e.second.begin() + 3, pose.f64Rotate);
        std::copy(e.second.begin() + 3, e.second.begin() + 6, pose.f64Translate);
        out.f64CentreMove = std::max(out.f64CentreMove, cv::norm(centreOf(pose) - centreOf(initial.at(e.first))));
    }
    out.f64Figure = core._CalcSightingDisagreement(&out.s32Marker);
    out.stPlaces = core._JudgeCameraPlaces();
    compareWithTruth(core, truth, out);
    const auto& stats = norvale::sv_avm::svmnewcalibrate::ISV_GetLastBundleAdjustStats();
    if (!stats.empty()) out.f64Cost = stats.back().f64FinalCost;
    out.f64FocalMin = HUGE_VAL;
    out.f64FocalMax = -HUGE_VAL;
    for (const auto& e : core.CamPoseWithIntrinsic) {
        out.f64FocalMin = std::min(out.f64FocalMin, e.second[6]);
        out.f64FocalMax = std::max(out.f64FocalMax, e.second[6]);
    }
    return out;
}

// Whether each camera of a rig finds its own two markers and no other (and only the front
// camera the decoy) with slot 0 left of slot 1: the rig's layout rule. A side camera may find
// the far corner marker of its side besides (a short car's side cameras see the whole side)
// where the detection's rule for three markers leaves it out: left of its own two for cameras 0
// and 5, right of them for cameras 1 and 4. Empty when kept, else why.
std::string layoutBroken(const SyntheticRig& rig) {
    auto position = [&](s32 c, s32 m) {
        std::array<cv::Point2d, 4> px;
        rig.markerCorners(c, m, &px);
        return std::max({px[0].x, px[1].x, px[2].x, px[3].x});
    };
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m) {
            const bool own = m == SyntheticRig::kSlotMarkers[c][0] || m == SyntheticRig::kSlotMarkers[c][1];
            if (own && !rig.markerFindable(c, m)) return "camera " + std::to_string(c) + " cannot find its marker " + std::to_string(m);
            if (own || !rig.markerFindable(c, m)) continue;
            if (m != SyntheticRig::kFarMarkers[c]) return "camera " + std::to_string(c) + " finds marker " + std::to_string(m);
            const bool bDropsLeft = c == SV_ENUM_CAMERA_LEFT || c == SV_ENUM_CAMERA_EXTEND2;
            const f64 a = position(c, SyntheticRig::kSlotMarkers[c][0]), b = position(c, SyntheticRig::kSlotMarkers[c][1]);
            const f64 x = position(c, m);
            if (bDropsLeft ? !(x < std::min(a, b)) : !(x > std::max(a, b)))
                return "camera " + std::to_string(c) + " finds marker " + std::to_string(m) + " between its own two";
        }
        if (rig.decoy() && rig.markerFindable(c, -1) != (c == SV_ENUM_CAMERA_FRONT))
            return "camera " + std::to_string(c) + (c == SV_ENUM_CAMERA_FRONT ? " cannot find" : " finds") + " the decoy";
        const auto s = rig.detectorCorners(c);
        if (!(std::max({s[0], s[2], s[4], s[6]}) < std::max({s[8], s[10], s[12], s[14]})))
            return "camera " + std::to_string(c) + " sees its slot 1 marker left of its slot 0 marker";
    }
    return "";
}

// How many side cameras of a rig find the far corner marker of their side (three markers).
int thirdMarkers(const SyntheticRig& rig) {
    int n = 0;
    for (s32 c : {0, 1, 4, 5}) n += rig.markerFindable(c, SyntheticRig::kFarMarkers[c]);
    return n;
}

struct Group {
    std::string s8Name;
    bool bGood;
    f64 f64Extreme;  // largest figure of a good group, smallest of a bad one
    int s32Counted = 0;
    // What the run's checks make of the counted cases.
    int s32SameImage = 0;  // refused before the core by the same-image check (counted below too)
    int s32ByBound = 0;    // refused by the sighting bound
    int s32ByPlaces = 0;   // within the bound, refused by the places
    int s32Passed = 0;     // within the bound, places kept
    int s32PassedAll = 0;     // ... and the same-image check
    int s32LayoutBroken = 0;  // good rigs at the edge of the layout (run all the same)
    int s32CornersLost = 0;   // not counted: a corner lost (the run's -4)
    int s32BeforeAdjust = 0;  // not counted: refused before the adjustment (the run's -2)
    int s32Broken[SV_PLACE_RULE_COUNT] = {};  // within the bound: cases breaking each rule
    int s32Alone[SV_PLACE_RULE_COUNT] = {};   // ... breaking it and no other rule
    static_assert(SV_PLACE_RULE_COUNT == 7, "one margin a rule");
    f64 f64Margin[SV_PLACE_RULE_COUNT] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
    std::string s8MarginCase[SV_PLACE_RULE_COUNT];
    f64 f64ClosestCorners = HUGE_VAL, f64ClosestDifference = HUGE_VAL;  // good groups: the closest two cameras
    std::string s8ClosestCase;
    std::vector<std::string> vecPassed;  // bad groups: the cases neither check refuses, with their errors
    f64 f64PassedCentre[2] = {HUGE_VAL, 0.0}, f64PassedAngle[2] = {HUGE_VAL, 0.0};  // their range, % and deg
    f64 f64PassedMarker[2] = {HUGE_VAL, 0.0};
    // Good groups: how far each counted result lies from the truth, by lens (0 default, 1
    // strong): camera centres (percent of the vehicle length), orientations (degrees), focal
    // lengths (percent), of the results the run keeps (within the bound, places kept); rigs
    // whose layout broke and results the run refuses are left out of them and counted by lens.
    std::vector<f64> vecAccuracy[2][3];
    std::vector<std::string> vecAccuracyCase[2];  // the case of each value
    int s32AccuracyLeftOut[2] = {};
    int s32AccuracyRefused[2] = {};
};

// The rules a judgement finds broken, as "back 3, outward 3"; "kept" when none.
std::string breaches(const SV_PLACE_JUDGEMENT_S& places) {
    std::string s;
    for (const SV_PLACE_BREACH_S& b : places.vecBreaches)
        s += (s.empty() ? "" : ", ") + std::string(kRuleNames[b.eRule]) + " " + std::to_string(b.s32Camera);
    return s.empty() ? "kept" : s;
}

// One case's line; a case given a reason in notCounted is not counted in its group's figure.
void report(Group& group, const std::string& what, const Outcome& out, const char* notCounted = nullptr) {
    if (!out.bDetected) {
        std::fprintf(stderr, "%-10s %-44s corners lost (-4; %s): not counted\n", group.s8Name.c_str(), what.c_str(),
                     out.s8Lost.c_str());
        ++group.s32CornersLost;
        return;
    }
    if (out.s32Adjust == 1) {
        std::fprintf(stderr, "%-10s %-44s refused before the adjustment (-2): not counted\n",
                     group.s8Name.c_str(), what.c_str());
        ++group.s32BeforeAdjust;
        return;
    }
    // A good rig whose detection took a marker the layout does not give that camera (mounts
    // so rough that a third marker comes into view) is wrong input, not a good rig.
    if (group.bGood && notCounted == nullptr && out.f64CornerErr > 50.0)
        notCounted = "a marker the layout does not give that camera was taken";
    const SV_PLACE_JUDGEMENT_S& places = out.stPlaces;
    const f64 f64Length = out.f64VehicleLength;
    std::fprintf(stderr, "%-10s %-44s same image %s  closest corners %.2f px (%s, images %.2f apart)  adjust %2d"
                 "  figure %9.4f (marker %d)  cost %10.4g  f [%.1f, %.1f]  corners %.1f px  centres moved %.0f"
                 "  places: sides %.0f order %.0f front %.0f back %.0f lean %.1f deg inwards %.1f sideways, reach %.3f, %s"
                 "  result: centres %.2f%% of the length, orientations %.2f deg, markers %.2f%%, focal %.2f%%"
                 "  looks: front %+.1f/%.0f back %+.1f/%.0f sides %+.0f/%.0f %+.0f/%.0f %+.0f/%.0f %+.0f/%.0f"
                 " (truth front %+.1f back %+.1f)%s%s\n",
                 group.s8Name.c_str(), what.c_str(), out.s8SameImage.empty() ? "-" : out.s8SameImage.c_str(),
                 out.f64ClosestCorners, out.s8ClosestPair.c_str(), out.f64ClosestDifference, out.s32Adjust,
                 out.f64Figure, out.s32Marker, out.f64Cost, out.f64FocalMin, out.f64FocalMax, out.f64CornerErr,
                 out.f64CentreMove, places.f64Margin[SV_PLACE_SIDES], places.f64Margin[SV_PLACE_ORDER],
                 places.f64Margin[SV_PLACE_FRONT], places.f64Margin[SV_PLACE_BACK], places.f64MaxInwardLeanDeg, places.f64MaxSidewaysLeanDeg,
                 places.f64MaxSideReachShare, breaches(places).c_str(), 100.0 * out.f64CentreErr / f64Length, out.f64AngleErrDeg,
                 100.0 * out.f64MarkerErr / f64Length, out.f64FocalErrPct, out.f64HeadingDeg[0][2],
                 out.f64PitchDeg[0][2], out.f64HeadingDeg[0][3], out.f64PitchDeg[0][3], out.f64HeadingDeg[0][0],
                 out.f64PitchDeg[0][0], out.f64HeadingDeg[0][1], out.f64PitchDeg[0][1], out.f64HeadingDeg[0][4],
                 out.f64PitchDeg[0][4], out.f64HeadingDeg[0][5], out.f64PitchDeg[0][5], out.f64HeadingDeg[1][2],
                 out.f64HeadingDeg[1][3], notCounted ? ": not counted, " : "", notCounted ? notCounted : "");
    if (notCounted) return;

    if (!out.s8SameImage.empty()) ++group.s32SameImage;
    const bool bWithinBound = out.f64Figure <= mCalibrate::kMaxSightingDisagreement;
    if (!bWithinBound) {
        ++group.s32ByBound;
    } else {
        if (!places.vecBreaches.empty()) {
            ++group.s32ByPlaces;
        } else {
            ++group.s32Passed;
            if (out.s8SameImage.empty()) ++group.s32PassedAll;
            if (!group.bGood && out.s8SameImage.empty()) {
                char s8Line[160];
                std::snprintf(s8Line, sizeof s8Line, "%s (centres %.1f%% of the length, orientations %.1f deg, markers %.1f%%)",
                              what.c_str(), 100.0 * out.f64CentreErr / f64Length, out.f64AngleErrDeg,
                              100.0 * out.f64MarkerErr / f64Length);
                group.vecPassed.push_back(s8Line);
                const f64 f64Values[3] = {100.0 * out.f64CentreErr / f64Length, out.f64AngleErrDeg,
                                          100.0 * out.f64MarkerErr / f64Length};
                f64* pRanges[3] = {group.f64PassedCentre, group.f64PassedAngle, group.f64PassedMarker};
                for (int i = 0; i < 3; ++i) {
                    pRanges[i][0] = std::min(pRanges[i][0], f64Values[i]);
                    pRanges[i][1] = std::max(pRanges[i][1], f64Values[i]);
                }
            }
        }
        bool bBroken[SV_PLACE_RULE_COUNT] = {};
        int s32Rules = 0;
        for (const SV_PLACE_BREACH_S& b : places.vecBreaches)
            if (!bBroken[b.eRule]) bBroken[b.eRule] = true, ++s32Rules;
        for (int r = 0; r < SV_PLACE_RULE_COUNT; ++r) {
            group.s32Broken[r] += bBroken[r];
            group.s32Alone[r] += bBroken[r] && s32Rules == 1;
        }
    }
    for (int r = 0; r < SV_PLACE_RULE_COUNT; ++r)
        if (places.f64Margin[r] < group.f64Margin[r]) {
            group.f64Margin[r] = places.f64Margin[r];
            group.s8MarginCase[r] = what + ", camera " + std::to_string(places.s32MarginCamera[r]);
        }
    if (out.f64ClosestCorners < group.f64ClosestCorners) {
        group.f64ClosestCorners = out.f64ClosestCorners;
        group.f64ClosestDifference = out.f64ClosestDifference;
        group.s8ClosestCase = what + ", cameras " + out.s8ClosestPair;
    }
    if (group.bGood && out.bLayoutBroken) {
        ++group.s32AccuracyLeftOut[out.bStrongLens];
    } else if (group.bGood && !(bWithinBound && places.vecBreaches.empty())) {
        ++group.s32AccuracyRefused[out.bStrongLens];
    } else if (group.bGood) {
        const f64 f64Values[3] = {100.0 * out.f64CentreErr / f64Length, out.f64AngleErrDeg, out.f64FocalErrPct};
        for (int i = 0; i < 3; ++i) group.vecAccuracy[out.bStrongLens][i].push_back(f64Values[i]);
        group.vecAccuracyCase[out.bStrongLens].push_back(what);
    }
    ++group.s32Counted;
    group.f64Extreme = group.bGood ? std::max(group.f64Extreme, out.f64Figure)
                                   : std::min(group.f64Extreme, out.f64Figure);
}

// A good rig built from options: its layout checked, then the run's steps on its images. A rig
// at the edge of the layout (good-mount's steepest tilts and roughest mounts: a third marker
// in a side camera's view, which the slot rule leaves out, or a marker cut by the frame) is
// noted and run all the same; the corner check of report() keeps out a detection gone wrong.
// With --true-corners every good rig runs on the corners of its truth instead of the detected
// ones (what the detection's own error costs the result). With --real-rig every good rig is
// built with what real rigs have besides its own options (svtest::RigLikeReal: each camera's
// own focal length and principal point, a second lens term, markers turned up to 40 degrees,
// mount errors of 3/3/2 degrees, vignetting, noise, blur and JPEG).
// --one-term-lens and --equal-focals take back one part of them, the second lens term (the
// lens the adjustment's model fits exactly) or each camera's own focal length (every camera
// with the lens's): what that part costs the result.
bool g_bTrueCorners = false;
bool g_bRealRig = false;
bool g_bOneTermLens = false;
bool g_bEqualFocals = false;

RigOptions asRun(const RigOptions& options) {
    RigOptions o = g_bRealRig ? svtest::RigLikeReal(options) : options;
    if (g_bOneTermLens) o.f64LensK2 = 0.0;
    if (g_bEqualFocals) o.f64FocalSpreadPct = 0.0;
    return o;
}

void runRig(Group& g, const std::string& what, const RigOptions& options) {
    const RigOptions o = asRun(options);
    const SyntheticRig rig(o);
    const std::string broken = layoutBroken(rig);
    if (!broken.empty()) {
        std::fprintf(stderr, "%-10s %-44s layout: %s\n", g.s8Name.c_str(), what.c_str(), broken.c_str());
        ++g.s32LayoutBroken;
    }
    const int s32Third = thirdMarkers(rig);
    auto cal = detect(rig.imageMap());
    if (g_bTrueCorners)
        for (auto& e : cal->tagPointMap) {
            const auto truth = rig.detectorCorners(e.first);
            std::copy(truth.begin(), truth.end(), e.second.begin());
        }
    Outcome out = runCore(*cal, rig);
    out.bLayoutBroken = !broken.empty();
    report(g, s32Third ? what + ", " + std::to_string(s32Third) + " side cameras see three markers" : what, out);
}

f64 median(std::vector<f64> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// "m / x / k" of a group's values: the median, the largest and how many lie more than twice
// the median off.
std::string spreadOf(const std::vector<f64>& values) {
    if (values.empty()) return "-";
    const f64 f64Median = median(values);
    const long s32Far = std::count_if(values.begin(), values.end(), [&](f64 v) { return v > 2.0 * f64Median; });
    char s8Text[64];
    std::snprintf(s8Text, sizeof s8Text, "%.2f / %.2f / %ld", f64Median, *std::max_element(values.begin(), values.end()),
                  s32Far);
    return s8Text;
}

// A group's closing lines: its figure, then what the checks made of its cases and each
// rule's smallest margin.
void summarise(const Group& g) {
    std::fprintf(stderr, "%-10s %s figure of %d cases: %.4f\n", g.s8Name.c_str(), g.bGood ? "largest" : "smallest",
                 g.s32Counted, g.f64Extreme);
    std::fprintf(stderr, "%-10s of the %d cases %d are refused by the bound, %d by the places, %d pass"
                 "; the same-image check refuses %d before the run, so %d pass every check%s\n",
                 g.s8Name.c_str(), g.s32Counted, g.s32ByBound, g.s32ByPlaces, g.s32Passed, g.s32SameImage,
                 g.s32PassedAll,
                 g.s32LayoutBroken ? " (some rigs are at the edge of the layout, see their layout lines)" : "");
    if (g.s32CornersLost || g.s32BeforeAdjust)
        std::fprintf(stderr, "%-10s not counted: %d cases with a corner lost (-4), %d refused before the adjustment (-2)\n",
                     g.s8Name.c_str(), g.s32CornersLost, g.s32BeforeAdjust);
    for (int r = 0; r < SV_PLACE_RULE_COUNT; ++r)
        std::fprintf(stderr, "%-10s smallest %-7s margin %8.*f %s (%s); within the bound %d break it, %d it alone\n",
                     g.s8Name.c_str(), kRuleNames[r], r == SV_PLACE_REACH ? 3 : 1, g.f64Margin[r],
                     r == SV_PLACE_REACH ? "of the end cameras' distance" : r >= SV_PLACE_OUTWARD ? "deg" : "units",
                     g.s8MarginCase[r].c_str(), g.s32Broken[r], g.s32Alone[r]);
    for (int lens = 0; g.bGood && lens < 2; ++lens) {
        if (g.vecAccuracy[lens][0].empty() && g.s32AccuracyLeftOut[lens] == 0 && g.s32AccuracyRefused[lens] == 0)
            continue;
        std::fprintf(stderr, "%-10s accuracy, %s lens, %zu rigs%s%s (%d left out, their layout broken; %d refused by the"
                     " run's checks), median / largest / how many above twice the median: centres %s %% of the length,"
                     " orientations %s deg, focal lengths %s %%\n", g.s8Name.c_str(), lens ? "strong" : "default",
                     g.vecAccuracy[lens][0].size(),
                     g_bTrueCorners ? ", true corners" : ", detected corners",
                     g_bRealRig ? (g_bOneTermLens ? (g_bEqualFocals ? ", real-rig options, one-term lens, equal focal lengths"
                                                                    : ", real-rig options, one-term lens")
                                                  : g_bEqualFocals ? ", real-rig options, equal focal lengths" : ", real-rig options")
                                : "",
                     g.s32AccuracyLeftOut[lens], g.s32AccuracyRefused[lens], spreadOf(g.vecAccuracy[lens][0]).c_str(),
                     spreadOf(g.vecAccuracy[lens][1]).c_str(), spreadOf(g.vecAccuracy[lens][2]).c_str());
        // The rigs whose orientation lies more than twice the median off.
        const f64 f64Median = median(g.vecAccuracy[lens][1]);
        for (size_t i = 0; i < g.vecAccuracy[lens][1].size(); ++i)
            if (g.vecAccuracy[lens][1][i] > 2.0 * f64Median)
                std::fprintf(stderr, "%-10s far off, %s lens: %s: orientations %.2f deg, centres %.2f %%\n",
                             g.s8Name.c_str(), lens ? "strong" : "default", g.vecAccuracyCase[lens][i].c_str(),
                             g.vecAccuracy[lens][1][i], g.vecAccuracy[lens][0][i]);
    }
    if (g.bGood)
        std::fprintf(stderr, "%-10s closest two cameras' corners %.2f px, their images %.2f apart (%s)\n",
                     g.s8Name.c_str(), g.f64ClosestCorners, g.f64ClosestDifference, g.s8ClosestCase.c_str());
    for (const std::string& what : g.vecPassed)
        std::fprintf(stderr, "%-10s passes every check: %s\n", g.s8Name.c_str(), what.c_str());
    if (!g.vecPassed.empty())
        std::fprintf(stderr, "%-10s the %zu passing results are off by: centres %.1f-%.1f%% of the vehicle length,"
                     " orientations %.1f-%.1f deg, markers %.1f-%.1f%%\n",
                     g.s8Name.c_str(), g.vecPassed.size(), g.f64PassedCentre[0], g.f64PassedCentre[1],
                     g.f64PassedAngle[0], g.f64PassedAngle[1], g.f64PassedMarker[0], g.f64PassedMarker[1]);
}

std::string lensName(RigLens lens) { return lens == RigLens::Default ? "default" : "strong"; }

// The reference rig with another seed, lens and vehicle size.
RigOptions plainRig(u32 seed, RigLens lens, f64 width, f64 length) {
    RigOptions o;
    o.u32Seed = seed;
    o.eLens = lens;
    o.f64VehicleWidth = width;
    o.f64VehicleLength = length;
    return o;
}

// --- good rigs ------------------------------------------------------------------------------

void goodLens(Group& g) {
    for (RigLens lens : {RigLens::Default, RigLens::Strong})
        for (u32 seed = 1; seed <= 6; ++seed) {
            RigOptions o;
            o.eLens = lens;
            o.u32Seed = seed;
            runRig(g, lensName(lens) + " lens, seed " + std::to_string(seed), o);
        }
}

void goodImage(Group& g) {
    struct Variant {
        const char* name;
        f64 noise, blur;
        s32 jpeg;
        u32 seed;
    } kVariants[] = {
        {"noise 4", 4.0, 0.0, 0, 1},   {"noise 8", 8.0, 0.0, 0, 2},       {"blur 1.2", 0.0, 1.2, 0, 1},
        {"blur 2", 0.0, 2.0, 0, 3},    {"jpeg 75", 0.0, 0.0, 75, 1},      {"jpeg 40", 0.0, 0.0, 40, 4},
        {"noise 4 + blur 1.2 + jpeg 75", 4.0, 1.2, 75, 5},
    };
    for (RigLens lens : {RigLens::Default, RigLens::Strong})
        for (const Variant& v : kVariants) {
            RigOptions o;
            o.eLens = lens;
            o.u32Seed = v.seed;
            o.f64NoiseSigma = v.noise;
            o.f64BlurSigma = v.blur;
            o.s32JpegQuality = v.jpeg;
            runRig(g, lensName(lens) + " lens, " + v.name + ", seed " + std::to_string(v.seed), o);
        }
}

// The reference rig on vehicles of other sizes.
struct SizeRig {
    f64 width, length;
    u32 seed;
    RigLens lens = RigLens::Default;
};

const SizeRig kSizeRigs[] = {{180, 800, 1},  {300, 800, 1},  {180, 1500, 1}, {300, 1500, 1}, {250, 1000, 1},
                             {220, 1350, 1}, {180, 1500, 2}, {180, 1500, 3}, {200, 1500, 4}, {180, 1400, 5}};

RigOptions rigOptions(const SizeRig& k) { return plainRig(k.seed, k.lens, k.width, k.length); }

std::string rigName(const SizeRig& k) {
    char what[64];
    std::snprintf(what, sizeof what, "%s lens, vehicle %.0f x %.0f, seed %u", lensName(k.lens).c_str(), k.width,
                  k.length, k.seed);
    return what;
}

void goodSize(Group& g) {
    for (RigLens lens : {RigLens::Default, RigLens::Strong})
        for (SizeRig k : kSizeRigs) {
            k.lens = lens;
            runRig(g, rigName(k), rigOptions(k));
        }
}

// Rigs the bound was not measured on: other tilts, cameras looking straight down, rougher
// mounts, vehicles outside the sizes the rig's layout was made for.
void goodMount(Group& g) {
    auto run = [&](const std::string& what, const RigOptions& o) { runRig(g, what, o); };
    for (f64 tilt : {20.0, 30.0, 60.0, 70.0}) {
        RigOptions sides, ends;
        for (s32 c : {0, 1, 4, 5}) sides.aPitchDeg[c] = tilt;
        for (s32 c : {2, 3}) ends.aPitchDeg[c] = tilt;
        run("side cameras tilted " + std::to_string(static_cast<int>(tilt)) + " deg", sides);
        run("front and back tilted " + std::to_string(static_cast<int>(tilt)) + " deg", ends);
    }
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        RigOptions o;
        o.aPitchDeg[c] = 90.0;
        run("camera " + std::to_string(c) + " straight down", o);
    }
    for (RigLens lens : {RigLens::Default, RigLens::Strong}) {
        RigOptions o;
        o.eLens = lens;
        o.aPitchDeg.fill(90.0);
        run(lensName(lens) + " lens, every camera straight down", o);
        o.f64MountAngleErrDeg = 5.0;
        o.u32Seed = 2;
        run(lensName(lens) + " lens, every camera straight down, mount errors 5 deg", o);
    }
    const struct {
        f64 angle, pos;
        u32 seed;
    } kMounts[] = {{3, 5, 1}, {3, 5, 2}, {5, 5, 3}, {1, 20, 4}, {5, 15, 5}, {3, 30, 6}};
    for (const auto& m : kMounts) {
        RigOptions o;
        o.f64MountAngleErrDeg = m.angle;
        o.f64MountPosErr = m.pos;
        o.u32Seed = m.seed;
        char what[64];
        std::snprintf(what, sizeof what, "mount errors %.0f deg %.0f units, seed %u", m.angle, m.pos, m.seed);
        run(what, o);
    }
    const f64 kSizes[][2] = {{160, 700}, {200, 600}, {320, 1800}, {350, 2000}};
    for (const auto& size : kSizes) {
        RigOptions o;
        o.f64VehicleWidth = size[0];
        o.f64VehicleLength = size[1];
        char what[64];
        std::snprintf(what, sizeof what, "vehicle %.0f x %.0f", size[0], size[1]);
        run(what, o);
    }
}

// Rigs whose front side cameras sit in mirror heads on arms, as buses and coaches carry them:
// 0 to 60 units ahead of the front face, 0 to 40 out from the body, 180 to 230 up, looking
// 65 to 75 degrees down and 15 to 25 degrees back along the side (the far end's marker is
// then in their lens field but a few pixels high, too small to be found); the rear side
// cameras on the body as in the reference rig. The side markers lie midway between the mirror
// heads and the rear side cameras, where an installer lays them for both to see (beside the
// middle a 1500 long bus's mirror cameras see them too flat to be found). No decoy: ahead of
// the vehicle the mirror cameras would see it too.
struct MirrorRig {
    f64 width, length, ahead, out, height, pitch, turn;
    RigLens lens;
    u32 seed;
    f64 noise = 0.0;
    s32 jpeg = 0;
    f64 mountDeg = 1.0;
    f64 frontUp = NAN, frontDown = 40.0;  // the front camera; NaN: the reference rig's 180 up
};

RigOptions rigOptions(const MirrorRig& k) {
    RigOptions o = plainRig(k.seed, k.lens, k.width, k.length);
    o.bDecoy = false;
    o.aSideMounts[0].f64SetIn = -k.ahead;
    o.aSideMounts[0].f64Out = k.out;
    o.aSideMounts[0].f64Height = k.height;
    o.aSideMounts[0].f64TurnDeg = k.turn;
    o.aPitchDeg[0] = o.aPitchDeg[1] = k.pitch;
    o.aEndMounts[0].f64Height = k.frontUp;
    o.aPitchDeg[SV_ENUM_CAMERA_FRONT] = k.frontDown;
    o.f64SideMarkerAhead = 0.5 * (0.25 * k.length + k.ahead);  // from +L/2 + ahead and -L/4
    o.f64NoiseSigma = k.noise;
    o.s32JpegQuality = k.jpeg;
    o.f64MountAngleErrDeg = k.mountDeg;
    return o;
}

std::string rigName(const MirrorRig& k) {
    char s8Front[48] = "";
    if (!std::isnan(k.frontUp)) std::snprintf(s8Front, sizeof s8Front, ", front camera %.0f up %.0f down", k.frontUp, k.frontDown);
    char what[160];
    std::snprintf(what, sizeof what, "%s lens, %.0f x %.0f, mirrors %.0f ahead %.0f out %.0f up, %.0f down %.0f back%s%s%s, seed %u",
                  lensName(k.lens).c_str(), k.width, k.length, k.ahead, k.out, k.height, k.pitch, -k.turn,
                  k.noise > 0 ? ", noise 4 + jpeg 75" : "", k.mountDeg > 1.0 ? ", mount errors 3 deg" : "", s8Front, k.seed);
    return what;
}

void runMirrorRig(Group& g, const MirrorRig& k) { runRig(g, rigName(k), rigOptions(k)); }

const MirrorRig kMirrors[] = {
    {250, 1200, 0, 40, 200, 70, -20, RigLens::Default, 1},   {250, 1200, 15, 30, 220, 70, -20, RigLens::Default, 2},
    {250, 1200, 30, 20, 200, 65, -15, RigLens::Default, 3},  {250, 1200, 60, 10, 180, 70, -20, RigLens::Default, 4},
    {250, 1200, 45, 0, 230, 75, -25, RigLens::Default, 5},   {255, 1500, 30, 25, 210, 70, -20, RigLens::Default, 1},
    {255, 1500, 60, 40, 230, 65, -20, RigLens::Default, 2},  {240, 1000, 20, 15, 190, 70, -20, RigLens::Default, 3},
    {240, 1000, 60, 30, 200, 70, -25, RigLens::Default, 4},  {250, 1350, 40, 35, 180, 70, -20, RigLens::Default, 5},
    {180, 800, 30, 20, 190, 70, -20, RigLens::Default, 6},   {250, 1200, 30, 20, 200, 70, -20, RigLens::Strong, 1},
    {255, 1500, 60, 40, 230, 65, -20, RigLens::Strong, 2},   {240, 1000, 15, 30, 220, 70, -15, RigLens::Strong, 3},
    {250, 1200, 0, 40, 180, 75, -25, RigLens::Strong, 6},
    {250, 1200, 30, 20, 200, 70, -20, RigLens::Default, 7, 4.0, 75},
    {250, 1200, 45, 25, 210, 70, -20, RigLens::Default, 8, 0.0, 0, 3.0},
};

void goodMirror(Group& g) {
    for (const auto& k : kMirrors) runMirrorRig(g, k);
}

// Rigs whose side markers (2 and 5) lie far off the middle: vehicles 1000 to 1500 long, the
// markers 150 to 300 ahead of or behind the middle, among them high side cameras set in from
// the ends that see the far one of them at a grazing angle. The last two were found by a
// random search over such rigs (80 rigs, 46 of them keeping the layout and finding their
// markers): their far side camera sees its middle marker so flat that the marker's pose from
// its four corners is off, the initial poses chained through it start the adjustment far from
// the rig (all cameras but 4 some 19000 units off in the first, 120 to 220 in the second), and
// the adjustment ends far from it (refused by the bound) or near it (9.5 degrees off).
struct OffMiddleRig {
    f64 width, length, markersAhead;
    f64 setIn, height;  // both side pairs; setIn NaN: at a quarter of the length, height 250
    RigLens lens;
    u32 seed;
    f64 turn = 35.0, pitch = 45.0;  // of the side cameras
};

const OffMiddleRig kOffMiddles[] = {
    {270, 1400, 250, 120, 320, RigLens::Default, 1},  {270, 1400, 250, 120, 320, RigLens::Default, 2},
    {270, 1400, 250, 120, 320, RigLens::Default, 3},  {270, 1400, 250, 120, 320, RigLens::Default, 4},
    {270, 1400, 250, 120, 320, RigLens::Strong, 1},   {270, 1400, -250, 120, 320, RigLens::Default, 5},
    {270, 1400, 300, 120, 320, RigLens::Default, 6},  {270, 1400, -300, 120, 320, RigLens::Strong, 7},
    {250, 1200, 300, NAN, 250, RigLens::Default, 1},  {250, 1200, -300, NAN, 250, RigLens::Default, 2},
    {250, 1500, 300, NAN, 250, RigLens::Strong, 3},   {300, 1500, 200, NAN, 250, RigLens::Default, 4},
    {250, 1000, 150, NAN, 250, RigLens::Default, 5},  {180, 1000, -300, NAN, 250, RigLens::Strong, 6},
    {220, 1100, 200, 100, 280, RigLens::Default, 7},  {260, 1300, -200, 150, 300, RigLens::Strong, 8},
    {284, 1347, -255, 67, 265, RigLens::Default, 76, 30, 38}, {279, 1493, 181, 157, 301, RigLens::Strong, 15, 44, 49},
};

RigOptions rigOptions(const OffMiddleRig& k) {
    RigOptions o = plainRig(k.seed, k.lens, k.width, k.length);
    o.f64SideMarkerAhead = k.markersAhead;
    for (auto& m : o.aSideMounts) {
        m.f64SetIn = k.setIn;
        m.f64Height = k.height;
        m.f64TurnDeg = k.turn;
    }
    for (s32 c : {0, 1, 4, 5}) o.aPitchDeg[c] = k.pitch;
    return o;
}

std::string rigName(const OffMiddleRig& k) {
    char what[120];
    if (k.turn != 35.0)
        std::snprintf(what, sizeof what, "%s lens, %.0f x %.0f, side markers %+.0f, cameras %.0f up %.0f in, "
                      "turned %.0f, %.0f down, seed %u", lensName(k.lens).c_str(), k.width, k.length,
                      k.markersAhead, k.height, k.setIn, k.turn, k.pitch, k.seed);
    else if (std::isnan(k.setIn))
        std::snprintf(what, sizeof what, "%s lens, %.0f x %.0f, side markers %+.0f, seed %u",
                      lensName(k.lens).c_str(), k.width, k.length, k.markersAhead, k.seed);
    else
        std::snprintf(what, sizeof what, "%s lens, %.0f x %.0f, side markers %+.0f, cameras %.0f up %.0f in, seed %u",
                      lensName(k.lens).c_str(), k.width, k.length, k.markersAhead, k.height, k.setIn, k.seed);
    return what;
}

void goodOffMiddle(Group& g) {
    for (const auto& k : kOffMiddles) runRig(g, rigName(k), rigOptions(k));
}

// Precise rigs that are nearly their own half turn about the vehicle's centre (RigOptions::
// bPointSymmetric): cameras 0 and 5, 1 and 4, 2 and 3 see their markers at nearly the same
// pixels, as far apart as the small mount and marker errors put them.
void goodSymmetric(Group& g) {
    const struct {
        f64 width, length;
        RigLens lens;
        f64 mountDeg, mountPos, markerPos, markerDeg;
        bool decoy;
        u32 seed;
    } kRigs[] = {
        {250, 1200, RigLens::Default, 0.05, 0.2, 0.5, 0.1, false, 1}, {250, 1200, RigLens::Default, 0.05, 0.2, 0.5, 0.1, false, 2},
        {250, 1200, RigLens::Default, 0.1, 0.5, 1.0, 0.2, false, 3},  {250, 1200, RigLens::Default, 0.1, 0.5, 1.0, 0.2, true, 4},
        {250, 1200, RigLens::Default, 0.3, 1.0, 2.0, 0.3, true, 5},   {250, 1200, RigLens::Default, 0.0, 0.0, 0.0, 0.0, false, 6},
        {250, 1200, RigLens::Strong, 0.05, 0.2, 0.5, 0.1, false, 1},  {250, 1200, RigLens::Strong, 0.1, 0.5, 1.0, 0.2, true, 2},
        {180, 800, RigLens::Default, 0.05, 0.2, 0.5, 0.1, false, 1},  {180, 800, RigLens::Default, 0.1, 0.5, 1.0, 0.2, true, 2},
        {300, 1500, RigLens::Default, 0.05, 0.2, 0.5, 0.1, false, 1}, {300, 1500, RigLens::Strong, 0.1, 0.5, 1.0, 0.2, false, 2},
    };
    for (const auto& k : kRigs) {
        RigOptions o = plainRig(k.seed, k.lens, k.width, k.length);
        o.bPointSymmetric = true;
        o.f64MountAngleErrDeg = k.mountDeg;
        o.f64MountPosErr = k.mountPos;
        o.f64MarkerPosErr = k.markerPos;
        o.f64MarkerYawErrDeg = k.markerDeg;
        o.bDecoy = k.decoy;
        char what[120];
        std::snprintf(what, sizeof what, "%s lens, %.0f x %.0f, errors %.2f deg %.1f units%s, seed %u",
                      lensName(k.lens).c_str(), k.width, k.length, k.mountDeg, k.mountPos, k.decoy ? ", decoy" : "",
                      k.seed);
        runRig(g, what, o);
    }
}

// One rig of a kind of vehicle (cars, vans, buses and trucks): its body, its four side cameras
// (at a quarter of the length from the middle, 15 out, all at one height, tilt and turn), its
// end cameras ([0] front, [1] back: height, tilt, place across the centre line and turn from
// straight along the vehicle, positive towards its right) and where its markers lie.
struct KindRig {
    const char* kind;
    f64 width, length, height;
    f64 sideUp, sideDown, sideTurn;
    f64 endUp[2], endDown[2], endAcross[2], endTurn[2];
    f64 markerAhead, markerOut, sideMarkerOut;
    RigLens lens;
    u32 seed;
    f64 mountDeg = 1.0;
    // Where the side pairs sit along the vehicle ([0] front, [1] rear: set in from their end
    // face, negative past it; NaN at a quarter of the length from the middle) and how far out
    // from the body, and how far the end cameras sit out from their faces (negative: set in).
    f64 sideSetIn[2] = {NAN, NAN};
    f64 sideOut = 15.0;
    f64 endOut[2] = {10.0, 10.0};
    f64 markerTurn = NAN;  // every marker's turn (square to the vehicle: 0); NaN: the rig's own
};

RigOptions kindOptions(const KindRig& k) {
    RigOptions o = plainRig(k.seed, k.lens, k.width, k.length);
    o.bDecoy = false;
    o.f64VehicleHeight = k.height;
    o.f64MountAngleErrDeg = k.mountDeg;
    for (auto& m : o.aSideMounts) {
        m.f64Height = k.sideUp;
        m.f64TurnDeg = k.sideTurn;
    }
    for (s32 c : {0, 1, 4, 5}) o.aPitchDeg[c] = k.sideDown;
    for (int e = 0; e < 2; ++e) {
        o.aEndMounts[e].f64Height = k.endUp[e];
        o.aEndMounts[e].f64Across = k.endAcross[e];
        o.aEndMounts[e].f64TurnDeg = k.endTurn[e];
        o.aPitchDeg[SV_ENUM_CAMERA_FRONT + e] = k.endDown[e];
    }
    for (int p = 0; p < 2; ++p) {
        o.aSideMounts[p].f64SetIn = k.sideSetIn[p];
        o.aSideMounts[p].f64Out = k.sideOut;
        o.aEndMounts[p].f64Out = k.endOut[p];
    }
    o.f64EndMarkerAhead = k.markerAhead;
    o.f64EndMarkerOut = k.markerOut;
    o.f64SideMarkerOut = k.sideMarkerOut;
    o.f64MarkerTurnDeg = k.markerTurn;
    return o;
}

std::string kindName(const KindRig& k) {
    char s8Mount[40] = "";
    if (k.mountDeg != 1.0) std::snprintf(s8Mount, sizeof s8Mount, ", mount errors %.0f deg", k.mountDeg);
    char s8Places[96] = "";
    if (!std::isnan(k.sideSetIn[0]) || !std::isnan(k.sideSetIn[1]) || k.endOut[0] != 10.0 || k.endOut[1] != 10.0)
        std::snprintf(s8Places, sizeof s8Places, ", side pairs %+.0f/%+.0f in, end cameras %+.0f/%+.0f out",
                      k.sideSetIn[0], k.sideSetIn[1], k.endOut[0], k.endOut[1]);
    char s8Turn[48] = "";
    if (!std::isnan(k.markerTurn)) std::snprintf(s8Turn, sizeof s8Turn, ", markers turned %.0f", k.markerTurn);
    char s8Text[320];
    std::snprintf(s8Text, sizeof s8Text, "%s %.0f x %.0f, %s lens, sides %.0f up %.0f down %.0f turned, front %.0f up "
                  "%.0f down %+.0f across %+.0f turned, back %.0f up %.0f down %+.0f across %+.0f turned, markers %.0f "
                  "ahead %.0f/%.0f out%s%s%s, seed %u",
                  k.kind, k.width, k.length, lensName(k.lens).c_str(), k.sideUp, k.sideDown, k.sideTurn, k.endUp[0],
                  k.endDown[0], k.endAcross[0], k.endTurn[0], k.endUp[1], k.endDown[1], k.endAcross[1], k.endTurn[1],
                  k.markerAhead, k.markerOut, k.sideMarkerOut, s8Places, s8Mount, s8Turn, k.seed);
    return s8Text;
}

// Cars 170 to 185 wide and 420 to 480 long, 145 to 155 high, cameras 80 to 110 up (the front
// one 50 to 75) and markers 150 to 260 ahead of the ends, side cameras looking 35 to 75 degrees
// down. Among them the end cameras' places where the along rule's margin is thinnest: set off
// the centre line by 15 to 40 in opposite directions (the vehicle frame, which runs from the
// back camera to the front one, then turns by up to 9.7 degrees on a car this short) and turned
// by a mount tolerance of 3 to 5 degrees the same way off that frame, looking steeply (55 to 60
// degrees) or shallowly (15 to 25 degrees) down. (Steeper end cameras and, with the strong
// lens, steeper side cameras see their close markers too bent at the image's edge to be found.)
const KindRig kCars[] = {
    {"car", 180, 450, 150, 95, 45, 35, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 150, 50, 200, RigLens::Default, 1},
    {"car", 180, 450, 150, 95, 45, 35, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 150, 50, 200, RigLens::Strong, 2},
    {"car", 180, 450, 150, 80, 45, 35, {55, 95}, {25, 50}, {30, -30}, {-5, 5}, 150, 50, 200, RigLens::Default, 3},
    {"car", 180, 450, 150, 80, 45, 35, {55, 95}, {25, 50}, {-30, 30}, {5, -5}, 150, 50, 200, RigLens::Strong, 4},
    {"car", 175, 420, 145, 90, 40, 30, {60, 100}, {20, 20}, {25, -25}, {-5, 5}, 150, 50, 200, RigLens::Default, 5},
    {"car", 185, 480, 155, 110, 55, 40, {70, 110}, {60, 60}, {30, -30}, {-5, 5}, 200, 60, 250, RigLens::Default, 6},
    {"car", 180, 450, 150, 100, 45, 35, {65, 105}, {35, 45}, {20, 20}, {5, 5}, 150, 50, 200, RigLens::Strong, 7},
    {"car", 180, 450, 150, 95, 45, 35, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 150, 50, 200, RigLens::Default, 8, 5.0},
    {"car", 170, 430, 145, 85, 50, 45, {50, 90}, {30, 40}, {15, -35}, {-3, 3}, 200, 60, 250, RigLens::Default, 9},
    {"car", 180, 460, 150, 105, 35, 25, {75, 110}, {40, 55}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Default, 10},
    {"car", 180, 450, 150, 95, 45, 35, {60, 100}, {20, 25}, {30, -30}, {-5, 5}, 150, 50, 200, RigLens::Strong, 11},
    {"car", 180, 450, 150, 95, 45, 35, {70, 110}, {55, 55}, {30, -30}, {-5, 5}, 200, 60, 250, RigLens::Strong, 12},
    {"car", 180, 450, 150, 100, 75, 50, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 150, 50, 200, RigLens::Default, 13},
    {"car", 180, 450, 150, 95, 45, 35, {60, 100}, {25, 30}, {-40, 40}, {5, -5}, 150, 50, 200, RigLens::Strong, 14},
    {"car", 180, 450, 150, 95, 45, 35, {60, 100}, {15, 20}, {40, -40}, {-5, 5}, 150, 50, 200, RigLens::Default, 15},
};

// Vans 200 to 210 wide and 520 to 700 long, 230 to 260 high, side cameras 180 to 230 up, the
// front camera 80 to 110 up; end cameras off the centre line and turned as on the cars.
const KindRig kVans[] = {
    {"van", 200, 550, 240, 190, 45, 35, {90, 190}, {35, 45}, {0, 0}, {0, 0}, 200, 60, 250, RigLens::Default, 1},
    {"van", 200, 550, 240, 190, 45, 40, {90, 190}, {35, 45}, {0, 0}, {0, 0}, 200, 60, 250, RigLens::Strong, 2},
    {"van", 205, 600, 250, 210, 50, 35, {100, 200}, {30, 50}, {35, -35}, {-5, 5}, 200, 60, 250, RigLens::Default, 3},
    {"van", 200, 520, 230, 180, 45, 40, {80, 180}, {20, 25}, {30, -30}, {-5, 5}, 200, 60, 250, RigLens::Strong, 4},
    {"van", 210, 700, 260, 230, 55, 40, {110, 210}, {70, 70}, {40, -40}, {-5, 5}, 200, 60, 250, RigLens::Default, 5},
    {"van", 200, 650, 250, 200, 45, 35, {95, 200}, {35, 45}, {0, 0}, {0, 0}, 200, 60, 250, RigLens::Default, 6, 5.0},
    {"van", 200, 600, 240, 200, 40, 40, {95, 200}, {40, 45}, {-25, 25}, {5, -5}, 260, 80, 330, RigLens::Strong, 7},
    {"van", 205, 560, 245, 190, 45, 35, {90, 190}, {35, 45}, {0, 0}, {0, 0}, 150, 50, 200, RigLens::Default, 8},
};

// Buses and trucks 250 to 300 wide and 1000 to 1500 long, side cameras 250 to 300 up, the
// markers as on the reference rig; end cameras off the centre line by up to 80.
const KindRig kTrucks[] = {
    {"truck", 250, 1000, 320, 250, 45, 35, {180, 250}, {40, 40}, {40, -40}, {-5, 5}, 260, 80, 330, RigLens::Default, 11},
    {"truck", 255, 1300, 350, 280, 50, 35, {200, 280}, {25, 25}, {50, -50}, {-5, 5}, 260, 80, 330, RigLens::Strong, 12},
    {"truck", 260, 1500, 380, 300, 55, 35, {230, 300}, {70, 70}, {50, -50}, {-5, 5}, 260, 80, 330, RigLens::Default, 13},
    {"truck", 250, 1200, 340, 260, 45, 35, {200, 260}, {40, 40}, {0, 80}, {0, 0}, 260, 80, 330, RigLens::Default, 14},
    {"bus", 300, 1350, 350, 250, 45, 35, {180, 250}, {40, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Default, 15},
    {"bus", 260, 1100, 340, 270, 45, 35, {190, 270}, {40, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Default, 16, 5.0},
};

// Short cars, 360 to 420 long and 160 to 180 wide, 140 to 150 high, cameras 50 to 110 up, the
// markers laid close round them (95 to 150 ahead of the ends, 40 to 50 beyond the sides, the
// side markers 120 to 150 out), so that side cameras turned only 10 to 30 degrees towards their
// end see the far corner marker of their side too (three markers, of which the detection keeps
// the two of the camera's slots). Among them: the end cameras set 40 to 50 off the centre line
// in opposite directions and turned 3 to 5 degrees by their mounts the way that adds to the
// vehicle frame's turn (which runs from the back camera to the front one), looking 15 to 18
// degrees down (six renders of the 360 car) or steeply down (60); rear side cameras at the rear
// corners, level with the rear face or past it, behind a back camera set into the face. (Lower
// side cameras, 50 to 65 up, lose their close markers to the detector or take a wrong one: the
// bad-missed group.)
const KindRig kShortCars[] = {
    {"car", 160, 360, 140, 80, 50, 20, {55, 95}, {25, 40}, {40, -40}, {-5, 5}, 95, 40, 120, RigLens::Default, 1},
    {"car", 160, 360, 140, 80, 50, 20, {55, 95}, {18, 15}, {40, -40}, {-5, 5}, 95, 40, 120, RigLens::Default, 2},
    {"car", 160, 360, 140, 80, 50, 20, {55, 95}, {15, 18}, {40, -40}, {-5, 5}, 95, 40, 120, RigLens::Strong, 3},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {16, 17}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Default, 4},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {16, 17}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Strong, 5},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {18, 15}, {40, -40}, {-5, 5}, 110, 40, 130, RigLens::Default, 6},
    {"car", 160, 360, 140, 80, 50, 20, {55, 95}, {25, 40}, {40, -40}, {-5, 5}, 95, 40, 120, RigLens::Strong, 1},
    {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 120, 40, 150, RigLens::Strong, 10},
    {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 120, 40, 150, RigLens::Default, 30},
    {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {40, -40}, {-5, 5}, 120, 40, 150, RigLens::Default, 31},
    {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {40, -40}, {-5, 5}, 120, 40, 150, RigLens::Default, 32},
    {"car", 170, 380, 145, 70, 45, 25, {50, 80}, {25, 35}, {40, -40}, {-5, 5}, 130, 40, 140, RigLens::Strong, 24},
    {"car", 165, 370, 145, 70, 45, 30, {55, 85}, {20, 30}, {0, 0}, {0, 0}, 120, 45, 140, RigLens::Default, 27},
    {"car", 175, 400, 150, 105, 60, 15, {70, 105}, {35, 45}, {50, -50}, {-5, 5}, 130, 45, 140, RigLens::Default, 13},
    {"car", 175, 400, 150, 105, 60, 15, {70, 105}, {35, 45}, {50, -50}, {-5, 5}, 130, 45, 140, RigLens::Strong, 14},
    {"car", 180, 420, 150, 100, 50, 30, {60, 100}, {30, 45}, {20, -20}, {-3, 3}, 150, 50, 150, RigLens::Strong, 15},
    {"car", 180, 420, 150, 110, 65, 10, {75, 110}, {60, 60}, {0, 0}, {0, 0}, 150, 50, 150, RigLens::Default, 16},
    {"car", 170, 380, 145, 90, 55, 20, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 120, 40, 150, RigLens::Default, 33, 1.0,
     {NAN, 0}},
    {"car", 170, 380, 145, 90, 55, 20, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 120, 40, 150, RigLens::Strong, 34, 1.0,
     {NAN, -10}, 15.0, {10, 0}},
    {"car", 165, 370, 140, 85, 50, 20, {60, 100}, {15, 18}, {45, -45}, {-5, 5}, 110, 40, 130, RigLens::Default, 47},
    // The end cameras at their faces, 40 off the centre line, turned 5 and looking 15 to 18
    // degrees down: the vehicle frame turns by 12.5 degrees on this car.
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {16, 17}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Default, 51, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {18, 15}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Default, 52, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {15, 18}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Strong, 53, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {17, 16}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Default, 54, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {16, 18}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Strong, 55, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {18, 16}, {40, -40}, {-5, 5}, 100, 40, 120, RigLens::Default, 56, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    // The end cameras at their faces 50 off the centre line, turned 6 and looking 12 to 13
    // degrees down: the vehicle frame turns by 15.5 degrees, the end cameras look 20.5 to 22.7
    // off it (with their mounting errors).
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {12, 13}, {50, -50}, {-6, 6}, 100, 40, 120, RigLens::Default, 61, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {12, 13}, {50, -50}, {-6, 6}, 100, 40, 120, RigLens::Strong, 61, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {12, 13}, {50, -50}, {-6, 6}, 100, 40, 120, RigLens::Default, 62, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {12, 13}, {50, -50}, {-6, 6}, 100, 40, 120, RigLens::Default, 64, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {12, 13}, {50, -50}, {-6, 6}, 100, 40, 120, RigLens::Strong, 64, 1.0,
     {NAN, NAN}, 15.0, {0, 0}},
    // Markers laid square to the car, each side's three in one line.
    {"car", 180, 420, 150, 110, 65, 10, {75, 110}, {60, 60}, {0, 0}, {0, 0}, 150, 50, 50, RigLens::Default, 41, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
    {"car", 180, 420, 150, 110, 65, 10, {75, 110}, {60, 60}, {0, 0}, {0, 0}, 150, 50, 50, RigLens::Default, 48, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
    {"car", 180, 420, 150, 110, 65, 10, {75, 110}, {60, 60}, {0, 0}, {0, 0}, 150, 50, 50, RigLens::Strong, 49, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
    {"car", 180, 420, 150, 110, 60, 15, {75, 110}, {50, 55}, {30, -30}, {-5, 5}, 150, 60, 60, RigLens::Default, 50, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
    {"car", 180, 420, 150, 100, 50, 30, {60, 100}, {30, 45}, {20, -20}, {-3, 3}, 150, 80, 80, RigLens::Strong, 42, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
    {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {40, -40}, {-5, 5}, 120, 90, 90, RigLens::Default, 43, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
    {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {16, 17}, {40, -40}, {-5, 5}, 100, 90, 90, RigLens::Strong, 45, 1.0,
     {NAN, NAN}, 15.0, {10, 10}, 0.0},
};

// Trucks and buses whose end cameras sit high and look shallowly down (front cameras 250 to 260
// up, 15 to 20 degrees down), the kinds whose principal points the adjustment finds worst.
const KindRig kHighEnds[] = {
    {"truck", 255, 1450, 380, 300, 50, 35, {260, 300}, {15, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Strong, 71},
    {"truck", 255, 1450, 380, 300, 50, 35, {260, 300}, {20, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Strong, 72},
    {"truck", 255, 1450, 380, 300, 50, 35, {260, 300}, {15, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Default, 73},
    {"truck", 250, 1400, 370, 290, 50, 35, {260, 280}, {20, 20}, {40, -40}, {-5, 5}, 260, 80, 330, RigLens::Strong, 74},
    {"bus", 255, 1200, 340, 250, 45, 35, {250, 250}, {20, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Default, 75},
    {"bus", 255, 1200, 340, 250, 45, 35, {250, 250}, {20, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Strong, 76},
    {"truck", 255, 1450, 380, 300, 50, 35, {260, 300}, {18, 40}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Strong, 77},
    {"truck", 255, 1450, 380, 300, 50, 35, {260, 300}, {15, 20}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Strong, 78},
    {"truck", 260, 1450, 380, 300, 55, 35, {260, 300}, {17, 40}, {30, -30}, {-3, 3}, 260, 80, 330, RigLens::Strong, 79},
    {"truck", 255, 1450, 380, 280, 45, 35, {260, 280}, {20, 35}, {0, 0}, {0, 0}, 260, 80, 330, RigLens::Default, 80},
};

RigOptions rigOptions(const KindRig& k) { return kindOptions(k); }
std::string rigName(const KindRig& k) { return kindName(k); }

template <size_t N>
void goodKind(Group& g, const KindRig (&rigs)[N]) {
    for (const KindRig& k : rigs) runRig(g, kindName(k), kindOptions(k));
}

// Buses with mirror arms whose front camera sits 250 up looking 15 to 20 degrees down.
const MirrorRig kHighEndMirrors[] = {
    {250, 1200, 30, 20, 200, 70, -20, RigLens::Default, 81, 0.0, 0, 1.0, 250, 20},
    {250, 1200, 30, 20, 200, 70, -20, RigLens::Strong, 82, 0.0, 0, 1.0, 250, 20},
    {255, 1500, 60, 40, 230, 65, -20, RigLens::Default, 83, 0.0, 0, 1.0, 250, 20},
    {240, 1000, 60, 30, 200, 70, -25, RigLens::Strong, 84, 0.0, 0, 1.0, 250, 15},
    {250, 1350, 40, 35, 180, 70, -20, RigLens::Strong, 85, 0.0, 0, 1.0, 250, 20},
    {250, 1200, 45, 25, 210, 70, -20, RigLens::Default, 86, 0.0, 0, 1.0, 250, 20},
};

// Buses and trucks with high end cameras looking shallowly down (kHighEnds), and buses with
// mirror arms whose front camera sits high (kHighEndMirrors).
void goodHighEnd(Group& g) {
    goodKind(g, kHighEnds);
    for (const auto& k : kHighEndMirrors) runMirrorRig(g, k);
}

// --- the accuracy table ------------------------------------------------------------------------

// Every rig of one layout of the accuracy table (an array of the good groups' rigs), each with
// both lenses and, for every seed offset, with its seed moved by it (other mount and marker
// errors, principal points, texture): at least ten rigs of a layout for each lens. A rig given
// the other lens whose twin with that lens is in the array already takes its seed + 1000, so
// that no rig runs twice.
template <class Rig, size_t N, class Run>
void forLayout(const Rig (&rigs)[N], std::initializer_list<u32> seedOffsets, Run run) {
    std::set<std::string> own;
    for (const Rig& k : rigs) own.insert(rigName(k));
    for (RigLens lens : {RigLens::Default, RigLens::Strong})
        for (u32 offset : seedOffsets)
            for (Rig k : rigs) {
                const bool bOther = k.lens != lens;
                k.lens = lens;
                if (bOther && own.count(rigName(k))) k.seed += 1000;
                k.seed += offset;
                run(rigName(k), rigOptions(k));
            }
}

template <class Rig, size_t N>
void accuracyOf(Group& g, const Rig (&rigs)[N], std::initializer_list<u32> seedOffsets = {0}) {
    forLayout(rigs, seedOffsets, [&](const std::string& what, const RigOptions& o) { runRig(g, what, o); });
}

// --- what the detection needs of the scene ---------------------------------------------------------

// One scene: the light, the paper's white and the image effects.
struct Scene {
    f64 light, paper, noise, blur;
    s32 jpeg;
};

std::string sceneName(const Scene& k) {
    char s8Text[96];
    std::snprintf(s8Text, sizeof s8Text, "light %.2f paper %.2f noise %.1f blur %.1f jpeg %d", k.light, k.paper,
                  k.noise, k.blur, k.jpeg);
    return s8Text;
}

// The decision margin of each camera's two own markers as the engine's detector run decodes
// them (ISV_RunTagDetector on the engine's gray image; a marker's decoding is the detection of
// its id whose corners lie within 10 px of the truth; 0 when none), how many of the twelve
// sightings the engine keeps (margin above 60, the first of its margin passes), and whether
// the run's detection finds every corner (InnerSV_CheckTagPoints; else "Err:TagPoints Lost").
// A line per rig (and scene): the smallest margin and its sighting, the median, how many are
// decoded and kept, and every sighting the engine drops with its margin ("none": not decoded).
void marginLine(Group& g, const std::string& what, const std::string& label, const RigOptions& o) {
    const SyntheticRig rig(o);
    std::vector<f64> margins;
    f64 f64Lowest = HUGE_VAL;
    std::string s8Lowest;
    int s32Decoded = 0, s32Kept = 0;
    std::string s8Dropped;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        cv::Mat gray;
        ISV_SourceToGray(rig.image(c), gray);
        std::vector<SV_TAG_RAW_DETECTION_S> raw;
        ISV_RunTagDetector(gray, 1, raw);
        const auto truth = rig.detectorCorners(c);
        for (int slot = 0; slot < 2; ++slot) {
            const s32 m = SyntheticRig::kSlotMarkers[c][slot];
            f64 f64Margin = 0.0;
            for (const SV_TAG_RAW_DETECTION_S& d : raw) {
                if (d.s32Id != rig.marker(m).s32TagId) continue;
                f64 f64Off = 0.0;
                for (int i = 0; i < 4; ++i)
                    f64Off = std::max(f64Off, std::hypot(d.f64Corners[i][0] - truth[8 * slot + 2 * i],
                                                         d.f64Corners[i][1] - truth[8 * slot + 2 * i + 1]));
                if (f64Off < 10.0) f64Margin = std::max(f64Margin, d.f64DecisionMargin);
            }
            margins.push_back(f64Margin);
            s32Decoded += f64Margin > 0.0;
            s32Kept += f64Margin > 60.0;
            if (!(f64Margin > 60.0)) {
                char s8Margin[16] = "none";
                if (f64Margin > 0.0) std::snprintf(s8Margin, sizeof s8Margin, "%.1f", f64Margin);
                s8Dropped += (s8Dropped.empty() ? "; dropped: camera " : ", camera ") + std::to_string(c) + " marker " +
                             std::to_string(m) + " (" + s8Margin + ")";
            }
            if (f64Margin < f64Lowest) {
                f64Lowest = f64Margin;
                s8Lowest = "camera " + std::to_string(c) + " marker " + std::to_string(m);
            }
        }
    }
    auto cal = detect(rig.imageMap());
    const bool bFound = cal && cal->InnerSV_CheckTagPoints();
    const std::string s8Layout = layoutBroken(rig);
    std::fprintf(stderr, "%-10s %-40s %-52s margins: lowest %5.1f (%s), median %5.1f; decoded %2d/12, kept %2d/12;"
                 " run %s%s%s%s\n", g.s8Name.c_str(), what.c_str(), label.c_str(), f64Lowest, s8Lowest.c_str(),
                 median(margins), s32Decoded, s32Kept, bFound ? "finds every corner" : "Err:TagPoints Lost",
                 s8Dropped.c_str(), s8Layout.empty() ? "" : "; layout: ", s8Layout.c_str());
}

void sceneLine(Group& g, const std::string& what, RigOptions o, const Scene& k) {
    o.f64SceneLight = k.light;
    o.f64PaperWhite = k.paper;
    o.f64NoiseSigma = k.noise;
    o.f64BlurSigma = k.blur;
    o.s32JpegQuality = k.jpeg;
    marginLine(g, what, sceneName(k), o);
}

// The decision margins of every rig of one layout of the accuracy table (its accuracy-* group's
// name without "accuracy-"; empty: every layout), with --real-rig as real rigs have them,
// without the calibration.
void marginsOfLayouts(Group& g, const std::string& layout) {
    auto run = [&](const std::string& what, const RigOptions& o) {
        marginLine(g, what, "", asRun(o));
    };
    auto in = [&](const char* name) { return layout.empty() || layout == name; };
    if (in("car")) forLayout(kCars, {0}, run);
    if (in("van")) forLayout(kVans, {0, 100}, run);
    if (in("bus")) forLayout(kSizeRigs, {0}, run), forLayout(kTrucks, {0}, run);
    if (in("mirror")) forLayout(kMirrors, {0}, run);
    if (in("offmiddle")) forLayout(kOffMiddles, {0}, run);
    if (in("shortcar")) forLayout(kShortCars, {0}, run);
    if (in("highend")) forLayout(kHighEnds, {0}, run), forLayout(kHighEndMirrors, {0}, run);
}

// The scenes: the light alone on clean images and with a real camera's noise 1.5, blur 0.6 and
// JPEG 92; the paper's white alone (with those effects); then, on a dim floor
// (paper at half its white, with those effects), JPEG quality, noise and blur each alone; and
// on white paper, strong noise, blur and JPEG each alone.
void scenes(Group& g, const std::string& what, const RigOptions& o) {
    std::vector<Scene> list;
    for (f64 light : {1.0, 0.7, 0.5, 0.35, 0.25, 0.18, 0.12}) list.push_back({light, 1.0, 0.0, 0.0, 0});
    for (f64 light : {1.0, 0.7, 0.5, 0.35, 0.25, 0.18}) list.push_back({light, 1.0, 1.5, 0.6, 92});
    for (f64 paper : {0.75, 0.5, 0.35, 0.25}) list.push_back({1.0, paper, 1.5, 0.6, 92});
    for (s32 jpeg : {75, 60, 40}) list.push_back({1.0, 0.5, 1.5, 0.6, jpeg});
    for (f64 noise : {0.0, 3.0, 4.0, 6.0}) list.push_back({1.0, 0.5, noise, 0.6, 92});
    for (f64 blur : {0.0, 1.2, 2.0}) list.push_back({1.0, 0.5, 1.5, blur, 92});
    for (f64 noise : {4.0, 8.0}) list.push_back({1.0, 1.0, noise, 0.6, 92});
    for (f64 blur : {1.2, 2.0}) list.push_back({1.0, 1.0, 1.5, blur, 92});
    for (s32 jpeg : {60, 40}) list.push_back({1.0, 1.0, 1.5, 0.6, jpeg});
    for (const Scene& k : list) sceneLine(g, what, o, k);
}

void sceneGroup(Group& g, const std::string& kind) {
    if (kind == "bus") {
        scenes(g, "bus, default lens", RigOptions());
        RigOptions o;
        o.eLens = RigLens::Strong;
        scenes(g, "bus, strong lens", o);
    } else if (kind == "car") {
        scenes(g, "car 450, default lens", kindOptions(kCars[0]));
        scenes(g, "car 450, strong lens", kindOptions(kCars[1]));
    } else if (kind == "shortcar") {
        scenes(g, "short car 360, default lens", kindOptions(kShortCars[0]));
        scenes(g, "short car 380, strong lens", kindOptions(kShortCars[7]));
    } else if (kind == "highend") {
        scenes(g, "mirror-arm bus 1200, default lens", rigOptions(kMirrors[2]));
        scenes(g, "truck 1450 front 260 up, strong lens", kindOptions(kHighEnds[0]));
    }
}

// The operator's corrections on a detected rig, then the recalibration's core steps. rough:
// corrections far worse than a careful operator's, which the bound need not pass (and of which
// the adjustment makes nonsense now and then): every corner moved by up to 2 px, one camera's
// eight corners clicked up to 3 px off.
void edits(Group& g, bool rough) {
    for (RigLens lens : {RigLens::Default, RigLens::Strong}) {
        RigOptions o;
        o.eLens = lens;
        const SyntheticRig rig(o);
        const std::string l = lensName(lens) + " lens, ";
        auto cal = detect(rig.imageMap());
        const auto detected = cal->tagPointMap;
        const auto intrinsics = cal->intrinsicMap;
        auto reset = [&] {
            cal->tagPointMap = detected;
            cal->intrinsicMap = intrinsics;
        };

        // Every corner set to the truth, exactly and as clicks (whole pixels).
        for (int rounded = 0; !rough && rounded < 2; ++rounded) {
            reset();
            for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
                const auto truth = rig.detectorCorners(c);
                for (int i = 0; i < 16; ++i) cal->tagPointMap[c][i] = rounded ? std::round(truth[i]) : truth[i];
            }
            report(g, l + (rounded ? "all corners clicked on the truth" : "all corners set to the truth"),
                   runCore(*cal, rig));
        }
        // Every detected corner moved by up to k px (whole pixels, uniform): k 1 is about what
        // clicking at whole pixels does.
        for (int k : {rough ? 2 : 1})
            for (unsigned seed : {1u, 2u, 3u}) {
                reset();
                std::mt19937 rng(seed);
                std::uniform_int_distribution<int> d(-k, k);
                for (auto& e : cal->tagPointMap)
                    for (f64& v : e.second) v += d(rng);
                report(g, l + "every corner moved by up to " + std::to_string(k) + " px, seed " + std::to_string(seed),
                       runCore(*cal, rig));
            }
        // The operator re-clicks one camera's eight corners, each up to 3 px off.
        for (s32 c = 0; rough && c < SV_CAMERA_COUNT; ++c) {
            reset();
            std::mt19937 rng(static_cast<unsigned>(11 + c));
            std::uniform_int_distribution<int> d(-3, 3);
            const auto truth = rig.detectorCorners(c);
            for (int i = 0; i < 16; ++i) cal->tagPointMap[c][i] = std::round(truth[i]) + d(rng);
            report(g, l + "camera " + std::to_string(c) + " corners clicked up to 3 px off", runCore(*cal, rig));
        }
        if (rough) continue;
        // One marker's four corners in one camera moved by 5 px the same way.
        reset();
        for (int i = 8; i < 16; ++i) cal->tagPointMap[2][i] += 5.0;
        report(g, l + "camera 2 slot 1 moved by (5, 5) px", runCore(*cal, rig));
        // Nudges of the focal length (radius pixels) and the centre.
        for (f64 zoom : {-50.0, -20.0, -5.0, 5.0, 20.0, 50.0, 100.0}) {
            reset();
            const s32 camera = 0;
            const f64 zero = 0.0;
            SV_CALI_IMAGE_S view{};
            cal->AdjustInner(&camera, &zoom, &zero, &zero, &view);
            report(g, l + "camera 0 zoom " + std::to_string(static_cast<int>(zoom)), runCore(*cal, rig));
        }
        for (f64 shift : {-10.0, 10.0}) {
            reset();
            const s32 camera = 4;
            const f64 zero = 0.0;
            SV_CALI_IMAGE_S view{};
            cal->AdjustInner(&camera, &zero, &shift, &shift, &view);
            report(g, l + "camera 4 centre moved by " + std::to_string(static_cast<int>(shift)) + " px",
                   runCore(*cal, rig));
        }
    }
    if (rough) return;
    // A marker hidden from the front camera, its corners clicked by the operator.
    SyntheticRig rig;
    rig.hideMarker(SyntheticRig::kSlotMarkers[2][1], 2);
    auto cal = detect(rig.imageMap());
    const auto truth = rig.detectorCorners(2);
    for (int i = 8; i < 16; ++i) cal->tagPointMap[2][i] = std::round(truth[i]);
    report(g, "default lens, hidden marker clicked on the truth", runCore(*cal, rig));
}

// --- wrong inputs ---------------------------------------------------------------------------

const SyntheticRig& defaultRig() {
    static const SyntheticRig s_rig;
    return s_rig;
}

void badSwap(Group& g) {
    const SyntheticRig& rig = defaultRig();
    const int kSwaps[][2] = {{0, 1}, {2, 3}, {0, 4}, {1, 5}, {4, 5}};
    for (const auto& s : kSwaps) {
        CameraImageMap images = rig.imageMap();
        std::swap(images[s[0]], images[s[1]]);
        auto cal = detect(images);
        report(g, "images " + std::to_string(s[0]) + " and " + std::to_string(s[1]) + " swapped", runCore(*cal, rig));
    }
    // {image of, given for}
    const int kAs[][2] = {{0, 4}, {4, 0}, {1, 5}, {0, 1}, {2, 3}, {3, 2}, {0, 2}};
    for (const auto& s : kAs) {
        CameraImageMap images = rig.imageMap();
        images[s[1]] = images[s[0]];
        auto cal = detect(images);
        report(g, "image " + std::to_string(s[0]) + " given as " + std::to_string(s[1]), runCore(*cal, rig));
    }
}

// One camera's image taken from another rig (an old photo, another vehicle's folder), for
// every camera: rigs of other seeds, vehicles and lenses given into one another.
void badRig(Group& g) {
    struct Rig {
        const char* name;
        u32 seed;
        RigLens lens;
        f64 width, length;
    };
    const Rig kDefault{"default", 1, RigLens::Default, 250, 1200};
    const Rig kSmall{"180 x 800", 1, RigLens::Default, 180, 800};
    const Rig kLarge{"300 x 1500", 1, RigLens::Default, 300, 1500};
    const Rig kStrong{"strong lens", 1, RigLens::Strong, 250, 1200};
    const Rig kNarrowLong{"180 x 1500, seed 3", 3, RigLens::Default, 180, 1500};
    const Rig kWideShort{"300 x 800, seed 5", 5, RigLens::Default, 300, 800};
    const Rig kSeed2{"seed 2", 2, RigLens::Default, 250, 1200};
    // {rig, the rig whose image one camera is given}
    const std::pair<Rig, Rig> kPairs[] = {
        {kDefault, kSeed2},  {kDefault, kSmall},     {kDefault, kLarge},      {kSmall, kLarge},
        {kLarge, kSmall},    {kStrong, kDefault},    {kNarrowLong, kWideShort}, {kWideShort, kNarrowLong},
    };
    auto build = [](const Rig& r) {
        return std::make_unique<SyntheticRig>(plainRig(r.seed, r.lens, r.width, r.length));
    };
    for (const auto& pair : kPairs) {
        const auto rig = build(pair.first);
        const auto other = build(pair.second);
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            CameraImageMap images = rig->imageMap();
            images[c] = other->imageRecord(c);
            auto cal = detect(images);
            report(g, std::string(pair.first.name) + " rig, image " + std::to_string(c) + " of " + pair.second.name,
                   runCore(*cal, *rig));
        }
    }
    // Another day's session: the markers lay turned by up to 60 degrees and moved by up to 30
    // units otherwise; the front and back cameras' images of such rigs in the default rig.
    for (u32 seed : {201u, 202u, 203u, 204u, 205u, 206u, 207u, 208u, 209u, 210u, 211u, 212u, 213u, 214u, 215u,
                     401u, 402u, 403u, 404u, 405u, 406u, 407u, 408u, 409u, 410u}) {
        RigOptions o;
        o.u32Seed = seed;
        o.f64MarkerYawErrDeg = 60.0;
        o.f64MarkerPosErr = 30.0;
        const SyntheticRig other(o);
        for (s32 c : {SV_ENUM_CAMERA_FRONT, SV_ENUM_CAMERA_BACK}) {
            CameraImageMap images = defaultRig().imageMap();
            images[c] = other.imageRecord(c);
            auto cal = detect(images);
            report(g, "default rig, image " + std::to_string(c) + " of markers turned, seed " + std::to_string(seed),
                   runCore(*cal, defaultRig()));
        }
    }
}

// The reference rig with mirror arms 30 ahead of its front face, of another seed.
RigOptions mirrorRig(u32 seed) {
    RigOptions o = svtest::RigWithMirrorArms(30.0);
    o.u32Seed = seed;
    return o;
}

// One case per camera: the rig's images with that camera's taken from the other rig.
void runWithOtherImages(Group& g, const std::string& name, const RigOptions& rigOptions, const RigOptions& otherOptions) {
    const SyntheticRig rig(rigOptions);
    const SyntheticRig other(otherOptions);
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        CameraImageMap images = rig.imageMap();
        images[c] = other.imageRecord(c);
        auto cal = detect(images);
        report(g, name + ", camera " + std::to_string(c), runCore(*cal, rig));
    }
}

// Held out: one camera's image taken from another rig, on rigs none of the checks was chosen
// on (other seeds, sizes and lenses, mirror arms, side markers off the middle, point-symmetric
// rigs), for every camera. Its passing cases say how far off a result that the checks let
// through can be.
void badOther(Group& g) {
    auto offMiddle = [](u32 seed, f64 ahead) {
        RigOptions o;
        o.u32Seed = seed;
        o.f64VehicleWidth = 270;
        o.f64VehicleLength = 1400;
        o.f64SideMarkerAhead = ahead;
        for (auto& m : o.aSideMounts) {
            m.f64SetIn = 120;
            m.f64Height = 320;
        }
        return o;
    };
    auto symmetric = [](u32 seed) {
        RigOptions o;
        o.u32Seed = seed;
        o.bPointSymmetric = true;
        o.f64MountAngleErrDeg = 0.1;
        o.f64MountPosErr = 0.5;
        o.f64MarkerPosErr = 1.0;
        o.f64MarkerYawErrDeg = 0.2;
        return o;
    };
    // {rig, the rig whose image one camera is given}
    const struct {
        const char* name;
        RigOptions rig, other;
    } kPairs[] = {
        {"seed 31, image of seed 32", plainRig(31, RigLens::Default, 250, 1200), plainRig(32, RigLens::Default, 250, 1200)},
        {"strong seed 33, image of strong seed 34", plainRig(33, RigLens::Strong, 250, 1200),
         plainRig(34, RigLens::Strong, 250, 1200)},
        {"220 x 1000, image of 280 x 1300", plainRig(35, RigLens::Default, 220, 1000), plainRig(36, RigLens::Default, 280, 1300)},
        {"280 x 1300, image of 220 x 1000", plainRig(36, RigLens::Default, 280, 1300), plainRig(35, RigLens::Default, 220, 1000)},
        {"mirror arms seed 37, image of seed 38", mirrorRig(37), mirrorRig(38)},
        {"mirror arms seed 39, image of the default rig", mirrorRig(39), plainRig(40, RigLens::Default, 250, 1200)},
        {"side markers +250, image of -250", offMiddle(41, 250), offMiddle(42, -250)},
        {"point-symmetric seed 43, image of seed 44", symmetric(43), symmetric(44)},
    };
    for (const auto& pair : kPairs) runWithOtherImages(g, pair.name, pair.rig, pair.other);
}

// Held out as bad-other is: one camera's image taken from a rig of another kind or mounting
// (a car given a van's image, a bus a shorter bus's, a truck a van's), for every camera, on the
// kinds of good-car, good-van and good-truck.
void badKind(Group& g) {
    const struct {
        std::string name;
        RigOptions rig, other;
    } kPairs[] = {
        {"car seed 1, image of van seed 1", kindOptions(kCars[0]), kindOptions(kVans[0])},
        {"van seed 1, image of car seed 1", kindOptions(kVans[0]), kindOptions(kCars[0])},
        {"car seed 3, image of car seed 9", kindOptions(kCars[2]), kindOptions(kCars[8])},
        {"van seed 3, image of van seed 7", kindOptions(kVans[2]), kindOptions(kVans[6])},
        {"bus 300 x 1350, image of truck 250 x 1000", kindOptions(kTrucks[4]), kindOptions(kTrucks[0])},
        {"truck 255 x 1300, image of van seed 3", kindOptions(kTrucks[1]), kindOptions(kVans[2])},
        {"truck 250 x 1000, image of bus 300 x 1350", kindOptions(kTrucks[0]), kindOptions(kTrucks[4])},
        {"mirror arms seed 51, image of car seed 1", mirrorRig(51), kindOptions(kCars[0])},
    };
    for (const auto& pair : kPairs) runWithOtherImages(g, pair.name, pair.rig, pair.other);
}

// Another day's session for an end camera: the front or back camera's image of a 250 x 1200
// rig whose markers lay turned by up to 60 degrees and moved by up to 30 (seeds 311 to 322),
// given to rigs of other sizes, lenses and kinds. The adjustment often explains such an image
// with the markers laid out elsewhere and that camera turned on the ground, looking sideways.
void badDay(Group& g) {
    const struct {
        const char* name;
        RigOptions rig;
    } kRigs[] = {
        {"300 x 1350", plainRig(61, RigLens::Default, 300, 1350)},
        {"220 x 1000", plainRig(64, RigLens::Default, 220, 1000)},
        {"280 x 1500 strong lens", plainRig(63, RigLens::Strong, 280, 1500)},
        {"car seed 1", kindOptions(kCars[0])},
        {"van seed 1", kindOptions(kVans[0])},
    };
    for (const auto& r : kRigs) {
        const SyntheticRig rig(r.rig);
        for (u32 seed = 311; seed <= 322; ++seed) {
            RigOptions o = plainRig(seed, RigLens::Default, 250, 1200);
            o.f64MarkerYawErrDeg = 60.0;
            o.f64MarkerPosErr = 30.0;
            const SyntheticRig other(o);
            for (s32 c : {SV_ENUM_CAMERA_FRONT, SV_ENUM_CAMERA_BACK}) {
                CameraImageMap images = rig.imageMap();
                images[c] = other.imageRecord(c);
                auto cal = detect(images);
                report(g, std::string(r.name) + " rig, image " + std::to_string(c) + " of markers turned, seed " +
                              std::to_string(seed), runCore(*cal, rig));
            }
        }
    }
}

// One capture's image given for two cameras: every ordered pair, on the default rig and on a
// small one with the strong lens.
void badShared(Group& g) {
    RigOptions o;
    o.eLens = RigLens::Strong;
    o.f64VehicleWidth = 180;
    o.f64VehicleLength = 800;
    const SyntheticRig small(o);
    for (const SyntheticRig* rig : {&defaultRig(), &small})
        for (s32 a = 0; a < SV_CAMERA_COUNT; ++a)
            for (s32 b = 0; b < SV_CAMERA_COUNT; ++b) {
                if (a == b) continue;
                CameraImageMap images = rig->imageMap();
                images[b] = images[a];
                auto cal = detect(images);
                report(g, std::string(rig == &small ? "small rig, " : "") + "image " + std::to_string(a) +
                              " given for cameras " + std::to_string(a) + " and " + std::to_string(b),
                       runCore(*cal, *rig));
            }
}

// A capture of one camera's, saved again as JPEG (quality 75 or 92 by turns), given for another
// camera: every ordered pair, on the reference rig and on short cars whose side cameras see the
// three markers of their side (so that the two cameras of a side take different markers of one
// capture).
void badResaved(Group& g) {
    const struct {
        std::string name;
        RigOptions rig;
    } kRigs[] = {
        {"reference rig", RigOptions()},
        {"car 360 seed 1", kindOptions(kShortCars[0])},
        {"car 380 strong seed 10", kindOptions(kShortCars[7])},
        {"car 380 seed 30", kindOptions(kShortCars[8])},
        {"car 420 seed 16", kindOptions(kShortCars[16])},
    };
    int s32Turn = 0;
    for (const auto& r : kRigs) {
        const SyntheticRig rig(r.rig);
        for (s32 a = 0; a < SV_CAMERA_COUNT; ++a)
            for (s32 b = 0; b < SV_CAMERA_COUNT; ++b) {
                if (a == b) continue;
                const int quality = s32Turn++ % 2 ? 92 : 75;
                const cv::Mat copy = svtest::RigImageSavedAgain(rig.image(a), quality);
                CameraImageMap images = rig.imageMap();
                images[b] = svtest::RigImageRecord(copy);
                auto cal = detect(images);
                report(g, r.name + ", image " + std::to_string(a) + " as JPEG " + std::to_string(quality) +
                              " for camera " + std::to_string(b), runCore(*cal, rig));
            }
    }
}

// A side camera of a short car that misses one of its own markers (out of its image: the
// detector did not find it) and sees the far corner marker of its side, which the detection
// then takes in its stead: every side camera and each of its markers, on the short cars whose
// side cameras see three markers; and short cars whose detection itself misses a marker (side
// cameras low and close to their markers).
void badMissed(Group& g) {
    for (const KindRig& k : kShortCars) {
        const SyntheticRig rig(kindOptions(k));
        for (s32 c : {0, 1, 4, 5}) {
            if (!rig.markerFindable(c, SyntheticRig::kFarMarkers[c])) continue;
            for (int slot = 0; slot < 2; ++slot) {
                // A copy renders the one image again (its other images are the rig's).
                SyntheticRig missed = rig;
                const s32 m = SyntheticRig::kSlotMarkers[c][slot];
                missed.hideMarker(m, c);
                auto cal = detect(missed.imageMap());
                report(g, "car " + std::to_string(static_cast<int>(k.length)) + " seed " + std::to_string(k.seed) +
                              ", camera " + std::to_string(c) + " misses marker " + std::to_string(m),
                       runCore(*cal, missed));
            }
        }
    }
    // Detections that miss a marker by themselves (found with the short cars' probes).
    const KindRig kMissing[] = {
        {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {0, 0}, {0, 0}, 120, 40, 150, RigLens::Default, 9},
        {"car", 170, 380, 145, 70, 55, 20, {50, 80}, {25, 35}, {40, -40}, {-5, 5}, 120, 40, 140, RigLens::Default, 23},
        {"car", 160, 360, 140, 75, 50, 20, {50, 75}, {20, 25}, {40, -40}, {-5, 5}, 110, 40, 130, RigLens::Strong, 26},
        {"car", 170, 390, 145, 60, 50, 20, {50, 80}, {20, 25}, {45, -45}, {-5, 5}, 100, 35, 120, RigLens::Strong, 12},
        // Markers square to the car, each side's in one line, the middle ones close to it: side
        // cameras miss the large middle marker and take the far corner marker instead.
        {"car", 170, 380, 145, 90, 55, 10, {60, 100}, {30, 45}, {40, -40}, {-5, 5}, 120, 40, 40, RigLens::Default, 43,
         1.0, {NAN, NAN}, 15.0, {10, 10}, 0.0},
        {"car", 180, 420, 150, 100, 50, 30, {60, 100}, {30, 45}, {20, -20}, {-3, 3}, 150, 70, 70, RigLens::Strong, 42,
         1.0, {NAN, NAN}, 15.0, {10, 10}, 0.0},
        {"car", 160, 360, 140, 80, 50, 20, {60, 100}, {16, 17}, {40, -40}, {-5, 5}, 100, 70, 70, RigLens::Default, 44,
         1.0, {NAN, NAN}, 15.0, {10, 10}, 0.0},
    };
    for (const KindRig& k : kMissing) {
        const SyntheticRig rig(kindOptions(k));
        auto cal = detect(rig.imageMap());
        report(g, kindName(k) + ", as detected", runCore(*cal, rig));
    }
}

void badTurn(Group& g) {
    const SyntheticRig& rig = defaultRig();
    for (int flip : {1, -1})
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            cv::Mat turned;
            cv::flip(rig.image(c), turned, flip);
            CameraImageMap images = rig.imageMap();
            images[c] = svtest::RigImageRecord(turned);
            auto cal = detect(images);
            // The back camera looks along the rig's middle: its mirrored image is nearly the image
            // of a rig with markers 0 and 1 swapped, which the adjustment explains.
            const char* notCounted =
                flip == 1 && c == SV_ENUM_CAMERA_BACK ? "the image of a rig mirrored about its middle" : nullptr;
            report(g, "image " + std::to_string(c) + (flip == 1 ? " mirrored" : " turned 180 deg"), runCore(*cal, rig),
                   notCounted);
        }
}

// One camera's slot holds its other marker: the marker it should hold was out of sight and
// the other one was taken for it.
void badSlot(Group& g) {
    const SyntheticRig& rig = defaultRig();
    auto cal = detect(rig.imageMap());
    const auto detected = cal->tagPointMap;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c)
        for (int slot = 0; slot < 2; ++slot) {
            cal->tagPointMap = detected;
            for (int i = 0; i < 8; ++i) cal->tagPointMap[c][8 * slot + i] = detected.at(c)[8 * (1 - slot) + i];
            report(g, "camera " + std::to_string(c) + " slot " + std::to_string(slot) + " holds the other marker",
                   runCore(*cal, rig));
        }
}

void badCopy(Group& g) {
    const SyntheticRig& rig = defaultRig();
    struct Copy {
        s32 camera, slot;
        int dx, dy;
    } kCopies[] = {
        {0, 0, -250, 0},  {0, 1, 250, 0},   {1, 0, 0, 150},   {2, 0, 300, 0},    {2, 1, -300, 0},
        {3, 0, 0, -150},  {4, 1, -250, 0},  {5, 0, 250, 100}, {3, 1, 350, 50},   {4, 0, 200, -120},
        {0, 0, 150, 120}, {1, 1, -200, 0},  {1, 0, 250, -80}, {5, 1, -300, 60},  {2, 0, 0, 200},
        {3, 0, 400, 0},
    };
    for (const Copy& k : kCopies) {
        const cv::Mat img =
            svtest::RigImageWithMarkerCopy(rig, k.camera, SyntheticRig::kSlotMarkers[k.camera][k.slot], {k.dx, k.dy});
        CameraImageMap images = rig.imageMap();
        images[k.camera] = svtest::RigImageRecord(img);
        auto cal = detect(images);
        char what[80];
        std::snprintf(what, sizeof what, "camera %d slot %d marker copied by (%d, %d)", k.camera, k.slot, k.dx, k.dy);
        // Where the detection did not take the copy every corner lies within a pixel of the
        // truth: the input is right.
        const Outcome out = runCore(*cal, rig);
        report(g, what, out, out.f64CornerErr < 2.0 ? "the copy was not taken" : nullptr);
    }
}

void badZoom(Group& g) {
    const SyntheticRig& rig = defaultRig();
    auto cal = detect(rig.imageMap());
    const auto intrinsics = cal->intrinsicMap;
    for (s32 camera : {0, 2, 4})
        for (f64 zoom : {1000.0, 2000.0, 10000.0}) {
            cal->intrinsicMap = intrinsics;
            const f64 zero = 0.0;
            SV_CALI_IMAGE_S view{};
            cal->AdjustInner(&camera, &zoom, &zero, &zero, &view);
            report(g, "camera " + std::to_string(camera) + " zoom +" + std::to_string(static_cast<int>(zoom)),
                   runCore(*cal, rig));
        }
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    // Error lines reach the log sinks (the same-image check's line is read back), nothing else
    // is logged: no files, nothing copied to standard error.
    FLAGS_minloglevel = google::GLOG_ERROR;
    FLAGS_logtostderr = false;
    FLAGS_stderrthreshold = google::NUM_SEVERITIES;
    for (int s32Severity = 0; s32Severity < google::NUM_SEVERITIES; ++s32Severity)
        google::SetLogDestination(s32Severity, "");
    const std::map<std::string, std::pair<bool, std::function<void(Group&)>>> kGroups = {
        {"good-lens", {true, goodLens}},  {"good-image", {true, goodImage}}, {"good-size", {true, goodSize}},
        {"good-mount", {true, goodMount}}, {"bad-rig", {false, badRig}},    {"bad-shared", {false, badShared}},
        {"good-mirror", {true, goodMirror}}, {"good-offmiddle", {true, goodOffMiddle}},
        {"good-symmetric", {true, goodSymmetric}}, {"bad-other", {false, badOther}},
        {"good-car", {true, [](Group& g) { goodKind(g, kCars); }}},
        {"good-van", {true, [](Group& g) { goodKind(g, kVans); }}},
        {"good-truck", {true, [](Group& g) { goodKind(g, kTrucks); }}}, {"bad-kind", {false, badKind}},
        {"bad-day", {false, badDay}},
        {"good-shortcar", {true, [](Group& g) { goodKind(g, kShortCars); }}},
        {"good-highend", {true, goodHighEnd}},
        {"bad-resaved", {false, badResaved}}, {"bad-missed", {false, badMissed}},
        {"good-edit", {true, [](Group& g) { edits(g, false); }}},
        {"rough-edit", {true, [](Group& g) { edits(g, true); }}},  {"bad-swap", {false, badSwap}},   {"bad-turn", {false, badTurn}},
        {"accuracy-car", {true, [](Group& g) { accuracyOf(g, kCars); }}},
        {"accuracy-van", {true, [](Group& g) { accuracyOf(g, kVans, {0, 100}); }}},
        {"accuracy-bus", {true, [](Group& g) { accuracyOf(g, kSizeRigs); accuracyOf(g, kTrucks); }}},
        {"accuracy-mirror", {true, [](Group& g) { accuracyOf(g, kMirrors); }}},
        {"accuracy-offmiddle", {true, [](Group& g) { accuracyOf(g, kOffMiddles, {0, 100}); }}},
        {"accuracy-shortcar", {true, [](Group& g) { accuracyOf(g, kShortCars); }}},
        {"accuracy-highend", {true, [](Group& g) { accuracyOf(g, kHighEnds); accuracyOf(g, kHighEndMirrors); }}},
        {"scene-bus", {true, [](Group& g) { sceneGroup(g, "bus"); }}},
        {"scene-layouts", {true, [](Group& g) { marginsOfLayouts(g, ""); }}},
        {"scene-layout-car", {true, [](Group& g) { marginsOfLayouts(g, "car"); }}},
        {"scene-layout-van", {true, [](Group& g) { marginsOfLayouts(g, "van"); }}},
        {"scene-layout-bus", {true, [](Group& g) { marginsOfLayouts(g, "bus"); }}},
        {"scene-layout-mirror", {true, [](Group& g) { marginsOfLayouts(g, "mirror"); }}},
        {"scene-layout-offmiddle", {true, [](Group& g) { marginsOfLayouts(g, "offmiddle"); }}},
        {"scene-layout-shortcar", {true, [](Group& g) { marginsOfLayouts(g, "shortcar"); }}},
        {"scene-layout-highend", {true, [](Group& g) { marginsOfLayouts(g, "highend"); }}},
        {"scene-car", {true, [](Group& g) { sceneGroup(g, "car"); }}},
        {"scene-shortcar", {true, [](Group& g) { sceneGroup(g, "shortcar"); }}},
        {"scene-highend", {true, [](Group& g) { sceneGroup(g, "highend"); }}},
        {"bad-slot", {false, badSlot}},   {"bad-copy", {false, badCopy}},   {"bad-zoom", {false, badZoom}},
    };
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--true-corners")
            g_bTrueCorners = true;
        else if (std::string(argv[i]) == "--real-rig")
            g_bRealRig = true;
        else if (std::string(argv[i]) == "--one-term-lens")
            g_bOneTermLens = true;
        else if (std::string(argv[i]) == "--equal-focals")
            g_bEqualFocals = true;
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        for (const auto& e : kGroups) names.push_back(e.first);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    for (const std::string& name : names) {
        const auto it = kGroups.find(name);
        if (it == kGroups.end()) {
            std::fprintf(stderr, "unknown group %s\n", name.c_str());
            return 1;
        }
        Group group;
        group.s8Name = name;
        group.bGood = it->second.first;
        group.f64Extreme = group.bGood ? 0.0 : HUGE_VAL;
        it->second.second(group);
        if (name.rfind("scene-", 0) != 0) summarise(group);  // scene groups print their lines only
    }
    return 0;
}
