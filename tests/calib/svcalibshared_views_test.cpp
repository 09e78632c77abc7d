// Result views and manual corrections of the six-camera calibrator, on a calibrator whose
// maps the tests fill directly and, for the vehicle-frame corrections, a core whose members
// the tests set.
#include "svmcalibratewithSixChnba.h"

#include <gtest/gtest.h>
#include <glog/logging.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "core_testutil.h"
#include "log_capture.h"
#include "svmcaliresult.h"

using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;

namespace {

constexpr f64 kPi = 3.14159265358979323846;

bool IsRed(const cv::Mat& image, s32 x, s32 y) {
    return image.at<cv::Vec3b>(y, x) == cv::Vec3b(255, 0, 0);
}

// A record full of a marker value, so that tests see which fields a view sets.
SV_CALI_IMAGE_S DirtyRecord() {
    SV_CALI_IMAGE_S record;
    record.pu8Data = nullptr;
    record.s32Reserved0 = 77;
    record.s32Channel = 77;
    record.s32Width = 77;
    record.s32Height = 77;
    for (s32& v : record.s32Reserved) v = 77;
    return record;
}

// A calibrator with one 1920 x 1080 source image for camera 0 (black, so that every red pixel
// was drawn), its intrinsics and eight corners.
class CalibratorViews : public ::testing::Test {
protected:
    void SetUp() override {
        m_calibrator = std::make_unique<SV_Calibrator>(&m_calimethod, &m_version);
        m_calibrator->srcMat[0] = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0));
        m_calibrator->intrinsicMap[0] = {600.0, 600.0, 960.0, 540.0, 1920, 1080};
        SV_TAG_POINTS_T corners;
        for (s32 i = 0; i < 8; i++) {
            corners[2 * i] = 300.0 + 150.0 * i + 0.7;  // truncated, not rounded
            corners[2 * i + 1] = 800.0;
        }
        m_calibrator->tagPointMap[0] = corners;
    }

    const s32 m_calimethod = 3;
    const s32 m_version = 3;
    std::unique_ptr<SV_Calibrator> m_calibrator;
};

}  // namespace

TEST_F(CalibratorViews, CameraImageDrawsCornersAndImageCircleOnACopy) {
    const s32 cam = 0;
    SV_CALI_IMAGE_S out = DirtyRecord();
    ASSERT_EQ(m_calibrator->GetCameraImage(&cam, &out), 0);

    const cv::Mat& drawn = m_calibrator->drawMat.at(0);
    EXPECT_EQ(out.pu8Data, drawn.data);
    EXPECT_EQ(out.s32Width, 1920);
    EXPECT_EQ(out.s32Height, 1080);
    EXPECT_EQ(out.s32Channel, 77);  // left as the caller put it
    EXPECT_EQ(out.s32Reserved0, 77);
    EXPECT_EQ(cv::countNonZero(m_calibrator->srcMat.at(0).reshape(1)), 0) << "source drawn on";

    // Crosses of arms 10 pixels long at the truncated corner positions, red in R, G, B order.
    for (s32 i = 0; i < 8; i++) {
        const s32 x = 300 + 150 * i;
        EXPECT_TRUE(IsRed(drawn, x + 9, 800)) << i;
        EXPECT_TRUE(IsRed(drawn, x - 9, 800)) << i;
        EXPECT_TRUE(IsRed(drawn, x, 809)) << i;
        EXPECT_TRUE(IsRed(drawn, x, 791)) << i;
        EXPECT_FALSE(IsRed(drawn, x + 5, 805)) << i;  // between the arms
        // The number's glyph sits below right of (x + 12, y + 12), 1.2 scale: about 26 px high.
        const cv::Mat label = drawn(cv::Rect(x + 12, 800 - 16, 26, 28));
        EXPECT_GT(cv::countNonZero(label.reshape(1)), 20) << i;
    }
    // Image circle of radius trunc(600 * pi / 2) = 942 around (960, 540), and the 5 px centre.
    EXPECT_TRUE(IsRed(drawn, 960 + 942, 540));
    EXPECT_TRUE(IsRed(drawn, 960 - 942, 540));
    EXPECT_TRUE(IsRed(drawn, 960 + 5, 540));
    EXPECT_TRUE(IsRed(drawn, 960, 540 + 5));
    EXPECT_FALSE(IsRed(drawn, 960, 540));
}

