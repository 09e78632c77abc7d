// The four-camera calibrator where it differs from the six-camera one: detection of markers of
// any id with up to three blur levels, the slot rule shared by every camera, annotated images
// that leave lost corners out, corner edits for cameras 0 to 3, and the save in the current or
// the older layout by version. Detection on drawn markers and on the synthetic rig; saves on a
// core whose result the tests set.
#include "svmcalibratewithba.h"

#include <gtest/gtest.h>
#include <glog/logging.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "core_testutil.h"
#include "log_capture.h"
#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "svmcaliresult.h"
#include "svmparamOld.h"
#include "synthetic_rig.h"
#include "tag_testutil.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;
using svtest::ReadText;
using svtest::StdoutOf;
using svtest::SyntheticRig;
using svtest::TempDir;
using tagtest::DrawTag;
using tagtest::Kept;
using tagtest::SlotRecord;

namespace {

constexpr f64 kPi = 3.14159265358979323846;

std::unique_ptr<SV_CalibratorFourChn> MakeCalibrator(s32 version, s32 method = 3) {
    return std::make_unique<SV_CalibratorFourChn>(&method, &version);
}

// --- slot rule on built lists ---------------------------------------------------------------

TEST(FourChnSlots, OneRuleForEveryCamera) {
    struct Case {
        std::vector<f64> positions;  // of records 0, 1, ... in list order
        s32 result;
        int slot0, slot1;  // record in each slot, -1 untouched
    };
    const Case cases[] = {
        {{}, -1, -1, -1},
        // A lone marker by the image half of a 1920-pixel image; the middle column is left.
        {{960.0}, 0, 0, -1},
        {{960.5}, 1, -1, 0},
        {{961.0}, 1, -1, 0},
        {{100.0}, 0, 0, -1},
        // Two or more: the first two, the one farther left in slot 0; a tie puts the second first.
        {{300, 900}, 0, 0, 1},
        {{900, 300}, 0, 1, 0},
        {{500, 500}, 0, 1, 0},
        // A third and fourth record are ignored, wherever they lie (the six-camera rules pick by
        // camera among three and write nothing for four).
        {{100, 300, 200}, 0, 0, 1},
        {{300, 100, 1800}, 0, 1, 0},
        {{100, 200, 300, 400}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<SV_TAG_DETECTION_S> tags;
        for (std::size_t i = 0; i < c.positions.size(); ++i) tags.push_back(Kept(c.positions[i], int(i)));
        std::array<f64, 8> slot0, slot1;
        slot0.fill(-1.0);
        slot1.fill(-1.0);
        std::string where = "positions";
        for (f64 p : c.positions) where += " " + std::to_string(p);
        EXPECT_EQ(ISV_AssignFourChnTagSlots(1920, tags, slot0.data(), slot1.data()), c.result) << where;
        EXPECT_EQ(SlotRecord(slot0), c.slot0) << where;
        EXPECT_EQ(SlotRecord(slot1), c.slot1) << where;
    }
}

// --- detection on drawn markers ---------------------------------------------------------------

class FourChnDetection : public ::testing::Test {
protected:
    static constexpr int kCell = 20;
    // First corner x of a marker drawn at `origin` with kCell cells: the black square's left
    // edge, in the detector's convention (pixel edges on integers).
    static f64 SquareLeft(cv::Point origin) { return origin.x + kCell; }

    // Two rig-sized markers (ids 11 and 23) left and right, and a small one of id 5 between
    // them with cells of `smallCell` pixels.
    static cv::Mat ThreeMarkers(int smallCell) {
        cv::Mat gray(1080, 1920, CV_8UC1, cv::Scalar(255));
        DrawTag(gray, 11, kLeft, kCell);
        DrawTag(gray, 23, kRight, kCell);
        DrawTag(gray, 5, {900, 400}, smallCell);
        return gray;
    }
    s32 Assign(const cv::Mat& gray, std::string* out) {
        slot0.fill(-1.0);
        slot1.fill(-1.0);
        s32 result = 0;
        *out = StdoutOf([&] { result = calibrator->InnerSV_AssignTagSlots(gray, slot0.data(), slot1.data()); });
        return result;
    }

    static inline const cv::Point kLeft{200, 400};
    static inline const cv::Point kRight{1500, 400};
    std::unique_ptr<SV_CalibratorFourChn> calibrator = MakeCalibrator(1);
    std::array<f64, 8> slot0, slot1;
};

TEST_F(FourChnDetection, MarkersOfAnyIdAreKept) {
    cv::Mat gray(1080, 1920, CV_8UC1, cv::Scalar(255));
    DrawTag(gray, 5, {700, 300}, kCell);
    std::vector<SV_TAG_DETECTION_S> tags;
    const std::string out = StdoutOf([&] { EXPECT_EQ(calibrator->InnerSV_DetectTags(gray, 1, tags), 0); });
    EXPECT_EQ(out, "1 tags detected\n");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_NEAR(tags[0].f64Corners[0][0], SquareLeft({700, 300}), 0.25);

    // The six-camera calibrator never keeps that id.
    const s32 method = 3, version = 3;
    SV_Calibrator six(&method, &version);
    StdoutOf([&] { EXPECT_EQ(six.InnerSV_DetectTags(0, gray, 1, tags), -1); });
}

TEST_F(FourChnDetection, AnEmptyImageRunsTheDetectorThreeTimes) {
    const cv::Mat blank(1080, 1920, CV_8UC1, cv::Scalar(255));
    std::string out;
    EXPECT_EQ(Assign(blank, &out), -1);
    EXPECT_EQ(out, "0 tags detected\n====AAA0 tags detected\n====AAA0 tags detected\n====AAA");
    EXPECT_EQ(SlotRecord(slot0), -1);
    EXPECT_EQ(SlotRecord(slot1), -1);
}

TEST_F(FourChnDetection, AnImageTooSmallToShowAMarkerRunsAsAnEmptyOne) {
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(2, 100), cv::Size(500, 2), cv::Size(6, 6)}) {
        const cv::Mat tiny(size, CV_8UC1, cv::Scalar(255));
        std::string out;
        EXPECT_EQ(Assign(tiny, &out), -1) << size;
        EXPECT_EQ(out, "0 tags detected\n====AAA0 tags detected\n====AAA0 tags detected\n====AAA") << size;
        EXPECT_EQ(SlotRecord(slot0), -1) << size;
        EXPECT_EQ(SlotRecord(slot1), -1) << size;
    }
}

