// A whole calibration through the flat calibrator functions, called as the main window calls
// them, on the synthetic rig's images written as JPEG files: the start, the bird's-eye view
// and where the vehicle and the markers appear on it, and the operator's corrections.
//
// The rig is the longest vehicle it supports (1500 units): the view's reach beyond the vehicle
// grows with the vehicle's length, and only from about this length on does it hold the four
// end markers whole (the two markers beside the middle of the vehicle stay beyond it).
//
// Truth on the view. The alignment turns the world of marker 0 in whole quarter-degree steps,
// so the vehicle frame the engine can reach is the step nearest to the exact direction from
// camera 3 to camera 2, centred between cameras 0 and 1 across and 2 and 3 along. The view
// shows it with W the rounded front width, L the rounded total length, M = max(W, L) and a
// display distance D chosen for the image's aspect from the larger of W and the front length:
// normalised lengths are world lengths * 2 / max(width, total length), and output pixel
// (px, py) shows the ground point x = px / ppuX + minX, y = maxY - py / ppuY.
#include "svcalibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "core_testutil.h"
#include "log_capture.h"
#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"
#include "temp_dir.h"

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using svtest::SyntheticRig;

namespace {

constexpr f64 kPi = 3.14159265358979323846;
constexpr f64 kYawStep = 0.004363323129985824;  // the alignment's search step, a quarter degree
constexpr s32 kViewWidth = 960;
constexpr s32 kViewHeight = 1080;

cv::Vec3d Apply(const cv::Matx44d& m, const cv::Vec3d& p) {
    const cv::Vec4d q = m * cv::Vec4d(p[0], p[1], p[2], 1.0);
    return {q[0], q[1], q[2]};
}

// Rig world -> the vehicle frame the alignment resolves (see the top of the file).
cv::Matx44d EngineFrame(const SyntheticRig& rig) {
    const cv::Matx44d tag0 = rig.tag0FromWorld();
    const cv::Vec3d d = Apply(tag0, rig.camera(SV_ENUM_CAMERA_FRONT).vCentreWorld) -
                        Apply(tag0, rig.camera(SV_ENUM_CAMERA_BACK).vCentreWorld);
    const f64 a = std::round((0.5 * kPi - std::atan2(d[1], d[0])) / kYawStep) * kYawStep;
    const cv::Matx44d turned =
        cv::Matx44d(std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0,
                    0, 0, 0, 1) * tag0;
    cv::Vec3d c[4];
    for (s32 i = 0; i < 4; i++) c[i] = Apply(turned, rig.camera(i).vCentreWorld);
    const cv::Matx44d centre(1, 0, 0, -0.5 * (c[0][0] + c[1][0]), 0, 1, 0,
                             -0.5 * (c[2][1] + c[3][1]), 0, 0, 1, 0, 0, 0, 0, 1);
    return centre * turned;
}

// The bird's-eye view of a vehicle frame with the given extents (world units).
struct ViewGeometry {
    f64 extent[4];   // front width, front length, rear width, rear length
    f64 ppuX, ppuY;  // output pixels per normalised unit
    f64 minX, maxY;  // normalised coordinates of the output's left and top edges
    f64 scale;       // normalised units per world unit
    SV_RECT_S rect;  // the vehicle rectangle