TEST_F(CalibratorViews, LostCornersAreDrawnTogetherAt30_30) {
    SV_TAG_POINTS_T& corners = m_calibrator->tagPointMap[0];
    corners[0] = -1.0;  // corner 1: x lost
    corners[1] = -1.0;
    corners[6] = 500.0;  // corner 4: only y lost
    corners[7] = -1.0;
    const s32 cam = 0;
    SV_CALI_IMAGE_S out = DirtyRecord();
    ASSERT_EQ(m_calibrator->GetCameraImage(&cam, &out), 0);
    const cv::Mat& drawn = m_calibrator->drawMat.at(0);
    EXPECT_TRUE(IsRed(drawn, 39, 30));
    EXPECT_TRUE(IsRed(drawn, 21, 30));
    EXPECT_TRUE(IsRed(drawn, 30, 39));
    EXPECT_TRUE(IsRed(drawn, 30, 21));
    EXPECT_GT(cv::countNonZero(drawn(cv::Rect(42, 14, 26, 28)).reshape(1)), 20);
    // Nothing at the half-lost corner's own x.
    EXPECT_FALSE(IsRed(drawn, 509, 30));
    EXPECT_FALSE(IsRed(drawn, 500, 0));
}

TEST_F(CalibratorViews, CameraImageErrorsAndLifetimeOfTheDrawing) {
    svtest::LogCapture log;
    SV_CALI_IMAGE_S out = DirtyRecord();
    const s32 missing = 3;
    EXPECT_EQ(m_calibrator->GetCameraImage(&missing, &out), -1);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "srcMat.count(s32CamId)==0"));
    EXPECT_EQ(out.pu8Data, nullptr);

    SV_Calibrator empty(&m_calimethod, &m_version);
    const s32 cam = 0;
    EXPECT_EQ(empty.GetCameraImage(&cam, &out), -1);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "srcMat.size()==0 "));

    // Without corners or intrinsics the image is the plain copy.
    m_calibrator->tagPointMap.clear();
    m_calibrator->intrinsicMap.clear();
    ASSERT_EQ(m_calibrator->GetCameraImage(&cam, &out), 0);
    EXPECT_EQ(cv::countNonZero(m_calibrator->drawMat.at(0).reshape(1)), 0);
    EXPECT_TRUE(m_calibrator->intrinsicMap.empty()) << "drawing must not invent intrinsics";
    EXPECT_NE(out.pu8Data, m_calibrator->srcMat.at(0).data);
}

TEST_F(CalibratorViews, ImageCircleIsLeftOutForANegativeRadius) {
    cv::Mat image(200, 200, CV_8UC3, cv::Scalar::all(0));
    const SV_CAMERA_INTRINSIC_S negative = {-1.0, -1.0, 100.0, 100.0, 200, 200};
    SV_Calibrator::InnerSV_DrawImageCircle(&negative, image);
    EXPECT_TRUE(IsRed(image, 105, 100));
    cv::Mat outside = image.clone();
    cv::circle(outside, cv::Point(100, 100), 8, cv::Scalar::all(0), cv::FILLED);
    EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0) << "only the centre circle";

    // A radius of 50 * pi / 2 = 78.5 truncates to 78.
    image.setTo(cv::Scalar::all(0));
    const SV_CAMERA_INTRINSIC_S small = {50.0, 50.0, 100.7, 100.2, 200, 200};
    SV_Calibrator::InnerSV_DrawImageCircle(&small, image);
    EXPECT_TRUE(IsRed(image, 100 + 78, 100));
    EXPECT_FALSE(IsRed(image, 100 + 82, 100));
}

TEST_F(CalibratorViews, SetTagPointStoresTheCornerAndRedraws) {
    const s32 cam = 0;
    const s32 index = 2;
    const f64 point[2] = {1234.9, 456.2};
    SV_CALI_IMAGE_S out = DirtyRecord();
    ASSERT_EQ(m_calibrator->SetTagPoint(&cam, &index, point, &out), 0);
    const SV_TAG_POINTS_T& corners = m_calibrator->tagPointMap.at(0);
    EXPECT_EQ(corners[4], 1234.9);
    EXPECT_EQ(corners[5], 456.2);
    EXPECT_EQ(corners[3], 800.0);  // neighbours untouched
    EXPECT_EQ(corners[6], 750.7);
    EXPECT_EQ(out.pu8Data, m_calibrator->drawMat.at(0).data);
    EXPECT_TRUE(IsRed(m_calibrator->drawMat.at(0), 1234 + 9, 456));
}

