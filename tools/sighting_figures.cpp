// How the bundle adjustment's result is judged, case by case: how far the two sightings of each
// marker disagree on the ground (mCalibrate::_CalcSightingDisagreement: the largest distance
// between the two ground points of one marker corner, in marker sides) and where the adjusted
// cameras stand on the vehicle (mCalibrate::_JudgeCameraPlaces, the rules of
// mcalibrate_place.h), for every rig the test support renders and for inputs that are wrong.
// The figures are what the run's two checks are chosen from (the bound on the disagreement in
// mcalibrate_ba.cpp, the inward lean bound in mcalibrate_place.cpp): every good rig must stay
// far inside both, every wrong input should fail one of them.
//
// Every case runs the run's steps itself (detection, core, initial poses, ground poses,
// adjustment) so that the figures are known also where the adjustment refuses the result.
// A line per case: the group, the case, the adjustment's result, the figure and its marker,
// the last pass's final cost, the range of the refined focal lengths, the largest distance of
// a corner the run used from the rig's truth, the largest move of a camera centre by the
// adjustment, then the places: the smallest margin of the sides, order and ends rules (units),
// the largest inward lean of an optical axis (degrees) and the rules broken ("ends 3": the
// ends rule by camera 3; "kept" when none). Each group ends with its largest (good groups) or
// smallest (bad groups) figure, how many of its cases the bound refuses, how many more the
// places refuse and how many pass both, the smallest margin of each rule (the outward rule's
// as the lean bound minus the lean, degrees) and, in bad groups, every case that passes both.
// Standard output of the engine (detection counts and the like) goes to /dev/null; the
// figures go to standard error. About 3 s per case on one core; the groups run apart, so
// several can run at once.
//
// Run: build/tools/sighting_figures [group ...]
//   groups: good-lens good-image good-size good-mount good-edit rough-edit bad-swap bad-rig
//           bad-shared bad-turn bad-slot bad-copy bad-zoom
//   (no argument: all of them)
//   good-mount holds rigs the bound was not measured on (other tilts, straight-down cameras,
//   rougher mounts, other vehicle sizes); bad-rig one camera's image of another rig; bad-shared
//   one image given for two cameras.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "mcalibrate_ba_stats.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_BREACH_S;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_JUDGEMENT_S;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_ORDER;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_ENDS;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_OUTWARD;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_RULE_COUNT;
using norvale::sv_avm::svmnewcalibrate::SV_PLACE_SIDES;
using svtest::RigLens;
using svtest::RigOptions;
using svtest::SyntheticRig;