    // Pixel (OpenCV convention) of a ground point of the vehicle frame.
    cv::Point2d pixel(const cv::Point2d& ground) const {
        return {(ground.x * scale - minX) * ppuX, (maxY - ground.y * scale) * ppuY};
    }
    cv::Point2d ground(const cv::Point2d& pixel) const {
        return {(pixel.x / ppuX + minX) / scale, (maxY - pixel.y / ppuY) / scale};
    }
};

ViewGeometry GeometryOf(const f64 extent[4]) {
    ViewGeometry g;
    std::copy(extent, extent + 4, g.extent);
    const s32 w = static_cast<s32>(std::trunc(extent[0] + 0.5));
    const s32 front = static_cast<s32>(std::trunc(extent[1] + 0.5));
    const s32 l = front + static_cast<s32>(std::trunc(extent[3] + 0.5));
    const s32 m = std::max(w, l);
    const s32 c = static_cast<s32>(std::max(w, front) * 0.5);
    const f64 aspect = static_cast<f64>(kViewWidth) / kViewHeight;
    const s32 d = static_cast<s32>(
        std::abs(static_cast<s32>(aspect * (kViewHeight + 2 * c) - kViewWidth)) * 0.5);
    const f64 fov = 2.0 * d / m;
    const f64 nW = w * 2.0 / m;
    const f64 nL = l * 2.0 / m;
    g.ppuX = kViewWidth / (2 * fov + nW);
    g.ppuY = kViewHeight / (2 * fov + nL);
    g.minX = -0.5 * nW - fov;
    g.maxY = 0.5 * nL + fov;
    g.scale = 2.0 / std::max(extent[0], extent[1] + extent[3]);
    g.rect = {static_cast<s32>(fov * g.ppuX), static_cast<s32>(fov * g.ppuY),
              static_cast<s32>(nW * g.ppuX), static_cast<s32>(nL * g.ppuY)};
    return g;
}

// The extents the alignment finds for the true camera centres: the width |c0.x - c1.x| and
// each length part half the distance from camera 3 to camera 2.
ViewGeometry TrueGeometry(const SyntheticRig& rig) {
    const cv::Matx44d frame = EngineFrame(rig);
    cv::Vec3d c[4];
    for (s32 i = 0; i < 4; i++) c[i] = Apply(frame, rig.camera(i).vCentreWorld);
    const f64 width = std::fabs(c[0][0] - c[1][0]);
    const f64 half = 0.5 * (c[2][1] - c[3][1]);
    const f64 extent[4] = {width, half, width, half};
    return GeometryOf(extent);
}

// Where the truth puts marker m's corners (detector order) on a view.
std::array<cv::Point2d, 4> ExpectedCorners(const SyntheticRig& rig, const ViewGeometry& g, s32 m) {
    const cv::Matx44d frame = EngineFrame(rig);
    std::array<cv::Point2d, 4> out;
    for (s32 k = 0; k < 4; k++) {
        const cv::Point3d& w = rig.marker(m).aCornersWorld[k];
        const cv::Vec3d a = Apply(frame, cv::Vec3d(w.x, w.y, w.z));
        out[k] = g.pixel(cv::Point2d(a[0], a[1]));
    }
    return out;
}

bool InsideView(const std::array<cv::Point2d, 4>& corners) {
    for (const cv::Point2d& p : corners) {
        if (p.x < 3 || p.y < 3 || p.x > kViewWidth - 4 || p.y > kViewHeight - 4) return false;
    }
    return true;
}

cv::Point2d Centre(const std::array<cv::Point2d, 4>& c) { return 0.25 * (c[0] + c[1] + c[2] + c[3]); }

// Markers found on a view by the engine's own detector, corners in OpenCV's convention.
struct FoundMarker {
    s32 id;
    std::array<cv::Point2d, 4> corners;
};

std::vector<FoundMarker> FindMarkers(const cv::Mat& rgb) {
    cv::Mat gray;
    ISV_SourceToGray(rgb, gray);
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    EXPECT_EQ(ISV_RunTagDetector(gray, 1, raw), 0);
    std::vector<FoundMarker> found;
    const cv::Point2d offset(SyntheticRig::kDetectorPixelOffset, SyntheticRig::kDetectorPixelOffset);
    for (const SV_TAG_RAW_DETECTION_S& d : raw) {
        FoundMarker f{d.s32Id, {}};
        for (s32 k = 0; k < 4; k++) {
            f.corners[k] = cv::Point2d(d.f64Corners[k][0], d.f64Corners[k][1]) - offset;
        }
        found.push_back(f);
    }
    return found;
}

// The found marker of the id nearest to a place, or null when none lies within 20 pixels.
const FoundMarker* Match(const std::vector<FoundMarker>& found, s32 id, const cv::Point2d& at) {
    const FoundMarker* best = nullptr;
    f64 bestDistance = 20.0;
    for (const FoundMarker& f : found) {
        const f64 distance = cv::norm(Centre(f.corners) - at);
        if (f.id == id && distance < bestDistance) {
            best = &f;
            bestDistance = distance;
        }
    }
    return best;
}

// Corner positions of the ring markers (those the view holds whole) as found on a view,
// indexed by marker; markers not found are left empty.
using MarkerPlaces = std::vector<std::vector<cv::Point2d>>;

MarkerPlaces FindRingMarkers(const SyntheticRig& rig, const cv::Mat& view,
                             const std::vector<std::array<cv::Point2d, 4>>& near) {
    const std::vector<FoundMarker> found = FindMarkers(view);
    MarkerPlaces places(SyntheticRig::kMarkerCount);
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) {
        if (near[m].empty() || !InsideView(near[m])) continue;
        const FoundMarker* f = Match(found, rig.marker(m).s32TagId, Centre(near[m]));
        if (f != nullptr) places[m].assign(f->corners.begin(), f->corners.end());
    }
    return places;
}