TEST_F(CalibratorViews, SetTagPointRefusesBadCamerasAndIndices) {
    const SV_TAG_POINTS_T before = m_calibrator->tagPointMap.at(0);
    const f64 point[2] = {10.0, 10.0};
    struct Case {
        s32 cam;
        s32 index;
    };
    for (const Case& c : {Case{-1, 0}, Case{6, 0}, Case{0, -1}, Case{0, 8}, Case{INT_MIN, 0}}) {
        SV_CALI_IMAGE_S out = DirtyRecord();
        EXPECT_EQ(m_calibrator->SetTagPoint(&c.cam, &c.index, point, &out), -1)
            << c.cam << " " << c.index;
        EXPECT_EQ(out.pu8Data, nullptr);
    }
    EXPECT_EQ(m_calibrator->tagPointMap.size(), 1u);
    EXPECT_EQ(m_calibrator->tagPointMap.at(0), before);
    EXPECT_TRUE(m_calibrator->drawMat.empty());
}

TEST_F(CalibratorViews, SetTagPointOnACameraWithoutCornersMarksTheOthersLost) {
    // Camera 1 has a source image but no corners yet: the corner set is stored, the seven
    // others count as lost (-1) rather than as found at (0, 0).
    m_calibrator->srcMat[1] = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    const s32 cam = 1;
    const s32 index = 7;
    const f64 point[2] = {100.0, 200.0};
    SV_CALI_IMAGE_S out = DirtyRecord();
    ASSERT_EQ(m_calibrator->SetTagPoint(&cam, &index, point, &out), 0);
    const SV_TAG_POINTS_T& corners = m_calibrator->tagPointMap.at(1);
    for (s32 i = 0; i < 14; i++) EXPECT_EQ(corners[i], -1.0) << i;
    EXPECT_EQ(corners[14], 100.0);
    EXPECT_EQ(corners[15], 200.0);
    EXPECT_FALSE(m_calibrator->InnerSV_CheckTagPoints());
    EXPECT_TRUE(IsRed(m_calibrator->drawMat.at(1), 39, 30));  // the lost ones at (30, 30)

    // Camera 2 has no source image: the corner is stored, the view fails.
    const s32 noImage = 2;
    EXPECT_EQ(m_calibrator->SetTagPoint(&noImage, &index, point, &out), -1);
    EXPECT_EQ(m_calibrator->tagPointMap.at(2)[14], 100.0);
}

TEST_F(CalibratorViews, AdjustInnerNudgesFocalLengthAndCentre) {
    m_calibrator->intrinsicMap[0].f64Fy = 610.0;  // fy follows fx after a nudge
    const s32 cam = 0;
    const f64 zoom = 1.0;
    const f64 dx = 2.5;
    const f64 dy = -3.0;
    SV_CALI_IMAGE_S out = DirtyRecord();
    ASSERT_EQ(m_calibrator->AdjustInner(&cam, &zoom, &dx, &dy, &out), 0);
    const SV_CAMERA_INTRINSIC_S& in = m_calibrator->intrinsicMap.at(0);
    EXPECT_NEAR(in.f64Fx, 600.0 + 2.0 / kPi, 1e-12);  // about 0.6366
    EXPECT_EQ(in.f64Fy, in.f64Fx);
    EXPECT_EQ(in.f64Cx, 962.5);
    EXPECT_EQ(in.f64Cy, 537.0);
    EXPECT_EQ(out.pu8Data, m_calibrator->drawMat.at(0).data);

    // A zoom of z grows the drawn circle by z pixels: 942 + 10 around (962, 537).
    const f64 zoom10 = 10.0;
    const f64 zero = 0.0;
    ASSERT_EQ(m_calibrator->AdjustInner(&cam, &zoom10, &zero, &zero, &out), 0);
    EXPECT_TRUE(IsRed(m_calibrator->drawMat.at(0), 962 + 952, 537));
}

