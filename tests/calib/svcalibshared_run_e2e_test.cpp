// One capture given for two cameras, end to end on the synthetic rig: the run refuses it with
// CALI_ERR_SRCIMAGE_ERR_E and a line naming both cameras before the calibration core runs, in
// both calibrators and both ways in (records in the calibrator's image map, files through
// SV_CalibrateStart), and a start with the right image calibrates again.
//
// The rig: the strong lens, its images written as JPEG 95 files and the records read back from
// them (so both ways in see the same pixels), no decoy marker (the four-camera calibrator keeps markers of any id, and the decoy would make which
// markers fill its front camera's slots depend on the detector's order). On it, camera 5's
// image given for camera 3 (as the same record or file, a copy, or saved again) calibrated to
// a "successful" result far from the rig: the bundle adjustment explains the repeated camera
// by another layout of the markers, whose two sightings agree. The side pairs and the
// front/side pairs were refused too, but only by the bound on the sightings' disagreement
// after a whole adjustment, as "Optimize Failed". A refusal now costs the image conversion,
// the intrinsics and the detection (about 0.5 s); the one calibration that succeeds about 4 s.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glog/logging.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "log_capture.h"
#include "svcalibrator.h"
#include "svmcalibratewithSixChnba.h"
#include "svmcalibratewithba.h"
#include "synthetic_rig.h"
#include "temp_dir.h"

namespace {

using svtest::LogCapture;
using svtest::SyntheticRig;

const char* const kNames[SV_CAMERA_COUNT] = {"left", "right", "front", "back", "second left", "second right"};

// The refusal's line for cameras a and b, either order.
std::string SameImageLine(s32 a, s32 b, const std::string& why) {
    const s32 lo = std::min(a, b), hi = std::max(a, b);
    return "cameras " + std::to_string(lo) + " (" + kNames[lo] + ") and " + std::to_string(hi) + " (" + kNames[hi] +
           ") were given the same image: " + why;
}

// How the image of camera `from` reaches camera `to`.
enum class Copy {
    Same,      // records: the same record; files: the same path
    FileCopy,  // files: a byte copy of the file
    Jpeg,      // the capture saved again as JPEG at quality `quality`
    Png,       // files: the capture as decoded, saved again as PNG
};

struct Case {
    s32 from, to;
    Copy copy;
    int quality;
    const char* what;
};

template <class Calibrator>
std::unique_ptr<Calibrator> MakeCalibrator() {
    const s32 method = 3, version = 3;
    return std::make_unique<Calibrator>(&method, &version);
}

// The rig rendered once per case's process, its images written as JPEG files (quality 95, as
// the sample rig and the tool's export write them) and read back as R, G, B images.
class SameImageRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        svtest::RigOptions options;
        options.eLens = svtest::RigLens::Strong;
        options.bDecoy = false;
        const SyntheticRig rig(options);
        s_dir = new svtest::TempDir("same_image_e2e");
        ASSERT_EQ(rig.writeImages(s_dir->path().string(), "rig", 95), 0);
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            const cv::Mat bgr = cv::imread(RigFile(c), cv::IMREAD_COLOR);
            ASSERT_FALSE(bgr.empty()) << RigFile(c);
            cv::cvtColor(bgr, s_images[c], cv::COLOR_BGR2RGB);
        }
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        for (cv::Mat& image : s_images) image.release();
    }
    void TearDown() override { SV_CalibrateDeinit(); }

    static std::string RigFile(s32 camera) { return s_dir->File(std::string("rig") + svtest::RigImageSuffix(camera)); }
    static CameraFileMap RigFiles() {
        CameraFileMap files;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) files[c] = RigFile(c);
        return files;
    }

    // Runs CalibrateFromImages of a calibrator on the rig's records with camera `to` given the
    // image of camera `from` as the case says, and expects the refusal with the views kept.
    template <class Calibrator>
    static void ExpectRecordsRefused(const Case& k, const std::string& why) {
        CameraImageMap images;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) images[c] = svtest::RigImageRecord(s_images[c]);
        cv::Mat copy;
        if (k.copy == Copy::Same) {
            images[k.to] = images[k.from];
        } else {
            copy = svtest::RigImageSavedAgain(s_images[k.from], k.quality);
            images[k.to] = svtest::RigImageRecord(copy);
        }
        auto calibrator = MakeCalibrator<Calibrator>();
        LogCapture log;
        testing::internal::CaptureStdout();
        const s32 code = calibrator->CalibrateFromImages(&images, 0, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, CALI_ERR_SRCIMAGE_ERR_E) << k.what;
        const std::vector<std::string> lines = log.StartingWith(SameImageLine(k.from, k.to, why));
        EXPECT_EQ(lines.size(), 1u) << k.what;
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 1) << k.what;
        EXPECT_EQ(out.find("s32CaliVersion="), std::string::npos) << k.what << ": no core was built";
        EXPECT_FALSE(calibrator->g_mCaliObjectPtr) << k.what;
        // What the window shows after the refusal: every camera's image with its corners.
        EXPECT_EQ(calibrator->srcMat.size(), 6u) << k.what;
        EXPECT_EQ(calibrator->tagPointMap.size(), 6u) << k.what;
        SV_CALI_IMAGE_S view{};
        EXPECT_EQ(calibrator->GetCameraImage(&k.to, &view), 0) << k.what;
    }

    static svtest::TempDir* s_dir;
    static std::array<cv::Mat, SV_CAMERA_COUNT> s_images;  // R, G, B, as read from the files
};
svtest::TempDir* SameImageRun::s_dir = nullptr;
std::array<cv::Mat, SV_CAMERA_COUNT> SameImageRun::s_images;