struct Outcome {
    bool bDetected = false;  // every corner found
    int s32Adjust = 0;       // bundleAdjust's result; 1 when the core refused before it
    f64 f64Figure = 0.0;
    int s32Marker = -1;
    f64 f64Cost = 0.0;
    f64 f64FocalMin = 0.0, f64FocalMax = 0.0;
    f64 f64CornerErr = 0.0;  // largest distance of a used corner from the rig's truth, pixels
    f64 f64CentreMove = 0.0; // largest move of a camera centre by the adjustment, units
    SV_PLACE_JUDGEMENT_S stPlaces{};  // the cameras' places on the adjusted blocks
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

// The run's core steps on the calibrator's maps, as RunCalibration takes them.
Outcome runCore(SV_Calibrator& calibrator, const SyntheticRig& truth) {
    Outcome out;
    out.bDetected = calibrator.InnerSV_CheckTagPoints();
    if (!out.bDetected) return out;
    for (const auto& e : calibrator.tagPointMap) {
        const auto t = truth.detectorCorners(e.first);
        for (int i = 0; i < 16; i += 2)
            out.f64CornerErr = std::max(out.f64CornerErr, std::hypot(e.second[i] - t[i], e.second[i + 1] - t[i + 1]));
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

const char* const kRuleNames[SV_PLACE_RULE_COUNT] = {"sides", "order", "ends", "outward"};

struct Group {
    std::string s8Name;
    bool bGood;
    f64 f64Extreme;  // largest figure of a good group, smallest of a bad one
    int s32Counted = 0;
    // What the two checks make of the counted cases.
    int s32ByBound = 0;   // refused by the sighting bound
    int s32ByPlaces = 0;  // within the bound, refused by the places
    int s32Passed = 0;    // within the bound, places kept
    f64 f64Margin[SV_PLACE_RULE_COUNT] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
    std::string s8MarginCase[SV_PLACE_RULE_COUNT];
    std::vector<std::string> vecPassed;  // bad groups: the cases neither check refuses
};

// The rules a judgement finds broken, as "ends 3, outward 3"; "kept" when none.
std::string breaches(const SV_PLACE_JUDGEMENT_S& places) {
    std::string s;
    for (const SV_PLACE_BREACH_S& b : places.vecBreaches)
        s += (s.empty() ? "" : ", ") + std::string(kRuleNames[b.eRule]) + " " + std::to_string(b.s32Camera);
    return s.empty() ? "kept" : s;
}

// One case's line; a case given a reason in notCounted is not counted in its group's figure.
void report(Group& group, const std::string& what, const Outcome& out, const char* notCounted = nullptr) {
    if (!out.bDetected) {
        std::fprintf(stderr, "%-10s %-44s corners lost (-4): not counted\n", group.s8Name.c_str(), what.c_str());
        return;
    }
    if (out.s32Adjust == 1) {
        std::fprintf(stderr, "%-10s %-44s refused before the adjustment (-2): not counted\n",
                     group.s8Name.c_str(), what.c_str());
        return;
    }
    // A good rig whose detection took a marker the layout does not give that camera (mounts
    // so rough that a third marker comes into view) is wrong input, not a good rig.
    if (group.bGood && notCounted == nullptr && out.f64CornerErr > 50.0)
        notCounted = "a marker the layout does not give that camera was taken";
    const SV_PLACE_JUDGEMENT_S& places = out.stPlaces;
    std::fprintf(stderr, "%-10s %-44s adjust %2d  figure %9.4f (marker %d)  cost %10.4g  f [%.1f, %.1f]"
                 "  corners %.1f px  centres moved %.0f  places: sides %.0f order %.0f ends %.0f lean %.1f"
                 " deg, %s%s%s\n",
                 group.s8Name.c_str(), what.c_str(), out.s32Adjust, out.f64Figure, out.s32Marker, out.f64Cost,
                 out.f64FocalMin, out.f64FocalMax, out.f64CornerErr, out.f64CentreMove,
                 places.f64Margin[SV_PLACE_SIDES], places.f64Margin[SV_PLACE_ORDER], places.f64Margin[SV_PLACE_ENDS],
                 places.f64MaxInwardLeanDeg, breaches(places).c_str(), notCounted ? ": not counted, " : "",
                 notCounted ? notCounted : "");
    if (notCounted) return;

    const bool bWithinBound = out.f64Figure <= mCalibrate::kMaxSightingDisagreement;
    if (!bWithinBound) {
        ++group.s32ByBound;
    } else if (!places.vecBreaches.empty()) {
        ++group.s32ByPlaces;
    } else {
        ++group.s32Passed;
        if (!group.bGood) group.vecPassed.push_back(what);
    }
    for (int r = 0; r < SV_PLACE_RULE_COUNT; ++r)
        if (places.f64Margin[r] < group.f64Margin[r]) {
            group.f64Margin[r] = places.f64Margin[r];
            group.s8MarginCase[r] = what + ", camera " + std::to_string(places.s32MarginCamera[r]);
        }
    ++group.s32Counted;
    group.f64Extreme = group.bGood ? std::max(group.f64Extreme, out.f64Figure)
                                   : std::min(group.f64Extreme, out.f64Figure);
}

// A group's closing lines: its figure, then what the two checks made of its cases and each
// rule's smallest margin.
void summarise(const Group& g) {
    std::fprintf(stderr, "%-10s %s figure of %d cases: %.4f\n", g.s8Name.c_str(), g.bGood ? "largest" : "smallest",
                 g.s32Counted, g.f64Extreme);
    std::fprintf(stderr, "%-10s of the %d cases %d are refused by the bound, %d by the places, %d pass\n",
                 g.s8Name.c_str(), g.s32Counted, g.s32ByBound, g.s32ByPlaces, g.s32Passed);
    for (int r = 0; r < SV_PLACE_RULE_COUNT; ++r)
        std::fprintf(stderr, "%-10s smallest %-7s margin %8.1f %s (%s)\n", g.s8Name.c_str(), kRuleNames[r],
                     g.f64Margin[r], r == SV_PLACE_OUTWARD ? "deg" : "units", g.s8MarginCase[r].c_str());
    for (const std::string& what : g.vecPassed)
        std::fprintf(stderr, "%-10s passes both checks: %s\n", g.s8Name.c_str(), what.c_str());
}

std::string lensName(RigLens lens) { return lens == RigLens::Default ? "default" : "strong"; }

// --- good rigs ------------------------------------------------------------------------------

void goodLens(Group& g) {
    for (RigLens lens : {RigLens::Default, RigLens::Strong})
        for (u32 seed = 1; seed <= 6; ++seed) {
            RigOptions o;
            o.eLens = lens;
            o.u32Seed = seed;
            const SyntheticRig rig(o);
            auto cal = detect(rig.imageMap());
            report(g, lensName(lens) + " lens, seed " + std::to_string(seed), runCore(*cal, rig));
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
            const SyntheticRig rig(o);
            auto cal = detect(rig.imageMap());
            report(g, lensName(lens) + " lens, " + v.name + ", seed " + std::to_string(v.seed), runCore(*cal, rig));
        }
}

void goodSize(Group& g) {
    const f64 kSizes[][3] = {{180, 800, 1},  {300, 800, 1},  {180, 1500, 1}, {300, 1500, 1}, {250, 1000, 1},
                             {220, 1350, 1}, {180, 1500, 2}, {180, 1500, 3}, {200, 1500, 4}, {180, 1400, 5}};
    for (RigLens lens : {RigLens::Default, RigLens::Strong})
        for (const auto& size : kSizes) {
            RigOptions o;
            o.eLens = lens;
            o.u32Seed = static_cast<u32>(size[2]);
            o.f64VehicleWidth = size[0];
            o.f64VehicleLength = size[1];
            const SyntheticRig rig(o);
            auto cal = detect(rig.imageMap());
            char what[64];
            std::snprintf(what, sizeof what, "%s lens, vehicle %.0f x %.0f, seed %.0f", lensName(lens).c_str(),
                          size[0], size[1], size[2]);
            report(g, what, runCore(*cal, rig));
        }
}

// Rigs the bound was not measured on: other tilts, cameras looking straight down, rougher
// mounts, vehicles outside the sizes the rig's layout was made for.
void goodMount(Group& g) {
    auto run = [&](const std::string& what, const RigOptions& o) {
        const SyntheticRig rig(o);
        auto cal = detect(rig.imageMap());
        report(g, what, runCore(*cal, rig));
    };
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
        RigOptions o;
        o.u32Seed = r.seed;
        o.eLens = r.lens;
        o.f64VehicleWidth = r.width;
        o.f64VehicleLength = r.length;
        return std::make_unique<SyntheticRig>(o);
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
    FLAGS_minloglevel = google::GLOG_FATAL;
    FLAGS_logtostderr = false;
    const std::map<std::string, std::pair<bool, std::function<void(Group&)>>> kGroups = {
        {"good-lens", {true, goodLens}},  {"good-image", {true, goodImage}}, {"good-size", {true, goodSize}},
        {"good-mount", {true, goodMount}}, {"bad-rig", {false, badRig}},    {"bad-shared", {false, badShared}},
        {"good-edit", {true, [](Group& g) { edits(g, false); }}},
        {"rough-edit", {true, [](Group& g) { edits(g, true); }}},  {"bad-swap", {false, badSwap}},   {"bad-turn", {false, badTurn}},
        {"bad-slot", {false, badSlot}},   {"bad-copy", {false, badCopy}},   {"bad-zoom", {false, badZoom}},
    };
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) names.push_back(argv[i]);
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
        summarise(group);
    }
    return 0;
}