TEST_F(CalibratorViews, AdjustInnerZoomedOutBelowZeroStillDrawsTheCentre) {
    const s32 cam = 0;
    const f64 zoom = -1000.0;  // fx = 600 - 636.6 < 0
    const f64 zero = 0.0;
    m_calibrator->tagPointMap.clear();
    SV_CALI_IMAGE_S out = DirtyRecord();
    ASSERT_EQ(m_calibrator->AdjustInner(&cam, &zoom, &zero, &zero, &out), 0);
    EXPECT_LT(m_calibrator->intrinsicMap.at(0).f64Fx, 0.0);
    cv::Mat drawn = m_calibrator->drawMat.at(0).clone();
    EXPECT_TRUE(IsRed(drawn, 965, 540));
    cv::circle(drawn, cv::Point(960, 540), 8, cv::Scalar::all(0), cv::FILLED);
    EXPECT_EQ(cv::countNonZero(drawn.reshape(1)), 0);
}

TEST_F(CalibratorViews, AdjustInnerWithoutIntrinsicsFails) {
    const s32 cam = 1;
    const f64 v = 1.0;
    SV_CALI_IMAGE_S out = DirtyRecord();
    EXPECT_EQ(m_calibrator->AdjustInner(&cam, &v, &v, &v, &out), -1);
    EXPECT_EQ(m_calibrator->intrinsicMap.count(1), 0u);
    m_calibrator->intrinsicMap.clear();
    const s32 cam0 = 0;
    EXPECT_EQ(m_calibrator->AdjustInner(&cam0, &v, &v, &v, &out), -1);
}

TEST_F(CalibratorViews, MagnifierBounds) {
    // Every source pixel carries its own coordinates, so the patch origin can be read back.
    cv::Mat& src = m_calibrator->srcMat[0];
    for (s32 y = 0; y < src.rows; y++) {
        for (s32 x = 0; x < src.cols; x++) {
            src.at<cv::Vec3b>(y, x) = cv::Vec3b(x & 0xff, y & 0xff, (x >> 8) * 16 + (y >> 8));
        }
    }
    struct Case {
        s32 x, y;
        bool accepted;
    };
    const Case cases[] = {
        {10, 10, true},      {9, 10, false},     {10, 9, false},      {1908, 540, true},
        {1909, 540, false},  {960, 1068, true},  {960, 1069, false},  {1908, 1068, true},
        {INT_MIN, 10, false}, {10, INT_MAX, false}, {INT_MAX, INT_MAX, false},
    };
    const s32 cam = 0;
    for (const Case& c : cases) {
        const s32 pixel[2] = {c.x, c.y};
        SV_CALI_IMAGE_S out = DirtyRecord();
        const s32 ret = m_calibrator->GetMagnifier(&cam, pixel, &out);
        if (!c.accepted) {
            EXPECT_EQ(ret, -1) << c.x << "," << c.y;
            EXPECT_EQ(out.pu8Data, nullptr);
            continue;
        }
        ASSERT_EQ(ret, 0) << c.x << "," << c.y;
        const cv::Mat& mag = m_calibrator->magnifierMat;
        EXPECT_EQ(out.pu8Data, mag.data);
        EXPECT_EQ(out.s32Width, 100);
        EXPECT_EQ(out.s32Height, 100);
        EXPECT_EQ(out.s32Channel, 77);
        ASSERT_EQ(mag.size(), cv::Size(100, 100));
        ASSERT_EQ(mag.type(), CV_8UC3);
        // Bilinear 20 -> 100 keeps the first source pixel at the corner: patch (x-10, y-10).
        EXPECT_EQ(mag.at<cv::Vec3b>(0, 0), src.at<cv::Vec3b>(c.y - 10, c.x - 10));
        EXPECT_EQ(mag.at<cv::Vec3b>(99, 99), src.at<cv::Vec3b>(c.y + 9, c.x + 9));
        // The cross-hair (patch row 10 and column 10, magenta) ends up in the middle.
        EXPECT_EQ(mag.at<cv::Vec3b>(52, 20), cv::Vec3b(255, 0, 255));
        EXPECT_EQ(mag.at<cv::Vec3b>(20, 52), cv::Vec3b(255, 0, 255));
    }
    EXPECT_EQ(src.at<cv::Vec3b>(10, 10), cv::Vec3b(10, 10, 0)) << "source drawn on";
}

