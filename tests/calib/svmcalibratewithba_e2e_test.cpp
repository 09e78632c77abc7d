// The four-camera calibrator end to end on the synthetic rig: one calibration from the six
// rendered images, then the saves of its result. The older layout holds cameras 0 to 3 only;
// a save after a real run (which always has cameras 4 and 5) must write those four and go on.
// Then a rig whose side cameras 0 and 1 sit on mirror arms ahead of the front camera: this
// calibrator's cameras keep the same place rules as the six-camera one's.
//
// The rig is built without its decoy: this calibrator keeps markers of any id, and which of
// three markers fill the front camera's slots then depends on the detector's order.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "svmcalibratewithba.h"
#include "svmparam.h"
#include "svmparamOld.h"
#include "synthetic_rig.h"
#include "temp_dir.h"

using svtest::SyntheticRig;

namespace {

cv::Mat ReadKey(cv::FileStorage& storage, const char* key) {
    cv::Mat value;
    if (!storage[key].empty()) storage[key] >> value;
    return value;
}

TEST(FourChnRun, ASaveAfterASixCameraRunWritesCamerasZeroToThree) {
    svtest::RigOptions options;
    options.bDecoy = false;
    const SyntheticRig rig(options);
    const CameraImageMap images = rig.imageMap();
    const s32 method = 3, version = 1;  // older layout, back camera mirrored
    SV_CalibratorFourChn calibrator(&method, &version);

    testing::internal::CaptureStdout();
    const s32 result = calibrator.CalibrateFromImages(&images, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(calibrator.g_mCaliObjectPtr);
    EXPECT_NE(out.find("s32CaliVersion=1\n"), std::string::npos);
    EXPECT_EQ(out.find("vv"), std::string::npos) << "no slot lines in this calibrator";
    const auto& core = *calibrator.g_mCaliObjectPtr;
    ASSERT_EQ(core.CameraExtrinsics.size(), 6u);

    const svtest::TempDir dir("fourchn_run");
    const std::string oldPath = dir.File("old.xml");
    ASSERT_EQ(calibrator.SaveResult(&oldPath), 0);

    cv::FileStorage storage(oldPath, cv::FileStorage::READ);
    ASSERT_TRUE(storage.isOpened());
    const char* exits[4] = {"ExitL", "ExitR", "ExitF", "ExitB"};
    const char* intris[4] = {"IntriL", "IntriR", "IntriF", "IntriB"};
    for (s32 cam = 0; cam < 4; ++cam) {
        const SV_CAMERA_EXTRINSIC_S& pose = core.CameraExtrinsics.at(cam);
        cv::Mat R;
        cv::Rodrigues(cv::Vec3d(pose.f64Rotate), R);
        const cv::Mat exit = ReadKey(storage, exits[cam]);
        ASSERT_EQ(exit.size(), cv::Size(4, 3)) << exits[cam];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(exit.at<float>(r, c), R.at<f64>(r, c), 1e-6) << exits[cam];
            EXPECT_NEAR(exit.at<float>(r, 3), pose.f64Translate[r], 1e-4 * std::fabs(pose.f64Translate[r]) + 1e-4);
        }
        const cv::Mat intri = ReadKey(storage, intris[cam]);
        ASSERT_EQ(intri.total(), 6u) << intris[cam];
        const SV_CAMERA_INTRINSIC_S& in = core.intrinsicMap.at(cam);
        EXPECT_NEAR(intri.at<float>(0), in.f64Fx, 1e-3);
        EXPECT_NEAR(intri.at<float>(1), in.f64Fy, 1e-3);
        EXPECT_NEAR(intri.at<float>(2), in.f64Cx, 1e-3);
        EXPECT_NEAR(intri.at<float>(3), in.f64Cy, 1e-3);
    }
    // The poses are those of the aligned world, in marker-model units: the front camera sits
    // ahead of the back one by about the distance between them on the rig.
    auto centre = [&](s32 cam) {
        const SV_CAMERA_EXTRINSIC_S& pose = core.CameraExtrinsics.at(cam);
        cv::Matx33d R;
        cv::Rodrigues(cv::Vec3d(pose.f64Rotate), R);
        return cv::Vec3d(-(R.t() * cv::Vec3d(pose.f64Translate)));
    };
    const f64 rigDistance = cv::norm(rig.camera(2).vCentreWorld - rig.camera(3).vCentreWorld);
    EXPECT_NEAR(centre(2)[1] - centre(3)[1], rigDistance, 0.02 * rigDistance);

    const cv::Mat caliparam = ReadKey(storage, "caliparam");
    ASSERT_EQ(caliparam.total(), 3u);
    EXPECT_EQ(caliparam.at<s32>(0), static_cast<s32>(std::trunc(core.f64VehicleExtent[1] + 0.5)));
    EXPECT_EQ(caliparam.at<s32>(1), static_cast<s32>(std::trunc(core.f64VehicleExtent[0] + 0.5)));
    EXPECT_EQ(static_cast<int>(storage["ChsMirror"]["h3"]), 1);
    EXPECT_EQ(static_cast<int>(storage["ChsMirror"]["h0"]), 0);
    storage.release();

    // The same result in the current layout: all six cameras.
    calibrator.s32CaliVersion = 3;
    const std::string newPath = dir.File("new.xml");
    ASSERT_EQ(calibrator.SaveResult(&newPath), 0);
    InnerSV_SvmParamClass saved;
    const bool patterns = false;
    ASSERT_EQ(saved.InnerSV_s32ReadFromXml(newPath.c_str(), &patterns), 0);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; ++cam) {
        EXPECT_NEAR(saved.stCameraParam[cam].f64K[0], core.intrinsicMap.at(cam).f64Fx, 1e-9) << cam;
        EXPECT_EQ(saved.stCameraParam[cam].f64Distortion[0], g_f64DistortCoef) << cam;
    }

}

TEST(FourChnRun, SideCamerasOnMirrorArmsAheadOfTheFrontCameraCalibrate) {
    const SyntheticRig rig(svtest::RigWithMirrorArms(30.0));
    const CameraImageMap images = rig.imageMap();
    const s32 method = 3, version = 3;
    SV_CalibratorFourChn calibrator(&method, &version);
    testing::internal::CaptureStdout();
    const s32 result = calibrator.CalibrateFromImages(&images, 0, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(calibrator.g_mCaliObjectPtr);
    // In the aligned result cameras 0 and 1 lie ahead of camera 2 by what the rig has, about 20.
    const auto& core = *calibrator.g_mCaliObjectPtr;
    auto centreY = [&](s32 cam) {
        const SV_CAMERA_EXTRINSIC_S& pose = core.CameraExtrinsics.at(cam);
        cv::Matx33d R;
        cv::Rodrigues(cv::Vec3d(pose.f64Rotate), R);
        return -(R.t() * cv::Vec3d(pose.f64Translate))[1];
    };
    for (s32 cam : {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT}) {
        const f64 f64True = rig.camera(cam).vCentreWorld[1] - rig.camera(SV_ENUM_CAMERA_FRONT).vCentreWorld[1];
        EXPECT_GT(centreY(cam), centreY(SV_ENUM_CAMERA_FRONT)) << cam;
        EXPECT_NEAR(centreY(cam) - centreY(SV_ENUM_CAMERA_FRONT), f64True, 0.01 * rig.vehicleLength()) << cam;
    }
}

}  // namespace