// The case that calibrated to a wrong result, as the same record and as copies saved again;
// then every side pair (a camera and the one ahead of or behind it on the same side) and the
// front/side pairs, which the adjustment's bound refused only after a whole adjustment.
TEST_F(SameImageRun, RecordsOfOneCaptureForTwoCamerasAreRefused) {
    const Case kCopies[] = {
        {5, 3, Copy::Jpeg, 50, "camera 5's capture as JPEG 50 for camera 3"},
        {5, 3, Copy::Jpeg, 30, "camera 5's capture as JPEG 30 for camera 3"},
    };
    for (const Case& k : kCopies) ExpectRecordsRefused<SV_Calibrator>(k, "their marker corners lie within ");
    const Case kCases[] = {
        {5, 3, Copy::Same, 0, "camera 5's record also given as camera 3"},
        {0, 4, Copy::Same, 0, "camera 0's record also given as camera 4"},
        {4, 0, Copy::Same, 0, "camera 4's record also given as camera 0"},
        {1, 5, Copy::Same, 0, "camera 1's record also given as camera 5"},
        {5, 1, Copy::Same, 0, "camera 5's record also given as camera 1"},
        {2, 0, Copy::Same, 0, "camera 2's record also given as camera 0"},
        {5, 2, Copy::Same, 0, "camera 5's record also given as camera 2"},
        {2, 4, Copy::Same, 0, "camera 2's record also given as camera 4"},
    };
    for (const Case& k : kCases) ExpectRecordsRefused<SV_Calibrator>(k, "the same pixels");
}

TEST_F(SameImageRun, TheFourCameraCalibratorRefusesThemToo) {
    ExpectRecordsRefused<SV_CalibratorFourChn>({5, 3, Copy::Same, 0, "four-camera: camera 5's record as camera 3"},
                                               "the same pixels");
    ExpectRecordsRefused<SV_CalibratorFourChn>({5, 3, Copy::Jpeg, 50, "four-camera: camera 5's capture as JPEG 50 for 3"},
                                               "their marker corners lie within ");
}

// Files as the window hands them over: the same file picked twice, a file copied over another,
// and the capture saved again (JPEG of another quality, PNG).
TEST_F(SameImageRun, FilesOfOneCaptureForTwoCamerasAreRefused) {
    const Case kCases[] = {
        {5, 3, Copy::Same, 0, "rig_r2.jpg picked for cameras 5 and 3"},
        {5, 3, Copy::FileCopy, 0, "rig_r2.jpg copied over rig_b.jpg"},
        {5, 3, Copy::Jpeg, 50, "rig_r2.jpg saved again as JPEG 50 for camera 3"},
        {5, 3, Copy::Png, 0, "rig_r2.jpg saved again as PNG for camera 3"},
        {1, 5, Copy::Same, 0, "rig_r.jpg picked for cameras 1 and 5"},
        {2, 4, Copy::FileCopy, 0, "rig_f.jpg copied over rig_l2.jpg"},
    };
    const svtest::TempDir copies("same_image_copies");
    for (const Case& k : kCases) {
        CameraFileMap files = RigFiles();
        std::string why = "the same pixels";
        switch (k.copy) {
        case Copy::Same: files[k.to] = files[k.from]; break;
        case Copy::FileCopy:
            files[k.to] = copies.File(std::string("copy") + svtest::RigImageSuffix(k.to));
            std::filesystem::copy_file(files[k.from], files[k.to], std::filesystem::copy_options::overwrite_existing);
            break;
        case Copy::Jpeg:
        case Copy::Png: {
            const cv::Mat decoded = cv::imread(files[k.from], cv::IMREAD_COLOR);
            ASSERT_FALSE(decoded.empty()) << k.what;
            files[k.to] = copies.File(std::string("again") + (k.copy == Copy::Png ? ".png" : ".jpg"));
            std::vector<int> params;
            if (k.copy == Copy::Jpeg) params = {cv::IMWRITE_JPEG_QUALITY, k.quality};
            ASSERT_TRUE(cv::imwrite(files[k.to], decoded, params)) << k.what;
            // A PNG holds the decoded pixels as they are; a JPEG encodes them anew.
            if (k.copy == Copy::Jpeg) why = "their marker corners lie within ";
            break;
        }
        }
        const s32 version = 3;
        LogCapture log;
        testing::internal::CaptureStdout();
        const s32 code = SV_CalibrateStart(&files, &version, 0, 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, CALI_ERR_SRCIMAGE_ERR_E) << k.what;
        EXPECT_EQ(log.StartingWith(SameImageLine(k.from, k.to, why)).size(), 1u) << k.what;
        ASSERT_NE(g_pstCalibrator, nullptr) << k.what;
        EXPECT_FALSE(g_pstCalibrator->g_mCaliObjectPtr) << k.what;
        SV_CALI_IMAGE_S view{};
        SV_RECT_S rect{};
        EXPECT_EQ(SV_CalibrateGetResultView(&view, &rect), -1) << k.what;
        for (const s32 camera : {k.from, k.to}) EXPECT_EQ(SV_CalibrateGetCameraImage(&camera, &view), 0) << k.what;
    }
}