// Checks every ring marker the truth puts whole into the view: found there, each corner
// within placeTolerance pixels of the truth and each edge within 2 pixels of its true length
// and direction, so that it is the square of 78 units the view should show. At least the four
// end markers must be checked.
void ExpectMarkersWhereTheTruthPutsThem(const SyntheticRig& rig, const cv::Mat& view,
                                        f64 placeTolerance) {
    const ViewGeometry truth = TrueGeometry(rig);
    std::vector<std::array<cv::Point2d, 4>> expected;
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) expected.push_back(ExpectedCorners(rig, truth, m));
    const MarkerPlaces found = FindRingMarkers(rig, view, expected);
    s32 checked = 0;
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) {
        if (!InsideView(expected[m])) continue;
        checked++;
        ASSERT_EQ(found[m].size(), 4u) << "marker " << m << " not found near " << Centre(expected[m]);
        for (s32 k = 0; k < 4; k++) {
            EXPECT_LE(cv::norm(found[m][k] - expected[m][k]), placeTolerance)
                << "marker " << m << " corner " << k << " at " << found[m][k] << ", truth "
                << expected[m][k];
            const cv::Point2d edge = found[m][(k + 1) % 4] - found[m][k];
            const cv::Point2d trueEdge = expected[m][(k + 1) % 4] - expected[m][k];
            EXPECT_LE(cv::norm(edge - trueEdge), 2.0)
                << "marker " << m << " edge " << k << ": " << edge << ", truth " << trueEdge;
        }
    }
    EXPECT_GE(checked, 4);
}

cv::Mat ViewMat(const SV_CALI_IMAGE_S& image) {
    return cv::Mat(image.s32Height, image.s32Width, CV_8UC3, image.pu8Data);
}

// The result view as the main window takes it (copied) and its vehicle rectangle.
cv::Mat View(SV_RECT_S* rect) {
    SV_CALI_IMAGE_S image = {};
    EXPECT_EQ(SV_CalibrateGetResultView(&image, rect), 0);
    EXPECT_EQ(image.s32Channel, 3);
    EXPECT_EQ(image.s32Width, kViewWidth);
    EXPECT_EQ(image.s32Height, kViewHeight);
    if (image.pu8Data == nullptr) return cv::Mat();
    return ViewMat(image).clone();
}

