// Runs whose input is plainly wrong: the bundle adjustment ends, but the two sightings of a
// marker still lie far apart on the ground, or they agree and a camera stands where no rig
// has it, so the run must be refused with CALI_ERR_OPTIMIZE_FAILED_E and "Optimize Failed"
// instead of reporting a result built from nonsense. Each case is a whole calibration (about
// 3 s): one rig, rendered once, and a table of wrong images made from it; another rig's image
// for the back camera and its correction, and one for the front camera of another rig; then
// the recalibrations an operator may start with
// wrong corrections, in both calibrators, and the correction that lets the run succeed again.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <glog/logging.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "log_capture.h"
#include "svmcalibratewithSixChnba.h"
#include "svmcalibratewithba.h"
#include "synthetic_rig.h"

namespace {

using svtest::LogCapture;
using svtest::SyntheticRig;

constexpr f64 kLensBefore = -0.0125;  // a lens coefficient no adjustment of the rig leaves

template <class Calibrator>
std::unique_ptr<Calibrator> makeCalibrator() {
    const s32 method = 3, version = 3;
    return std::make_unique<Calibrator>(&method, &version);
}

constexpr const char* kSightingsLine = "bundleAdjust: the two sightings of marker ";

// A run that must be refused by the adjustment's judgement of its result: -2, the judgement's
// line (by default the bound on the sightings' disagreement) and one "Optimize Failed" error
// line, no core, and the lens coefficient left as it was.
template <class Calibrator>
void expectRefused(Calibrator& calibrator, const std::function<s32()>& run, const std::string& what,
                   const std::string& line = kSightingsLine) {
    const f64 f64Before = g_f64DistortCoef;
    LogCapture log;
    testing::internal::CaptureStdout();
    const s32 code = run();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, CALI_ERR_OPTIMIZE_FAILED_E) << what;
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "Optimize Failed"), 1) << what;
    EXPECT_EQ(log.StartingWith(line).size(), 1u) << what;
    EXPECT_FALSE(calibrator.g_mCaliObjectPtr) << what;
    EXPECT_EQ(g_f64DistortCoef, f64Before) << what;
}

// The default rig, rendered once for the whole program.
const SyntheticRig& sharedRig() {
    static const SyntheticRig s_rig;
    return s_rig;
}

// Images handed in wrong, made from the rig's. The adjustment ends normally on every one of
// them; only the disagreement of the sightings tells that its result is nonsense.
TEST(WrongInputRun, WrongImagesAreRefused) {
    const SyntheticRig& rig = sharedRig();
    enum Kind { Swapped, Mirrored, Turned, MarkerCopied };
    const struct {
        Kind kind;
        s32 a, b;  // the two cameras; for a copied marker camera a and its slot b
        cv::Point offset;
        const char* what;
    } kCases[] = {
        {Swapped, 0, 1, {}, "images 0 and 1 swapped"},
        {Mirrored, 5, 0, {}, "image 5 mirrored left-right"},
        {Turned, 3, 0, {}, "image 3 turned 180 degrees"},
        {MarkerCopied, 3, 1, {350, 50}, "camera 3's second marker copied 350 px to the right"},
        {MarkerCopied, 0, 0, {150, 120}, "camera 0's first marker copied 150 px right, 120 down"},
    };
    for (const auto& k : kCases) {
        CameraImageMap images = rig.imageMap();
        cv::Mat changed;
        switch (k.kind) {
        case Swapped: std::swap(images[k.a], images[k.b]); break;
        case Mirrored: cv::flip(rig.image(k.a), changed, 1); break;
        case Turned: cv::flip(rig.image(k.a), changed, -1); break;
        case MarkerCopied:
            changed = svtest::RigImageWithMarkerCopy(rig, k.a, SyntheticRig::kSlotMarkers[k.a][k.b], k.offset);
            break;
        }
        if (!changed.empty()) images[k.a] = svtest::RigImageRecord(changed);
        auto calibrator = makeCalibrator<SV_Calibrator>();
        g_f64DistortCoef = kLensBefore;
        expectRefused(*calibrator, [&] { return calibrator->CalibrateFromImages(&images, 0, 0); }, k.what);
        // The camera views of the refused run stay available for the operator's corrections.
        SV_CALI_IMAGE_S view{};
        const s32 camera = k.a;
        EXPECT_EQ(calibrator->GetCameraImage(&camera, &view), 0) << k.what;
        SV_RECT_S rect{};
        EXPECT_EQ(calibrator->GetResultView(&view, &rect), -1) << k.what;
    }
}