TEST_F(CalibratorViews, MagnifierAndSourceImageErrors) {
    svtest::LogCapture log;
    const s32 pixel[2] = {100, 100};
    const s32 missing = 4;
    SV_CALI_IMAGE_S out = DirtyRecord();
    EXPECT_EQ(m_calibrator->GetMagnifier(&missing, pixel, &out), -1);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "srcMat.count(s32CamId)==0"));
    EXPECT_EQ(m_calibrator->GetSourceImage(&missing, &out), -1);
    EXPECT_EQ(out.pu8Data, nullptr);

    SV_Calibrator empty(&m_calimethod, &m_version);
    const s32 cam = 0;
    EXPECT_EQ(empty.GetMagnifier(&cam, pixel, &out), -1);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "srcMat.size()==0"));
    EXPECT_EQ(empty.GetSourceImage(&cam, &out), -1);

    ASSERT_EQ(m_calibrator->GetSourceImage(&cam, &out), 0);
    EXPECT_EQ(out.pu8Data, m_calibrator->srcMat.at(0).data);
    EXPECT_EQ(out.s32Width, 1920);
    EXPECT_EQ(out.s32Height, 1080);
    EXPECT_EQ(out.s32Channel, 77);
}

TEST_F(CalibratorViews, CoreOperationsWithoutACoreFail) {
    svtest::LogCapture log;
    SV_CALI_IMAGE_S out = DirtyRecord();
    SV_RECT_S rect = {1, 2, 3, 4};
    EXPECT_EQ(m_calibrator->GetResultView(&out, &rect), -1);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "g_mCaliObjectPtr=NULL"));
    EXPECT_EQ(out.pu8Data, nullptr);
    EXPECT_EQ(rect.s32Width, 3);

    const s32 step = 1;
    const s32 zero = 0;
    const s32 shift[2] = {0, 0};
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&step, &zero, shift), -1);
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &zero, shift), -1);
    EXPECT_EQ(m_calibrator->RotateVehicle(0.1f), -1);
    std::vector<SV_CAMERA_PARAM_S> params;
    EXPECT_EQ(m_calibrator->GetCameraParams(&params), -1);
    EXPECT_TRUE(params.empty());
}

namespace {

// A calibrator holding a core in the state an aligned calibration leaves: two cameras with
// known poses, vehicle extents and (once "composed") the bird's-eye scales.
class CalibratorVehicleFrame : public CalibratorViews {
protected:
    void SetUp() override {
        CalibratorViews::SetUp();
        m_calibrator->g_mCaliObjectPtr = coretest::EmptyCore();
        coretest::SetExtents(core(), 100.0, 300.0, 100.0, 300.0);
        // Camera 0 looks straight down from (-50, 120, 100): R = diag(1, -1, -1).
        addCamera(0, cv::Vec3d(kPi, 0, 0), cv::Vec3d(-50, 120, 100));
        addCamera(2, cv::Vec3d(kPi, 0, 0), cv::Vec3d(10, 290, 110));
    }

    mCalibrate& core() { return *m_calibrator->g_mCaliObjectPtr; }

    void addCamera(s32 cam, const cv::Vec3d& rvec, const cv::Vec3d& centre) {
        cv::Matx33d r;
        cv::Rodrigues(rvec, r);
        const cv::Vec3d t = -(r * centre);
        SV_CAMERA_EXTRINSIC_S pose;
        for (s32 i = 0; i < 3; i++) {
            pose.f64Rotate[i] = rvec[i];
            pose.f64Translate[i] = t[i];
        }
        core().CameraExtrinsics[cam] = pose;
        core().CameraCenters[cam] = (cv::Mat_<f64>(3, 1) << centre[0], centre[1], centre[2]);
    }

    // As after a composition: 2 world units per pixel across (both extents), 1.5 along.
    void setScales() {
        core().f32WorldPerPixX = 2.0f;
        core().f32WorldPerPixY = 1.5f;
    }