// The rig and its files, and a calibration started from them. ctest runs every case in a
// process of its own, so each case starts one calibration.
class FlatFunctionsEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        svtest::RigOptions options;
        options.f64VehicleLength = 1500.0;
        s_rig = new SyntheticRig(options);
        s_dir = new svtest::TempDir("flat_e2e");
        ASSERT_EQ(s_rig->writeImages(s_dir->path().string(), "rig", 95), 0);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        delete s_rig;
        s_rig = nullptr;
    }
    void SetUp() override {
        CameraFileMap files;
        for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
            files[cam] = s_dir->File(std::string("rig") + svtest::RigImageSuffix(cam));
        }
        const s32 version = 3;  // what the main window passes, with its width and length 0
        ASSERT_EQ(SV_CalibrateStart(&files, &version, 0, 0), 0);
        ASSERT_NE(g_pstCalibrator, nullptr);
    }
    void TearDown() override { SV_CalibrateDeinit(); }

    static mCalibrate& core() { return *g_pstCalibrator->g_mCaliObjectPtr; }

    static SyntheticRig* s_rig;
    static svtest::TempDir* s_dir;  // the rig's image files
};

SyntheticRig* FlatFunctionsEndToEnd::s_rig = nullptr;
svtest::TempDir* FlatFunctionsEndToEnd::s_dir = nullptr;

}  // namespace

TEST_F(FlatFunctionsEndToEnd, ResultViewShowsTheVehicleAndTheMarkersWhereTheTruthPutsThem) {
    SV_RECT_S rect = {};
    const cv::Mat view = View(&rect);
    ASSERT_FALSE(view.empty());

    // Nothing is drawn inside the vehicle rectangle; the ground around it is.
    const cv::Rect inside(rect.s32X + 1, rect.s32Y + 1, rect.s32Width - 2, rect.s32Height - 2);
    EXPECT_EQ(cv::countNonZero(view(inside).reshape(1)), 0);
    EXPECT_GT(cv::countNonZero(view.reshape(1)), 0.9 * (view.total() - inside.area()) * 3);

    // From the detected corners the calibration places the side cameras a few units too far
    // out (the detector reads the corners of markers near the image's edge up to half a pixel
    // outwards, where the lens bends the marker's edges): the vehicle comes out about 3 %
    // wider than it is, and the markers up to some 5 pixels from their true places. Along the
    // vehicle the rectangle is exact; the marker squares keep their true side.
    const ViewGeometry truth = TrueGeometry(*s_rig);
    EXPECT_NEAR(rect.s32Y, truth.rect.s32Y, 2);
    EXPECT_NEAR(rect.s32Height, truth.rect.s32Height, 2);
    EXPECT_NEAR(rect.s32X + 0.5 * rect.s32Width, truth.rect.s32X + 0.5 * truth.rect.s32Width, 2);
    EXPECT_NEAR(rect.s32Width, truth.rect.s32Width, 0.04 * truth.rect.s32Width);
    ExpectMarkersWhereTheTruthPutsThem(*s_rig, view, 6.0);
}