TEST_F(FourChnDetection, TheSigmaTwoRunIsTakenWhenItKeepsTwo) {
    // With cells of 3 pixels the small marker decodes at quad sigma 1 only: three kept there
    // (the small one and the left one would fill the slots), two at sigma 2.
    const cv::Mat gray = ThreeMarkers(3);
    std::string out;
    EXPECT_EQ(Assign(gray, &out), 0);
    EXPECT_EQ(out, "3 tags detected\n2 tags detected\n");
    EXPECT_NEAR(slot0[0], SquareLeft(kLeft), 0.5);
    EXPECT_NEAR(slot1[0], SquareLeft(kRight), 0.5);
}

TEST_F(FourChnDetection, ThreeKeptInEveryRunFillTheSlotsFromTheFirstTwoOfTheLast) {
    // With cells of 8 pixels all three markers survive every blur. The detector lists them by
    // id (5, 11, 23): the small marker and the left one fill the slots, the right one is ignored.
    const cv::Mat gray = ThreeMarkers(8);
    std::vector<SV_TAG_DETECTION_S> last;
    StdoutOf([&] { ASSERT_EQ(calibrator->InnerSV_DetectTags(gray, 3, last), 0); });
    ASSERT_EQ(last.size(), 3u);
    ASSERT_NEAR(last[0].f64Corners[0][0], 908.0, 0.5) << "detector order changed";

    std::string out;
    EXPECT_EQ(Assign(gray, &out), 0);
    EXPECT_EQ(out, "3 tags detected\n3 tags detected\n3 tags detected\n");
    EXPECT_NEAR(slot0[0], SquareLeft(kLeft), 0.5);
    EXPECT_NEAR(slot1[0], 908.0, 0.5);
}