// A short car's side cameras see the three markers of their side and take two: from camera 0's
// capture saved again as JPEG (quality 75 to 92), camera 4 takes the rear two where camera 0
// takes the front two, so their corners lie apart (on such cars this calibrated with code 0,
// cameras a third of the car's length off). Refused all the same, with the line naming both
// cameras, in both calibrators (the four-camera one takes the same two markers from both).
TEST(SameImageShortCar, OneCaptureWhoseMarkersTwoCamerasTakeDifferentlyIsRefused) {
    const SyntheticRig rig(svtest::RigShortCar());
    ASSERT_TRUE(rig.markerFindable(SV_ENUM_CAMERA_LEFT, 0));  // camera 0 sees its side's three markers
    for (int quality : {75, 92}) {
        const cv::Mat copy = svtest::RigImageSavedAgain(rig.image(SV_ENUM_CAMERA_LEFT), quality);
        CameraImageMap images = rig.imageMap();
        images[SV_ENUM_CAMERA_EXTEND1] = svtest::RigImageRecord(copy);
        const std::string what = "camera 0's capture as JPEG " + std::to_string(quality) + " for camera 4";
        auto run = [&](auto calibrator, const std::string& why) {
            LogCapture log;
            testing::internal::CaptureStdout();
            const s32 code = calibrator->CalibrateFromImages(&images, 0, 0);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(code, CALI_ERR_SRCIMAGE_ERR_E) << what;
            EXPECT_EQ(log.StartingWith(SameImageLine(0, 4, why)).size(), 1u) << what;
            EXPECT_FALSE(calibrator->g_mCaliObjectPtr) << what;
        };
        run(MakeCalibrator<SV_Calibrator>(), "the markers either of them took read alike at the same corners in both images");
        run(MakeCalibrator<SV_CalibratorFourChn>(), "");
    }
}

// After the refusal the operator may start the recalibration (refused as well: moving corners
// does not give a camera its own image), then chooses the right file: that start calibrates.
TEST_F(SameImageRun, TheRightImageCalibratesAgain) {
    // The calibrator's standard output (detection counts, the core's lines) stays out of the
    // test's, which carries the failures.
    auto quiet = [](const std::function<s32()>& call) {
        testing::internal::CaptureStdout();
        const s32 code = call();
        testing::internal::GetCapturedStdout();
        return code;
    };
    CameraFileMap files = RigFiles();
    files[SV_ENUM_CAMERA_BACK] = files[SV_ENUM_CAMERA_EXTEND2];
    const s32 version = 3;
    EXPECT_EQ(quiet([&] { return SV_CalibrateStart(&files, &version, 0, 0); }), CALI_ERR_SRCIMAGE_ERR_E);
    {
        LogCapture log;
        EXPECT_EQ(quiet([] { return SV_CalibrateReCalibrate(0, 0); }), CALI_ERR_SRCIMAGE_ERR_E);
        EXPECT_EQ(log.StartingWith(SameImageLine(3, 5, "the same pixels")).size(), 1u);
    }
    ASSERT_NE(g_pstCalibrator, nullptr);
    EXPECT_FALSE(g_pstCalibrator->g_mCaliObjectPtr);

    files[SV_ENUM_CAMERA_BACK] = RigFile(SV_ENUM_CAMERA_BACK);
    EXPECT_EQ(quiet([&] { return SV_CalibrateStart(&files, &version, 0, 0); }), 0);
    ASSERT_NE(g_pstCalibrator, nullptr);
    EXPECT_TRUE(g_pstCalibrator->g_mCaliObjectPtr);
    SV_CALI_IMAGE_S view{};
    SV_RECT_S rect{};
    EXPECT_EQ(SV_CalibrateGetResultView(&view, &rect), 0);
}

}  // namespace