TEST_F(FlatFunctionsEndToEnd, ResultViewIsStableAndAgreesWithTheViewOfTheTruePoses) {
    SV_RECT_S rect = {};
    const cv::Mat view = View(&rect);
    ASSERT_FALSE(view.empty());

    // Two views in a row: the same buffer, pixels and rectangle.
    SV_CALI_IMAGE_S first = {};
    SV_CALI_IMAGE_S second = {};
    SV_RECT_S rectFirst = {};
    SV_RECT_S rectSecond = {};
    ASSERT_EQ(SV_CalibrateGetResultView(&first, &rectFirst), 0);
    const cv::Mat firstCopy = ViewMat(first).clone();
    ASSERT_EQ(SV_CalibrateGetResultView(&second, &rectSecond), 0);
    EXPECT_EQ(first.pu8Data, second.pu8Data);
    EXPECT_EQ(std::memcmp(&rectFirst, &rectSecond, sizeof(SV_RECT_S)), 0);
    EXPECT_EQ(std::memcmp(&rect, &rectSecond, sizeof(SV_RECT_S)), 0);
    EXPECT_EQ(cv::norm(firstCopy, ViewMat(second), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(view, ViewMat(second), cv::NORM_INF), 0.0);

    // The composition from the true poses, intrinsics and lens on the same images, in the
    // vehicle frame the alignment can reach.
    const std::unique_ptr<mCalibrate> referenceCore = coretest::EmptyCore();
    mCalibrate& reference = *referenceCore;
    const ViewGeometry truth = TrueGeometry(*s_rig);
    const cv::Matx44d worldFromVehicle = EngineFrame(*s_rig).inv();
    const cv::Matx33d rWorld = worldFromVehicle.get_minor<3, 3>(0, 0);
    const cv::Vec3d tWorld(worldFromVehicle(0, 3), worldFromVehicle(1, 3), worldFromVehicle(2, 3));
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        const svtest::RigCamera& c = s_rig->camera(cam);
        cv::Matx33d r;
        cv::Rodrigues(c.vRvecWorld, r);
        cv::Vec3d rvec;
        cv::Rodrigues(cv::Matx33d(r * rWorld), rvec);
        const cv::Vec3d tvec = r * tWorld + c.vTvecWorld;
        SV_CAMERA_EXTRINSIC_S pose;
        for (s32 i = 0; i < 3; i++) {
            pose.f64Rotate[i] = rvec[i];
            pose.f64Translate[i] = tvec[i];
        }
        reference.CameraExtrinsics[cam] = pose;
        reference.intrinsicMap[cam] = c.intrinsic();
    }
    coretest::SetExtents(reference, truth.extent[0], truth.extent[1], truth.extent[2], truth.extent[3]);
    cv::Mat images[SV_CAMERA_COUNT];
    for (const auto& entry : g_pstCalibrator->srcMat) images[entry.first] = entry.second;
    const f64 calibrated = g_f64DistortCoef;
    g_f64DistortCoef = s_rig->camera(0).vD[0];
    cv::Mat composed;
    SV_RECT_S rectTruth = {};
    ASSERT_EQ(reference.makeBirdView(images, &composed, &rectTruth), 0);
    g_f64DistortCoef = calibrated;
    EXPECT_EQ(std::memcmp(&rectTruth, &truth.rect, sizeof(SV_RECT_S)), 0);
    ExpectMarkersWhereTheTruthPutsThem(*s_rig, composed, 1.0);  // the geometry above is exact

    // Close agreement: a small mean difference, and few values far apart (the ground texture
    // is smooth; what differs is mostly where the markers' edges fall).
    cv::Mat diff;
    cv::absdiff(view, composed, diff);
    const cv::Scalar mean = cv::mean(diff);
    cv::Mat far;
    cv::threshold(diff.reshape(1), far, 40, 1, cv::THRESH_BINARY);
    const f64 farShare = cv::countNonZero(far) / static_cast<f64>(far.total());
    for (s32 c = 0; c < 3; c++) EXPECT_LT(mean[c], 3.0) << "channel " << c;
    EXPECT_LT(farShare, 0.01);
}