TEST_F(FourChnDetection, DetectAllTagsWritesEveryCamera) {
    cv::Mat gray(1080, 1920, CV_8UC1, cv::Scalar(255));
    DrawTag(gray, 11, kRight, kCell);  // one marker in the right half
    cv::Mat rgb;
    cv::cvtColor(gray, rgb, cv::COLOR_GRAY2RGB);
    calibrator->srcMat[4] = rgb;
    calibrator->srcMat[2] = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(255));
    calibrator->tagPointMap[2].fill(7.0);  // replaced
    const std::string out = StdoutOf([&] { calibrator->InnerSV_DetectAllTags(); });
    // Camera 2 (nothing found) runs three times, camera 4 (one marker) too; nothing else printed.
    EXPECT_EQ(out, "0 tags detected\n====AAA0 tags detected\n====AAA0 tags detected\n====AAA"
                   "1 tags detected\n1 tags detected\n1 tags detected\n");
    ASSERT_EQ(calibrator->tagPointMap.size(), 2u);
    const SV_TAG_POINTS_T& four = calibrator->tagPointMap.at(4);
    EXPECT_TRUE(std::all_of(four.begin(), four.begin() + 8, [](f64 v) { return v == -1.0; }));
    EXPECT_NEAR(four[8], SquareLeft(kRight), 0.5);
    const SV_TAG_POINTS_T& two = calibrator->tagPointMap.at(2);
    EXPECT_TRUE(std::all_of(two.begin(), two.end(), [](f64 v) { return v == -1.0; }));
    EXPECT_FALSE(calibrator->InnerSV_CheckTagPoints());
}

// --- detection on the synthetic rig -----------------------------------------------------------

TEST(FourChnRig, TheDecoyIsKept) {
    const SyntheticRig rig;
    ASSERT_NE(rig.decoy(), nullptr);
    cv::Mat gray;
    ISV_SourceToGray(rig.image(SV_ENUM_CAMERA_FRONT), gray);
    std::array<cv::Point2d, 4> decoy;
    ASSERT_TRUE(rig.markerCorners(SV_ENUM_CAMERA_FRONT, -1, &decoy));

    auto calibrator = MakeCalibrator(1);
    std::vector<SV_TAG_DETECTION_S> tags;
    StdoutOf([&] { ASSERT_EQ(calibrator->InnerSV_DetectTags(gray, 1, tags), 0); });
    ASSERT_EQ(tags.size(), 3u);  // the camera's two markers and the decoy
    int decoys = 0;
    for (const SV_TAG_DETECTION_S& tag : tags) {
        bool all = true;
        for (int k = 0; k < 4; ++k) {
            all = all && std::hypot(tag.f64Corners[k][0] - decoy[k].x - SyntheticRig::kDetectorPixelOffset,
                                    tag.f64Corners[k][1] - decoy[k].y - SyntheticRig::kDetectorPixelOffset) < 1.0;
        }
        decoys += all;
    }
    EXPECT_EQ(decoys, 1);
}

// Four cameras whose images hold both markers pass the image check and the detection (every
// corner where the rig puts it), and then the run refuses them: it needs all six cameras.
TEST(FourChnRig, FourImagesPassTheDetectionButTheRunNeedsSix) {
    svtest::RigOptions options;
    options.bDecoy = false;
    SyntheticRig rig(options);
    rig.removeCamera(SV_ENUM_CAMERA_EXTEND1);
    rig.removeCamera(SV_ENUM_CAMERA_EXTEND2);
    const CameraImageMap images = rig.imageMap();
    ASSERT_EQ(images.size(), 4u);

    auto calibrator = MakeCalibrator(1, 0);  // four images: calimethod 0
    s32 result = 0;
    const std::string out = StdoutOf([&] { result = calibrator->CalibrateFromImages(&images, 0, 0); });
    EXPECT_EQ(result, CALI_ERR_SRCIMAGE_ERR_E);
    EXPECT_EQ(out.find("s32CaliVersion="), std::string::npos);
    EXPECT_FALSE(calibrator->g_mCaliObjectPtr);
    EXPECT_EQ(calibrator->srcMat.size(), 4u);
    ASSERT_EQ(calibrator->tagPointMap.size(), 4u);
    for (s32 c = 0; c < 4; ++c) {
        const std::array<f64, 16> truth = rig.detectorCorners(c);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(calibrator->tagPointMap.at(c)[i], truth[i], 1.0) << c << " " << i;
    }
}