    std::vector<f64> extents() {
        return {core().f64VehicleExtent[0], core().f64VehicleExtent[1],
                core().f64VehicleExtent[2], core().f64VehicleExtent[3], core().f64TotalWidth,
                core().f64TotalLength};
    }

    cv::Vec3d centre(s32 cam) { return cv::Vec3d(core().CameraCenters.at(cam)); }
};

}  // namespace

TEST_F(CalibratorVehicleFrame, OffsetAppliesOnlyTheFirstNonZeroCorrection) {
    setScales();
    const s32 zero = 0;
    const s32 noShift[2] = {0, 0};
    const s32 shift[2] = {5, -4};
    const std::vector<f64> before = extents();
    const cv::Vec3d centreBefore = centre(0);

    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &zero, noShift), 0);
    EXPECT_EQ(extents(), before);
    EXPECT_EQ(centre(0), centreBefore);

    // Length and width step and a shift: only the length step (2 px * 1.5 per px).
    const s32 length = 2;
    const s32 width = 3;
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&length, &width, shift), 0);
    EXPECT_EQ(extents(), (std::vector<f64>{100, 303, 100, 303, 200, 606}));
    EXPECT_EQ(centre(0), centreBefore);

    // Width step and a shift: only the width step (3 px * 2 per px on both width parts).
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &width, shift), 0);
    EXPECT_EQ(extents(), (std::vector<f64>{106, 303, 106, 303, 212, 606}));
    EXPECT_EQ(centre(0), centreBefore);

    // The shift alone moves the frame by exactly that many bird's-eye pixels: across
    // 5 px * 2 * 106 / 212 = 5 units, along -4 px * 1.5 = -6 units. Extents stay.
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &zero, shift), 0);
    EXPECT_EQ(extents(), (std::vector<f64>{106, 303, 106, 303, 212, 606}));
    const cv::Vec3d moved = centre(0);
    EXPECT_NEAR(moved[0], centreBefore[0] - 5.0, 1e-9);
    EXPECT_NEAR(moved[1], centreBefore[1] + 6.0, 1e-9);
    EXPECT_NEAR(moved[2], centreBefore[2], 1e-9);
    EXPECT_NEAR(centre(2)[0], 10.0 - 5.0, 1e-9);
}

TEST_F(CalibratorVehicleFrame, StepsAndShiftsAreRefusedWithoutTheScalesOfAComposition) {
    svtest::LogCapture log;
    const std::vector<f64> before = extents();
    const cv::Vec3d centreBefore = centre(0);
    const s32 zero = 0;
    const s32 step = 4;
    const s32 noShift[2] = {0, 0};
    const s32 shift[2] = {1, 1};
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&step, &zero, noShift), -1);
    EXPECT_TRUE(log.Has(google::GLOG_INFO, "setVehicleLengthOffset RETURN FALIURE"));
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &step, noShift), -1);
    EXPECT_TRUE(log.Has(google::GLOG_INFO, "setVehicleWidththOffset RETURN FALIURE"));
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &zero, shift), -1);
    EXPECT_EQ(extents(), before);
    EXPECT_EQ(centre(0), centreBefore);

    // A vehicle without width cannot be shifted either (the shift divides by it).
    setScales();
    core().f64VehicleExtent[0] = core().f64VehicleExtent[2] = 0.0;
    core().f64TotalWidth = 0.0;
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&zero, &zero, shift), -1);
    EXPECT_EQ(centre(0), centreBefore);
}

TEST_F(CalibratorVehicleFrame, StepsThatWouldLeaveAnExtentAtZeroOrBelowAreRefused) {
    setScales();
    svtest::LogCapture log;
    const s32 zero = 0;
    const s32 noShift[2] = {0, 0};
    const std::vector<f64> before = extents();
    struct Case {
        s32 length;
        s32 width;
        const char* line;
    };
    // -200 px * 1.5 = -300 leaves the length extents at exactly 0; -50 px * 2 = -100 the
    // width extents; larger steps would leave them below 0.
    for (const Case& c : {Case{-200, 0, "setVehicleLengthOffset RETURN FALIURE"},
                          Case{-1000, 0, "setVehicleLengthOffset RETURN FALIURE"},
                          Case{0, -50, "setVehicleWidththOffset RETURN FALIURE"},
                          Case{0, -51, "setVehicleWidththOffset RETURN FALIURE"}}) {
        EXPECT_EQ(m_calibrator->SetVehicleOffset(&c.length, &c.width, noShift), -1)
            << c.length << " " << c.width;
        EXPECT_TRUE(log.Has(google::GLOG_INFO, c.line));
        EXPECT_EQ(extents(), before);
    }
    // One pixel less is still a vehicle.
    const s32 length = -199;
    EXPECT_EQ(m_calibrator->SetVehicleOffset(&length, &zero, noShift), 0);
    EXPECT_NEAR(core().f64VehicleExtent[1], 1.5, 1e-9);
    EXPECT_NEAR(core().f64TotalLength, 3.0, 1e-9);
}