// One camera's image taken from another rig (another day's session, whose markers lay turned
// and moved otherwise): the adjustment explains it with the markers laid out elsewhere, so the
// two sightings of every marker agree within the bound, but it turns the back camera to look
// forwards, back over the vehicle. The run is refused by the cameras' places; the corners and
// intrinsics of the refused run stay for correction, and the back camera's corners set to
// those of its own markers calibrate again.
TEST(WrongInputRun, AnotherRigsImageThatTurnsACameraIsRefused) {
    const SyntheticRig& rig = sharedRig();
    const s32 back = SV_ENUM_CAMERA_BACK;
    for (u32 seed : {206u, 407u}) {
        svtest::RigOptions options;
        options.u32Seed = seed;
        options.f64MarkerYawErrDeg = 60.0;
        options.f64MarkerPosErr = 30.0;
        const SyntheticRig other(options);
        CameraImageMap images = rig.imageMap();
        images[back] = other.imageRecord(back);
        const std::string what = "the back camera's image of the rig of seed " + std::to_string(seed);

        auto calibrator = makeCalibrator<SV_Calibrator>();
        g_f64DistortCoef = kLensBefore;
        expectRefused(*calibrator, [&] { return calibrator->CalibrateFromImages(&images, 0, 0); }, what,
                      "bundleAdjust: camera 3 (back) looks back over the vehicle: its optical axis leans ");
        ASSERT_EQ(calibrator->intrinsicMap.size(), 6u) << what;
        const auto detected = calibrator->tagPointMap;
        const auto wrong = other.detectorCorners(back);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(detected.at(back)[i], wrong[i], 1.0) << what;
        if (seed != 206u) continue;

        // The operator clicks the back camera's eight corners where its own markers are.
        const auto truth = rig.detectorCorners(back);
        SV_CALI_IMAGE_S view{};
        for (s32 k = 0; k < 8; ++k) {
            const f64 point[2] = {std::round(truth[2 * k]), std::round(truth[2 * k + 1])};
            ASSERT_EQ(calibrator->SetTagPoint(&back, &k, point, &view), 0) << what;
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(calibrator->ReCalibrate(0, 0), 0) << what;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(calibrator->g_mCaliObjectPtr) << what;
        EXPECT_NE(g_f64DistortCoef, kLensBefore) << what;

        // The four-camera calibrator runs the same core and refuses the same input.
        auto fourChn = makeCalibrator<SV_CalibratorFourChn>();
        ASSERT_TRUE(fourChn->CheckSourceImage(&images));
        fourChn->intrinsicMap = calibrator->intrinsicMap;
        fourChn->tagPointMap = detected;
        g_f64DistortCoef = kLensBefore;
        expectRefused(*fourChn, [&] { return fourChn->ReCalibrate(0, 0); }, "four-camera calibrator, " + what,
                      "bundleAdjust: camera 3 (back) looks back over the vehicle: its optical axis leans ");
    }
}

// The front camera of a 300 x 1350 bus given another rig's front image (a 250 x 1200 bus on
// another day, whose markers lay turned by up to 60 degrees and moved by up to 30): the
// adjustment explains it with the markers laid out elsewhere and the front camera turned 57
// degrees on the ground, so that every sighting agrees (figure 0.06) and every camera keeps
// its side, order and ends, but the front camera looks 42 degrees sideways instead of along
// the vehicle. The result lay 15 % of the length and 56 degrees from the truth; the run is
// refused by the along rule.
TEST(WrongInputRun, AnotherRigsImageThatTurnsTheFrontCameraSidewaysIsRefused) {
    const SyntheticRig rig([] {
        svtest::RigOptions o;
        o.u32Seed = 61;
        o.f64VehicleWidth = 300.0;
        o.f64VehicleLength = 1350.0;
        return o;
    }());
    svtest::RigOptions options;
    options.u32Seed = 317;
    options.f64MarkerYawErrDeg = 60.0;
    options.f64MarkerPosErr = 30.0;
    const SyntheticRig other(options);
    CameraImageMap images = rig.imageMap();
    images[SV_ENUM_CAMERA_FRONT] = other.imageRecord(SV_ENUM_CAMERA_FRONT);
    auto calibrator = makeCalibrator<SV_Calibrator>();
    g_f64DistortCoef = kLensBefore;
    expectRefused(*calibrator, [&] { return calibrator->CalibrateFromImages(&images, 0, 0); },
                  "the front camera's image of another day's rig",
                  "bundleAdjust: camera 2 (front) does not look along the vehicle: its optical axis leans ");
}

// A short car whose markers lie square to it, each side's three in one line, and whose side
// cameras see the whole of their side: the second right camera misses the corner marker of its
// own end (out of its image here, as when the detector does not find it) and takes the corner
// marker of the other end in its stead. The adjustment explains that exactly by that camera a
// marker's spacing further back, every sighting agreeing, and the result would put it some 240
// behind the back camera (over half the car's length); the run is refused by the reach rule,
// its line naming the camera, the back camera and the distance.
TEST(WrongInputRun, ASideCameraThatTakesTheFarMarkerForItsOwnIsRefused) {
    SyntheticRig rig(svtest::RigShortCarWithMarkersInLine());
    const s32 camera = SV_ENUM_CAMERA_EXTEND2;
    ASSERT_TRUE(rig.markerFindable(camera, 3));  // the front right corner marker, far along the side
    rig.hideMarker(1, camera);
    const CameraImageMap images = rig.imageMap();
    auto calibrator = makeCalibrator<SV_Calibrator>();
    g_f64DistortCoef = kLensBefore;
    expectRefused(*calibrator, [&] { return calibrator->CalibrateFromImages(&images, 0, 0); },
                  "camera 5 taking marker 3 for marker 1",
                  "bundleAdjust: camera 5 (second right) reaches ");
    // Camera 5's slots hold markers 3 and 2 instead of 2 and 1.
    std::array<cv::Point2d, 4> far;
    ASSERT_TRUE(rig.markerCorners(camera, 3, &far));
    EXPECT_NEAR(calibrator->tagPointMap.at(camera)[0], far[0].x + SyntheticRig::kDetectorPixelOffset, 10.0);
}

// Recalibrations after wrong corrections: a focal length nudged far out, and one camera's
// slot given the corners of its other marker. Each replaces the good result by no result and
// keeps the lens coefficient of the good run; putting the corrections right lets the
// recalibration succeed again. The four-camera calibrator runs the same judgement.
TEST(WrongInputRun, WrongCorrectionsAreRefusedAndCanBeUndone) {
    const CameraImageMap images = sharedRig().imageMap();
    auto calibrator = makeCalibrator<SV_Calibrator>();
    testing::internal::CaptureStdout();
    ASSERT_EQ(calibrator->CalibrateFromImages(&images, 0, 0), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(calibrator->g_mCaliObjectPtr);
    const f64 f64Lens = g_f64DistortCoef;
    const auto intrinsics = calibrator->intrinsicMap;
    const auto corners = calibrator->tagPointMap;
    SV_CALI_IMAGE_S view{};

    const s32 nudged = SV_ENUM_CAMERA_EXTEND1;
    const f64 zoom = 1000.0, zero = 0.0;
    ASSERT_EQ(calibrator->AdjustInner(&nudged, &zoom, &zero, &zero, &view), 0);
    expectRefused(*calibrator, [&] { return calibrator->ReCalibrate(0, 0); }, "camera 4 zoomed by 1000");
    EXPECT_EQ(g_f64DistortCoef, f64Lens);
    calibrator->intrinsicMap = intrinsics;

    // Camera 0's second marker (4) out of sight, its first one (5) taken for it.
    const s32 camera = SV_ENUM_CAMERA_LEFT;
    for (s32 i = 4; i < 8; ++i) {
        const f64 point[2] = {corners.at(camera)[2 * (i - 4)], corners.at(camera)[2 * (i - 4) + 1]};
        ASSERT_EQ(calibrator->SetTagPoint(&camera, &i, point, &view), 0);
    }
    const auto wrongCorners = calibrator->tagPointMap;
    expectRefused(*calibrator, [&] { return calibrator->ReCalibrate(0, 0); },
                  "camera 0's first marker in both slots");

    auto fourChn = makeCalibrator<SV_CalibratorFourChn>();
    ASSERT_TRUE(fourChn->CheckSourceImage(&images));
    fourChn->intrinsicMap = intrinsics;
    fourChn->tagPointMap = wrongCorners;
    expectRefused(*fourChn, [&] { return fourChn->ReCalibrate(0, 0); },
                  "four-camera calibrator, camera 0's first marker in both slots");
    EXPECT_EQ(g_f64DistortCoef, f64Lens);

    calibrator->tagPointMap = corners;
    testing::internal::CaptureStdout();
    EXPECT_EQ(calibrator->ReCalibrate(0, 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(calibrator->g_mCaliObjectPtr);
    EXPECT_EQ(g_f64DistortCoef, f64Lens);  // the same corners and intrinsics give the same result
}

}  // namespace