// --- annotated image and corner edits -----------------------------------------------------------

bool IsRed(const cv::Mat& image, s32 x, s32 y) { return image.at<cv::Vec3b>(y, x) == cv::Vec3b(255, 0, 0); }

s32 RedPixels(const cv::Mat& image, const cv::Rect& area) {
    cv::Mat mask;
    cv::inRange(image(area), cv::Scalar(255, 0, 0), cv::Scalar(255, 0, 0), mask);
    return cv::countNonZero(mask);
}

// Camera 0 with a black source image (every red pixel was drawn), a small image circle around
// the centre and eight corners along a row.
class FourChnViews : public ::testing::Test {
protected:
    template <class Calibrator>
    void Fill(Calibrator& calibrator) {
        calibrator.srcMat[0] = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0));
        calibrator.intrinsicMap[0] = {100.0, 100.0, 960.0, 540.0, 1920, 1080};
        SV_TAG_POINTS_T corners;
        for (s32 i = 0; i < 8; i++) {
            corners[2 * i] = 300.0 + 150.0 * i;
            corners[2 * i + 1] = 800.0;
        }
        calibrator.tagPointMap[0] = corners;
    }
    void SetUp() override { Fill(*calibrator); }

    std::unique_ptr<SV_CalibratorFourChn> calibrator = MakeCalibrator(1);
    const s32 cam0 = 0;
};

TEST_F(FourChnViews, CornersAtMinusOneAreLeftOutOtherNegativeOnesDrawn) {
    SV_TAG_POINTS_T& corners = calibrator->tagPointMap[0];
    corners[0] = -1.0;  // corner 1: lost
    corners[1] = -1.0;
    corners[2] = -3.0;  // corner 2: partly outside the image
    corners[3] = 400.0;
    corners[4] = 500.0;  // corner 3: only y lost
    corners[5] = -1.0;
    corners[6] = -1.5;  // corner 4: truncates to -1
    corners[7] = 300.0;
    SV_CALI_IMAGE_S out{};
    ASSERT_EQ(calibrator->GetCameraImage(&cam0, &out), 0);
    const cv::Mat& drawn = calibrator->drawMat.at(0);
    EXPECT_EQ(out.pu8Data, drawn.data);

    EXPECT_EQ(RedPixels(drawn, {0, 0, 80, 80}), 0) << "nothing at (30, 30)";
    EXPECT_EQ(RedPixels(drawn, {480, 0, 60, 20}), 0) << "nothing at corner 3's x";
    EXPECT_EQ(RedPixels(drawn, {0, 270, 60, 50}), 0) << "nothing for corner 4";
    // Corner 2: the visible half of its horizontal arm and its number.
    for (s32 x = 0; x <= 7; ++x) EXPECT_TRUE(IsRed(drawn, x, 400)) << x;
    EXPECT_FALSE(IsRed(drawn, 3, 390));  // the vertical arm lies outside, at x = -3
    EXPECT_GT(RedPixels(drawn, {9, 386, 26, 27}), 20);
    // Corners 5 to 8 as usual.
    for (s32 i = 4; i < 8; ++i) EXPECT_TRUE(IsRed(drawn, 300 + 150 * i + 9, 800)) << i;

    // The six-camera calibrator draws the same lost corners at (30, 30).
    const s32 method = 3, version = 3;
    SV_Calibrator six(&method, &version);
    Fill(six);
    six.tagPointMap[0] = corners;
    ASSERT_EQ(six.GetCameraImage(&cam0, &out), 0);
    EXPECT_GT(RedPixels(six.drawMat.at(0), {0, 0, 80, 80}), 100);
}