TEST_F(CalibratorVehicleFrame, RotateTurnsTheWorldAboutTheVerticalAxis) {
    const cv::Vec3d before = centre(0);
    EXPECT_EQ(m_calibrator->RotateVehicle(0.0f), 0);
    EXPECT_NEAR(cv::norm(centre(0) - before), 0.0, 1e-9);

    // Fixed points change by yaw(a)^-1: (x, y) -> (x cos a - y sin a, x sin a + y cos a).
    const f32 a = 0.25f;
    EXPECT_EQ(m_calibrator->RotateVehicle(a), 0);
    const cv::Vec3d turned = centre(0);
    const f64 c = std::cos(static_cast<f64>(a));
    const f64 s = std::sin(static_cast<f64>(a));
    EXPECT_NEAR(turned[0], before[0] * c - before[1] * s, 1e-6);
    EXPECT_NEAR(turned[1], before[0] * s + before[1] * c, 1e-6);
    EXPECT_NEAR(turned[2], before[2], 1e-9);
    EXPECT_EQ(m_calibrator->RotateVehicle(-a), 0);
    EXPECT_NEAR(cv::norm(centre(0) - before), 0.0, 1e-6);

    // A non-finite angle would make every pose NaN for good.
    EXPECT_EQ(m_calibrator->RotateVehicle(std::nanf("")), -1);
    EXPECT_EQ(m_calibrator->RotateVehicle(INFINITY), -1);
    EXPECT_NEAR(cv::norm(centre(0) - before), 0.0, 1e-6);
}

TEST_F(CalibratorVehicleFrame, CameraParamsAreBuiltFromTheVehiclePoses) {
    core().intrinsicMap[0] = {480.0, 481.0, 950.0, 530.0, 1920, 1080};  // camera 2 has none
    g_f64DistortCoef = -0.01;
    std::vector<SV_CAMERA_PARAM_S> params(1);  // appended to, not replaced
    ASSERT_EQ(m_calibrator->GetCameraParams(&params), 0);
    ASSERT_EQ(params.size(), 3u);
    const std::map<int, SV_CAMERA_EXTRINSIC_S> poses = core().getVehiclePoses();
    const SV_CAMERA_PARAM_S& left = params[1];
    const f64 k[9] = {480.0, 0, 950.0, 0, 481.0, 530.0, 0, 0, 1};
    for (s32 i = 0; i < 9; i++) EXPECT_EQ(left.f64K[i], k[i]) << i;
    EXPECT_EQ(left.f64Distortion[0], -0.01);
    EXPECT_EQ(left.s32ImageSize[0], 1920);
    EXPECT_EQ(left.s32ImageSize[1], 1080);
    for (s32 i = 0; i < 3; i++) {
        EXPECT_EQ(left.f64Rotate[i], poses.at(0).f64Rotate[i]);
        EXPECT_EQ(left.f64Translate[i], poses.at(0).f64Translate[i]);
    }
    const SV_CAMERA_PARAM_S& front = params[2];
    for (s32 i = 0; i < 8; i++) EXPECT_EQ(front.f64K[i], 0.0) << i;
    EXPECT_EQ(front.s32ImageSize[0], 0);
    EXPECT_EQ(front.f64Translate[1], poses.at(2).f64Translate[1]);

    core().CameraExtrinsics.clear();
    std::vector<SV_CAMERA_PARAM_S> none;
    EXPECT_EQ(m_calibrator->GetCameraParams(&none), -1);
    g_f64DistortCoef = 0.0;
}