TEST_F(FlatFunctionsEndToEnd, CorrectionsAndARecalibrationThatDiscardsTheVehicleFrameOnes) {
    SV_RECT_S rect = {};
    const cv::Mat before = View(&rect);
    ASSERT_FALSE(before.empty());
    const ViewGeometry truth = TrueGeometry(*s_rig);
    const s32 zero = 0;
    const s32 noShift[2] = {0, 0};

    // Length and width steps, bird's-eye pixels converted with the last view's scales.
    const f64 extents[4] = {core().f64VehicleExtent[0], core().f64VehicleExtent[1],
                            core().f64VehicleExtent[2], core().f64VehicleExtent[3]};
    const f64 perPixelAlong = core().f64TotalLength / rect.s32Height;
    const f64 perPixelAcross = core().f64TotalWidth / rect.s32Width;
    const s32 length = 10;
    const s32 width = -4;
    ASSERT_EQ(SV_CalibrateSetVehicleOffset(&length, &width, noShift), 0);  // the length step only
    EXPECT_NEAR(core().f64VehicleExtent[1], extents[1] + 10 * perPixelAlong, 1e-3);
    EXPECT_NEAR(core().f64VehicleExtent[3], extents[3] + 10 * perPixelAlong, 1e-3);
    EXPECT_EQ(core().f64VehicleExtent[0], extents[0]);
    ASSERT_EQ(SV_CalibrateSetVehicleOffset(&zero, &width, noShift), 0);
    EXPECT_NEAR(core().f64VehicleExtent[0], extents[0] - 4 * perPixelAcross, 1e-3);
    EXPECT_NEAR(core().f64VehicleExtent[2], extents[2] - 4 * perPixelAcross, 1e-3);
    SV_RECT_S rectResized = {};
    const cv::Mat resized = View(&rectResized);
    EXPECT_GT(cv::norm(resized, before, cv::NORM_L1), 0.0);
    EXPECT_LT(rectResized.s32Width, rect.s32Width);

    // Steps that would leave the vehicle without a length or a width are refused.
    const s32 noLength = -5000;
    const s32 noWidth = -1000;
    const f64 resizedExtents[2] = {core().f64VehicleExtent[0], core().f64VehicleExtent[1]};
    EXPECT_EQ(SV_CalibrateSetVehicleOffset(&noLength, &zero, noShift), -1);
    EXPECT_EQ(SV_CalibrateSetVehicleOffset(&zero, &noWidth, noShift), -1);
    EXPECT_EQ(core().f64VehicleExtent[0], resizedExtents[0]);
    EXPECT_EQ(core().f64VehicleExtent[1], resizedExtents[1]);
    SV_RECT_S rectRefused = {};
    EXPECT_EQ(cv::norm(View(&rectRefused), resized, cv::NORM_INF), 0.0);
    EXPECT_EQ(std::memcmp(&rectRefused, &rectResized, sizeof(SV_RECT_S)), 0);

    // A shift of (12, -8) pixels moves the vehicle 12 pixels right and 8 back on the view, so
    // the ground under it, markers included, moves 12 left and 8 up.
    const std::vector<std::array<cv::Point2d, 4>> nearResized = [&] {
        const ViewGeometry g = GeometryOf(core().f64VehicleExtent);
        std::vector<std::array<cv::Point2d, 4>> out;
        for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) out.push_back(ExpectedCorners(*s_rig, g, m));
        return out;
    }();
    const MarkerPlaces placesResized = FindRingMarkers(*s_rig, resized, nearResized);
    const s32 shift[2] = {12, -8};
    ASSERT_EQ(SV_CalibrateSetVehicleOffset(&zero, &zero, shift), 0);
    SV_RECT_S rectShifted = {};
    const cv::Mat shifted = View(&rectShifted);
    EXPECT_EQ(std::memcmp(&rectShifted, &rectResized, sizeof(SV_RECT_S)), 0);
    std::vector<std::array<cv::Point2d, 4>> nearShifted = nearResized;
    for (auto& corners : nearShifted) {
        for (cv::Point2d& p : corners) p += cv::Point2d(-12, -8);
    }
    const MarkerPlaces placesShifted = FindRingMarkers(*s_rig, shifted, nearShifted);
    s32 compared = 0;
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) {
        if (placesResized[m].empty() || placesShifted[m].empty()) continue;
        compared++;
        for (s32 k = 0; k < 4; k++) {
            EXPECT_LE(cv::norm(placesShifted[m][k] - (placesResized[m][k] + cv::Point2d(-12, -8))), 1.0)
                << "marker " << m << " corner " << k;
        }
    }
    EXPECT_GE(compared, 3);

    // A turn of one degree (the main window's two-degree step) turns the ground about the
    // vehicle centre: fixed points of the old frame are turned by +1 degree in the new one.
    const f32 angle = static_cast<f32>(2.0 * 3.1415926 / 180.0 * 0.5);
    ASSERT_EQ(SV_CalibrateRotateVehicle(angle), 0);
    SV_RECT_S rectTurned = {};
    const cv::Mat turned = View(&rectTurned);
    const ViewGeometry g = GeometryOf(core().f64VehicleExtent);
    const f64 ca = std::cos(static_cast<f64>(angle));
    const f64 sa = std::sin(static_cast<f64>(angle));
    std::vector<std::array<cv::Point2d, 4>> nearTurned(SyntheticRig::kMarkerCount);
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) {
        if (placesShifted[m].empty()) continue;
        for (s32 k = 0; k < 4; k++) {
            const cv::Point2d q = g.ground(placesShifted[m][k]);
            nearTurned[m][k] = g.pixel(cv::Point2d(q.x * ca - q.y * sa, q.x * sa + q.y * ca));
        }
    }
    const MarkerPlaces placesTurned = FindRingMarkers(*s_rig, turned, nearTurned);
    compared = 0;
    f64 largestMove = 0.0;
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; m++) {
        if (placesTurned[m].empty()) continue;
        compared++;
        for (s32 k = 0; k < 4; k++) {
            EXPECT_LE(cv::norm(placesTurned[m][k] - nearTurned[m][k]), 1.5) << "marker " << m << " corner " << k;
            largestMove = std::max(largestMove, cv::norm(placesTurned[m][k] - placesShifted[m][k]));
        }
    }
    EXPECT_GE(compared, 3);
    EXPECT_GT(largestMove, 5.0) << "the turn must show";

    // Corner moves: the operator sets every corner where the marker truly is. Refused moves
    // change nothing.
    SV_CALI_IMAGE_S image = {};
    const f64 point[2] = {100.0, 100.0};
    const s32 badCamera = 6;
    const s32 badIndex = 8;
    const s32 firstIndex = 0;
    EXPECT_EQ(SV_CalibrateSetTagPoint(&badCamera, &firstIndex, point, &image), -1);
    EXPECT_EQ(SV_CalibrateSetTagPoint(&zero, &badIndex, point, &image), -1);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        const std::array<f64, 16> corners = s_rig->detectorCorners(cam);
        for (s32 i = 0; i < 8; i++) {
            const f64 p[2] = {corners[2 * i], corners[2 * i + 1]};
            ASSERT_EQ(SV_CalibrateSetTagPoint(&cam, &i, p, &image), 0);
            EXPECT_EQ(image.s32Width, SyntheticRig::kWidth);
        }
    }
    // Intrinsics nudges of the front camera: two pixels of image circle and half a pixel of
    // centre, and back. They change the starting point of the next calibration only (which
    // reacts to a start moved by a pixel or so: its markers then move by up to 3 pixels, so the
    // operator's nudge is taken back here before the run that is compared with the truth).
    const s32 front = SV_ENUM_CAMERA_FRONT;
    const SV_CAMERA_INTRINSIC_S start = g_pstCalibrator->intrinsicMap.at(front);
    const f64 zoom = 2.0;
    const f64 dx = 0.5;
    const f64 dy = -0.5;
    ASSERT_EQ(SV_CalibrateAdjustInner(&front, &zoom, &dx, &dy, &image), 0);
    EXPECT_NEAR(g_pstCalibrator->intrinsicMap.at(front).f64Fx, start.f64Fx + 4.0 / kPi, 1e-9);
    EXPECT_EQ(g_pstCalibrator->intrinsicMap.at(front).f64Fy,
              g_pstCalibrator->intrinsicMap.at(front).f64Fx);
    EXPECT_EQ(g_pstCalibrator->intrinsicMap.at(front).f64Cx, start.f64Cx + 0.5);
    EXPECT_EQ(SV_CalibrateAdjustInner(&badCamera, &zoom, &dx, &dy, &image), -1);
    const f64 back[3] = {-zoom, -dx, -dy};
    ASSERT_EQ(SV_CalibrateAdjustInner(&front, &back[0], &back[1], &back[2], &image), 0);
    EXPECT_NEAR(g_pstCalibrator->intrinsicMap.at(front).f64Fx, start.f64Fx, 1e-9);
    EXPECT_NEAR(g_pstCalibrator->intrinsicMap.at(front).f64Cy, start.f64Cy, 1e-12);

    // Nothing of the corner moves reached the current calibration; the recalibration runs on
    // them and starts a new vehicle frame: the steps, the shift and the turn are gone.
    ASSERT_EQ(SV_CalibrateReCalibrate(0, 0), 0);
    const std::array<f64, 16> frontCorners = s_rig->detectorCorners(front);
    const cv::Mat observed = core().TagPoints.at("Tag24");
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(observed.at<f64>(i, 0), frontCorners[2 * i]);
        EXPECT_EQ(observed.at<f64>(i, 1), frontCorners[2 * i + 1]);
    }
    SV_RECT_S rectAfter = {};
    const cv::Mat after = View(&rectAfter);
    ASSERT_FALSE(after.empty());
    // With the true corners the calibration is close to exact: the vehicle rectangle and the
    // markers lie where the truth puts them, within 2 pixels.
    EXPECT_NEAR(rectAfter.s32X, truth.rect.s32X, 2);
    EXPECT_NEAR(rectAfter.s32Y, truth.rect.s32Y, 2);
    EXPECT_NEAR(rectAfter.s32Width, truth.rect.s32Width, 2);
    EXPECT_NEAR(rectAfter.s32Height, truth.rect.s32Height, 2);
    ExpectMarkersWhereTheTruthPutsThem(*s_rig, after, 2.0);
}