TEST_F(FourChnViews, CornerEditsForCamerasZeroToThreeOnly) {
    calibrator->tagPointMap[4].fill(11.0);
    const auto before = calibrator->tagPointMap;
    const f64 point[2] = {123.0, 456.0};
    SV_CALI_IMAGE_S out{};
    struct Refused {
        s32 camera, index;
        bool logged;
    };
    for (const Refused& r : {Refused{4, 0, true}, Refused{5, 3, true}, Refused{99, 0, true}, Refused{-1, 0, false},
                             Refused{0, 8, false}, Refused{0, -1, false}, Refused{3, 8, false}}) {
        svtest::LogCapture log;
        EXPECT_EQ(calibrator->SetTagPoint(&r.camera, &r.index, point, &out), -1) << r.camera << " " << r.index;
        EXPECT_EQ(log.Count(google::GLOG_ERROR, "s32CamId>=4"), r.logged ? 1 : 0) << r.camera;
        EXPECT_EQ(calibrator->tagPointMap, before) << r.camera << " " << r.index;
    }

    const s32 index = 2;
    ASSERT_EQ(calibrator->SetTagPoint(&cam0, &index, point, &out), 0);
    EXPECT_EQ(calibrator->tagPointMap.at(0)[4], 123.0);
    EXPECT_EQ(calibrator->tagPointMap.at(0)[5], 456.0);
    EXPECT_TRUE(IsRed(calibrator->drawMat.at(0), 123 + 9, 456));
    // Camera 3 has no source image: the corner is stored (the others lost), the view fails.
    const s32 cam3 = 3;
    EXPECT_EQ(calibrator->SetTagPoint(&cam3, &index, point, &out), -1);
    EXPECT_EQ(calibrator->tagPointMap.at(3)[4], 123.0);
    EXPECT_EQ(calibrator->tagPointMap.at(3)[0], -1.0);
}

// --- saves by version ----------------------------------------------------------------------------

// An older-layout file as a field tool leaves it: every mirror flag set, a vehicle of 300 x 900
// and a back camera at a pose no calibration here produces.
void WriteOldFile(const std::string& path) {
    InnerSV_SvmParamOldClass old;
    old.s32VehicleSize[0] = 300;
    old.s32VehicleSize[1] = 900;
    old.InnerSV_SetSplitLine(old.s32VehicleSize);
    old.stMirror = SV_CHS_MIRROR_S{{1, 1, 1, 1}, {1, 1, 1, 1}};
    SV_CAMERA_PARAM_S back = {};
    back.f64K[0] = 555.0;
    back.f64K[4] = 556.0;
    back.f64K[2] = 900.0;
    back.f64K[5] = 500.0;
    back.f64Rotate[0] = 0.25;
    back.f64Translate[2] = 77.0;
    old.InnerSV_SetCameraParam(SV_ENUM_CAMERA_BACK, back);
    ASSERT_EQ(old.InnerSV_s32SaveToOldXml(path.c_str()), 0);
}

// The matrix of one key of a saved file (empty when the key is missing).
cv::Mat ReadKey(const std::string& path, const std::string& key) {
    cv::FileStorage storage(path, cv::FileStorage::READ);
    cv::Mat value;
    if (storage.isOpened() && !storage[key].empty()) storage[key] >> value;
    return value;
}

int ReadMirror(const std::string& path, const std::string& key) {
    cv::FileStorage storage(path, cv::FileStorage::READ);
    return static_cast<int>(storage["ChsMirror"][key]);
}

void ExpectMatNear(const cv::Mat& actual, const cv::Mat& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    cv::Mat a, e;
    actual.convertTo(a, CV_64F);
    expected.convertTo(e, CV_64F);
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c)
            EXPECT_NEAR(a.at<f64>(r, c), e.at<f64>(r, c), 1e-5 * std::max(1.0, std::fabs(e.at<f64>(r, c))))
                << what << " (" << r << ", " << c << ")";
}

// [R | t] of a pose, as the older layout stores it.
cv::Mat PoseMatrix(const SV_CAMERA_EXTRINSIC_S& pose) {
    cv::Mat R;
    cv::Rodrigues(cv::Mat(3, 1, CV_64F, const_cast<f64*>(pose.f64Rotate)), R);
    cv::Mat Rt;
    cv::hconcat(R, cv::Mat(3, 1, CV_64F, const_cast<f64*>(pose.f64Translate)), Rt);
    return Rt;
}