// Extreme corrections the calibrator accepts, on a calibrated rig. A vehicle shift of INT_MAX
// pixels leaves values the parameter file cannot hold: the export is refused with -1 and
// writes nothing, where it used to write a file its own reader refuses. A recalibration (which
// discards the shift) exports as always and reads back. Ten thousand +1 focal nudges make the
// next recalibration fail, and the export after it leaves the saved files as they were.
TEST_F(FlatFunctionsEndToEnd, ExtremeCorrectionsGiveARefusedExportNotAnUnreadableFile) {
    svtest::TempDir dir("flat_e2e_export");
    const std::string param = dir.File("caliresult.xml");
    const std::string folder = dir.path().string();
    SV_RECT_S rect = {};
    ASSERT_FALSE(View(&rect).empty());  // the scales of the shift come from the composition

    const s32 none = 0;
    const s32 shift[2] = {INT_MAX, 0};
    ASSERT_EQ(SV_CalibrateSetVehicleOffset(&none, &none, shift), 0);
    EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1);
    EXPECT_TRUE(dir.Entries().empty());

    ASSERT_EQ(SV_CalibrateReCalibrate(0, 0), 0);
    ASSERT_EQ(SV_CalibrateSaveResult(&param, &folder), 0);
    EXPECT_EQ(dir.Entries().size(), 7u);
    InnerSV_SvmParamClass saved;
    const bool patterns = false;
    ASSERT_EQ(saved.InnerSV_s32ReadFromXml(param.c_str(), &patterns), 0);
    const std::string before = svtest::ReadText(param);

    const s32 front = SV_ENUM_CAMERA_FRONT;
    const f64 zoom = 1.0;
    const f64 still = 0.0;
    SV_CALI_IMAGE_S image = {};
    for (s32 i = 0; i < 10000; i++) {
        ASSERT_EQ(SV_CalibrateAdjustInner(&front, &zoom, &still, &still, &image), 0);
    }
    // The run that starts from a focal length 6366 pixels longer ends far from anything a rig
    // gives (without the refusal it left the front camera's principal point at y = 1332,
    // beyond what the file holds): it is refused, and without a calibration nothing is saved.
    {
        svtest::LogCapture log;
        ASSERT_EQ(SV_CalibrateReCalibrate(0, 0), CALI_ERR_OPTIMIZE_FAILED_E);
        EXPECT_EQ(log.StartingWith("bundleAdjust: the two sightings of marker ").size(), 1u);
    }
    EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1);
    EXPECT_EQ(svtest::ReadText(param), before);
    EXPECT_EQ(dir.Entries().size(), 7u);
}