cv::Mat IntrinsicRow(const SV_CAMERA_INTRINSIC_S& in) {
    return (cv::Mat_<f64>(1, 6) << in.f64Fx, in.f64Fy, in.f64Cx, in.f64Cy, 0.0, 0.0);
}

// A calibrator whose core holds an aligned result of all six cameras: vehicle extents
// (190.4, 499.6, 190.4, 499.6), poses around the vehicle and their own intrinsics.
class FourChnSave : public ::testing::Test {
protected:
    void TearDown() override { g_f64DistortCoef = 0.0; }

    std::unique_ptr<SV_CalibratorFourChn> makeCalibrator(s32 version, const std::vector<s32>& cams = {0, 1, 2, 3, 4, 5}) {
        auto calibrator = MakeCalibrator(version);
        calibrator->g_mCaliObjectPtr = coretest::EmptyCore();
        mCalibrate& core = *calibrator->g_mCaliObjectPtr;
        coretest::SetExtents(core, 190.4, 499.6, 190.4, 499.6);
        for (s32 cam : cams) {
            const f64 yaw = 0.3 * cam;
            core.CameraExtrinsics[cam] = {{kPi * std::cos(yaw) * 0.9, kPi * std::sin(yaw) * 0.2, 0.1},
                                          {10.0 * cam - 20.0, 35.0 - 7.0 * cam, 120.0 + cam}};
            core.intrinsicMap[cam] = {470.0 + cam, 471.0 + cam, 950.0 + cam, 530.0 - cam, 1920, 1080};
        }
        g_f64DistortCoef = -0.0125;
        return calibrator;
    }
};

TEST_F(FourChnSave, TheVersionChoosesTheLayout) {
    TempDir dir("fourchn_versions");
    struct Case {
        s32 version;
        bool bCurrent;
        int h3;  // back camera's horizontal mirror flag of the older layout
    };
    for (const Case& c : {Case{3, true, 0}, Case{0, true, 0}, Case{2, false, 0}, Case{1, false, 1},
                          Case{7, false, 1}, Case{-1, false, 1}}) {
        const std::string path = dir.File("caliresult" + std::to_string(c.version) + ".xml");
        WriteOldFile(path);
        auto calibrator = makeCalibrator(c.version);
        svtest::LogCapture log;
        ASSERT_EQ(calibrator->SaveResult(&path), 0) << c.version;
        EXPECT_EQ(log.Count("InnerSV_SaveToNewVersionXml"), 0) << c.version;
        const mCalibrate& core = *calibrator->g_mCaliObjectPtr;

        if (c.bCurrent) {
            EXPECT_TRUE(ReadKey(path, "ExitL").empty()) << c.version;
            InnerSV_SvmParamClass saved;
            const bool patterns = false;
            ASSERT_EQ(saved.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0) << c.version;
            const std::map<int, SV_CAMERA_EXTRINSIC_S> poses = calibrator->g_mCaliObjectPtr->getVehiclePoses();
            for (s32 cam = 0; cam < SV_CAMERA_COUNT; ++cam) {
                SV_CAMERA_PARAM_S expected;
                InnerSV_BuildCameraParam(&poses.at(cam), &core.intrinsicMap.at(cam), &expected);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_DOUBLE_EQ(saved.stCameraParam[cam].f64Rotate[i], expected.f64Rotate[i]) << cam;
                    EXPECT_DOUBLE_EQ(saved.stCameraParam[cam].f64Translate[i], expected.f64Translate[i]) << cam;
                }
                EXPECT_DOUBLE_EQ(saved.stCameraParam[cam].f64Distortion[0], -0.0125);
            }
            EXPECT_EQ(saved.s32VehicleSize[0], 190);
            EXPECT_EQ(saved.s32VehicleSize[1], 500);
            EXPECT_EQ(saved.s32DisplayDistence[0], 345);
            continue;
        }

        // Older layout: cameras 0 to 3 from the aligned world poses and the refined intrinsics;
        // cameras 4 and 5, which it cannot hold, are left out.
        const char* exits[4] = {"ExitL", "ExitR", "ExitF", "ExitB"};
        const char* intris[4] = {"IntriL", "IntriR", "IntriF", "IntriB"};
        for (s32 cam = 0; cam < 4; ++cam) {
            ExpectMatNear(ReadKey(path, exits[cam]), PoseMatrix(core.CameraExtrinsics.at(cam)),
                          std::string(exits[cam]) + " v" + std::to_string(c.version));
            ExpectMatNear(ReadKey(path, intris[cam]), IntrinsicRow(core.intrinsicMap.at(cam)), intris[cam]);
        }
        EXPECT_EQ(cv::countNonZero(ReadKey(path, "caliparam") != (cv::Mat_<s32>(1, 3) << 500, 190, 250)), 0);
        // Seam lines of a 190 x 500 vehicle: a = 250, b = 95, c = 500.
        const cv::Mat split = ReadKey(path, "splitLine");
        ASSERT_EQ(split.type(), CV_32FC3);
        EXPECT_EQ(split.at<cv::Vec3f>(0, 0), cv::Vec3f(-125.0f, -202.5f, 38750.0f));
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(ReadMirror(path, "v" + std::to_string(i)), 0) << c.version << " v" << i;
            EXPECT_EQ(ReadMirror(path, "h" + std::to_string(i)), i == 3 ? c.h3 : 0) << c.version << " h" << i;
        }
        EXPECT_TRUE(ReadKey(path, "VehicleSize").empty());
    }
}

TEST_F(FourChnSave, OlderLayoutKeepsWhatTheFileHeldForACameraWithoutAPose) {
    TempDir dir("fourchn_unposed");
    const std::string path = dir.File("caliresult.xml");
    WriteOldFile(path);
    const cv::Mat backBefore = ReadKey(path, "ExitB");
    const cv::Mat intriBefore = ReadKey(path, "IntriB");
    auto calibrator = makeCalibrator(2, {0, 1, 2, 4, 5});
    ASSERT_EQ(calibrator->SaveResult(&path), 0);
    ExpectMatNear(ReadKey(path, "ExitB"), backBefore, "ExitB");
    ExpectMatNear(ReadKey(path, "IntriB"), intriBefore, "IntriB");
    ExpectMatNear(ReadKey(path, "ExitF"), PoseMatrix(calibrator->g_mCaliObjectPtr->CameraExtrinsics.at(2)), "ExitF");

    // Over a missing file the built-in defaults stand in for it.
    const std::string fresh = dir.File("fresh.xml");
    ASSERT_EQ(calibrator->SaveResult(&fresh), 0);
    InnerSV_SvmParamOldClass defaults;
    ExpectMatNear(ReadKey(fresh, "ExitB"), cv::Mat(3, 4, CV_32F, defaults.f32DefaultExit[3]), "default ExitB");
    EXPECT_EQ(ReadMirror(fresh, "h0"), 0);
}

TEST_F(FourChnSave, NothingIsWrittenWithoutACoreOrWhereTheFileCannotBe) {
    TempDir dir("fourchn_refused");
    const std::string path = dir.File("caliresult.xml");
    WriteOldFile(path);
    const std::string before = ReadText(path);
    for (s32 version : {3, 2, 1}) {
        auto calibrator = makeCalibrator(version);
        calibrator->g_mCaliObjectPtr.reset();
        EXPECT_EQ(calibrator->SaveResult(&path), -1) << version;
        EXPECT_EQ(calibrator->InnerSV_SaveToOldVersionXml(&path, true), -1) << version;
        EXPECT_EQ(ReadText(path), before) << version;

        calibrator = makeCalibrator(version);
        const std::string lost = dir.File("missing/caliresult.xml");
        EXPECT_EQ(calibrator->SaveResult(&lost), -1) << version;
        EXPECT_FALSE(fs::exists(dir.File("missing"))) << version;

        // A vehicle extent that is not a number has no vehicle size to write.
        calibrator->g_mCaliObjectPtr->f64VehicleExtent[1] = std::nan("");
        EXPECT_EQ(calibrator->SaveResult(&path), -1) << version;
        EXPECT_EQ(ReadText(path), before) << version;
    }
}

}  // namespace
