// The flat calibrator functions: the life of the one global calibrator, the camera set
// chosen from the files that load, and the refusals of every function.
#include "svcalibrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "log_capture.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Small JPEG files of one grey level per camera in a folder of their own. The images hold no
// markers, so a calibration from them stops at the marker check.
class FlatFunctions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(g_pstCalibrator, nullptr) << "a test left a calibrator behind"; }
    void TearDown() override { SV_CalibrateDeinit(); }

    // Writes the image of camera cam (grey level base + 10 * cam) and returns its path.
    std::string writeImage(s32 cam, s32 base = 40) {
        const std::string path = (m_dir / ("rig" + std::to_string(base) + svtest::RigImageSuffix(cam))).string();
        const cv::Mat image(48, 64, CV_8UC3, cv::Scalar::all(base + 10 * cam));
        EXPECT_TRUE(cv::imwrite(path, image));
        return path;
    }

    CameraFileMap files(const std::vector<s32>& cams, s32 base = 40) {
        CameraFileMap map;
        for (s32 cam : cams) map[cam] = writeImage(cam, base);
        return map;
    }

    s32 start(const CameraFileMap& map) {
        const s32 version = 3;
        return SV_CalibrateStart(&map, &version, 0, 0);
    }

    svtest::TempDir m_tmp{"flat_functions"};
    const fs::path& m_dir = m_tmp.path();
};

// Every function that needs the calibrator, called with valid arguments.
std::vector<std::pair<const char*, std::function<s32()>>> CallsWithValidArguments() {
    static const s32 cam = 0;
    static const s32 index = 0;
    static const f64 point[2] = {10.0, 10.0};
    static const s32 pixel[2] = {30, 30};
    static const f64 zero = 0.0;
    static const s32 none = 0;
    static const s32 shift[2] = {1, 0};
    static const std::string path = "flat_functions_never_written.xml";
    static const std::string folder;
    static SV_CALI_IMAGE_S image;
    static SV_RECT_S rect;
    static s32 size[2];
    static std::vector<SV_CAMERA_PARAM_S> params;
    return {
        {"ReCalibrate", [] { return SV_CalibrateReCalibrate(0, 0); }},
        {"GetResultView", [] { return SV_CalibrateGetResultView(&image, &rect); }},
        {"GetCameraImage", [] { return SV_CalibrateGetCameraImage(&cam, &image); }},
        {"SetTagPoint", [] { return SV_CalibrateSetTagPoint(&cam, &index, point, &image); }},
        {"GetMagnifier", [] { return SV_CalibrateGetMagnifier(&cam, pixel, &image); }},
        {"AdjustInner", [] { return SV_CalibrateAdjustInner(&cam, &zero, &zero, &zero, &image); }},
        {"SetVehicleOffset", [] { return SV_CalibrateSetVehicleOffset(&none, &none, shift); }},
        {"RotateVehicle", [] { return SV_CalibrateRotateVehicle(0.01f); }},
        {"SaveResult", [] { return SV_CalibrateSaveResult(&path, &folder); }},
        {"GetSourceImage", [] { return SV_CalibrateGetSourceImage(&cam, &image); }},
        {"GetImageSize", [] { return SV_CalibrateGetImageSize(&cam, size); }},
        {"GetCameraParams", [] { return SV_CalibrateGetCameraParams(&params); }},
    };
}

}  // namespace

// One camera of the rig replaced by an image the marker detector cannot take (too small: it
// crashed libapriltag below 3 rows) or the engine does not take (larger than SV_MAX_IMAGE_SIDE
// on a side), as a file through SV_CalibrateStart or as a record through SV_CalibrateInit,
// beside the five good images. A small image is a camera whose markers are not found: its
// corners stay -1 while the other cameras' are found, the run ends with the lost-marker code
// and its views still work. A large one is refused with an error line naming its size and
// the run ends with the source-image code: a refused file leaves five cameras, a refused record
// fails the image check.
TEST_F(FlatFunctions, ImagesTooSmallForTheDetectorOrTooLargeForTheEngine) {
    const svtest::SyntheticRig rig;
    ASSERT_EQ(rig.writeImages(m_dir.string(), "rig", 95), 0);
    CameraFileMap rigFiles;
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        rigFiles[cam] = (m_dir / (std::string("rig") + svtest::RigImageSuffix(cam))).string();
    }

    enum Source { kFile, kPngHeaderOnly, kRecord };
    struct Case {
        Source source;
        s32 camera, width, height;
        s32 result;
    };
    const s32 kMax = SV_MAX_IMAGE_SIDE;
    const Case cases[] = {
        {kFile, 2, 1, 1, CALI_ERR_TAGPOINT_LOST_E},
        {kFile, 0, 2, 2, CALI_ERR_TAGPOINT_LOST_E},
        {kFile, 5, 100, 2, CALI_ERR_TAGPOINT_LOST_E},
        {kFile, 3, 1, 500, CALI_ERR_TAGPOINT_LOST_E},
        {kFile, 1, 4000, 1, CALI_ERR_TAGPOINT_LOST_E},
        {kRecord, 4, 1, 1, CALI_ERR_TAGPOINT_LOST_E},
        {kRecord, 2, 2, 100, CALI_ERR_TAGPOINT_LOST_E},
        {kRecord, 0, 500, 1, CALI_ERR_TAGPOINT_LOST_E},
        {kRecord, 3, 4000, 1, CALI_ERR_TAGPOINT_LOST_E},
        {kFile, 2, kMax + 1, 8, CALI_ERR_SRCIMAGE_ERR_E},
        {kPngHeaderOnly, 2, 16000, 16000, CALI_ERR_SRCIMAGE_ERR_E},
        {kPngHeaderOnly, 0, 16000, 16000, CALI_ERR_SRCIMAGE_ERR_E},
        {kRecord, 5, 8, kMax + 1, CALI_ERR_SRCIMAGE_ERR_E},
        {kRecord, 1, 16000, 16000, CALI_ERR_SRCIMAGE_ERR_E},  // 16 bytes behind it: never read
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " as camera " +
                                 std::to_string(c.camera) + (c.source == kRecord ? " record" : " file");
        const std::string path = (m_dir / ("case" + std::to_string(n++) + ".png")).string();
        std::vector<u8> pixels;
        svtest::LogCapture log;
        s32 result = 0;
        if (c.source == kRecord) {
            CameraImageMap images = rig.imageMap();
            const std::size_t bytes = std::size_t(c.width) * c.height * 3;
            pixels.assign(bytes > (std::size_t(1) << 28) ? 16 : bytes, 90);
            images[c.camera] = {pixels.data(), 0, 3, c.width, c.height, {0, 0, 0, 0}};
            const s32 method = 3, version = 3;
            svtest::StdoutOf([&] { result = SV_CalibrateInit(&images, &method, &version, 0, 0); });
        } else {
            if (c.source == kPngHeaderOnly) {
                // Signature and IHDR (8-bit RGB), no pixel data: the file declares its size only.
                const char ihdr[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x3e\x80\0\0\x3e\x80\x08\x02\0\0\0";
                svtest::WriteText(path, std::string(ihdr, sizeof(ihdr) - 1));
            } else {
                ASSERT_TRUE(cv::imwrite(path, cv::Mat(c.height, c.width, CV_8UC3, cv::Scalar::all(90))));
            }
            CameraFileMap files = rigFiles;
            files[c.camera] = path;
            const s32 version = 3;
            svtest::StdoutOf([&] { result = SV_CalibrateStart(&files, &version, 0, 0); });
        }
        EXPECT_EQ(result, c.result) << what;
        ASSERT_NE(g_pstCalibrator, nullptr) << what;
        const SV_Calibrator& calibrator = *g_pstCalibrator;

        if (c.result == CALI_ERR_TAGPOINT_LOST_E) {
            ASSERT_EQ(calibrator.tagPointMap.size(), 6u) << what;
            for (const auto& entry : calibrator.tagPointMap) {
                const bool bLost = std::all_of(entry.second.begin(), entry.second.end(), [](f64 v) { return v == -1.0; });
                const bool bFound = std::none_of(entry.second.begin(), entry.second.end(), [](f64 v) { return v == -1.0; });
                EXPECT_TRUE(entry.first == c.camera ? bLost : bFound) << what << ": camera " << entry.first;
            }
            SV_CALI_IMAGE_S view = {};
            EXPECT_EQ(SV_CalibrateGetCameraImage(&c.camera, &view), 0) << what;
            EXPECT_EQ(view.s32Width, c.width) << what;
            EXPECT_EQ(view.s32Height, c.height) << what;
            continue;
        }
        EXPECT_EQ(calibrator.srcMat.count(c.camera), 0u) << what;
        const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
        const std::string line = c.source == kRecord
                                     ? "image of camera " + std::to_string(c.camera) + " is " + size +
                                           " pixels, more than 8192 on a side"
                                     : "SV_LoadImageFile: " + path + ": " + size + " pixels, more than 8192 on a side";
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, line)) << what << "\n" << log.Dump(google::GLOG_ERROR);
    }
}

TEST_F(FlatFunctions, WithoutACalibratorEveryFunctionFailsAndTouchesNothing) {
    SV_CalibrateDeinit();  // nothing to destroy: no effect
    for (const auto& call : CallsWithValidArguments()) {
        EXPECT_EQ(call.second(), -1) << call.first;
    }
    EXPECT_EQ(g_pstCalibrator, nullptr);
    EXPECT_FALSE(fs::exists("flat_functions_never_written.xml"));
}

TEST_F(FlatFunctions, StartLoadsTheFilesAndKeepsTheCalibratorOfAFailedRun) {
    const CameraFileMap map = files({0, 1, 2, 3, 4, 5});
    // No markers in the images: the run stops with a lost corner, the calibrator stays.
    EXPECT_EQ(start(map), CALI_ERR_TAGPOINT_LOST_E);
    ASSERT_NE(g_pstCalibrator, nullptr);
    EXPECT_EQ(g_pstCalibrator->calimethod, 3);
    EXPECT_EQ(g_pstCalibrator->s32CaliVersion, 3);
    EXPECT_EQ(g_pstCalibrator->srcMat.size(), 6u);
    EXPECT_EQ(g_pstCalibrator->g_mCaliObjectPtr, nullptr);

    // The camera views of the failed run remain: corners drawn at (30, 30), the image itself.
    const s32 cam = 2;
    SV_CALI_IMAGE_S image = {};
    EXPECT_EQ(SV_CalibrateGetCameraImage(&cam, &image), 0);
    EXPECT_EQ(image.s32Width, 64);
    EXPECT_EQ(SV_CalibrateGetSourceImage(&cam, &image), 0);
    EXPECT_NEAR(image.pu8Data[0], 60, 3);  // grey 40 + 10 * 2, through JPEG
    s32 size[2] = {0, 0};
    EXPECT_EQ(SV_CalibrateGetImageSize(&cam, size), 0);
    EXPECT_EQ(size[0], 64);
    EXPECT_EQ(size[1], 48);
    const s32 notLoaded = 6;
    EXPECT_EQ(SV_CalibrateGetImageSize(&notLoaded, size), -1);

    // What needs a calibration core fails without one.
    SV_RECT_S rect;
    EXPECT_EQ(SV_CalibrateGetResultView(&image, &rect), -1);
    const std::string param = (m_dir / "caliresult.xml").string();
    const std::string folder = m_dir.string();
    EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1);
    EXPECT_FALSE(fs::exists(param));
    EXPECT_FALSE(fs::exists(m_dir / "_l.jpg"));
    // The corners are still lost: a recalibration stops at them.
    EXPECT_EQ(SV_CalibrateReCalibrate(0, 0), CALI_ERR_TAGPOINT_LOST_E);
}

TEST_F(FlatFunctions, CameraSetIsChosenFromTheFilesThatLoad) {
    struct Case {
        std::vector<s32> cams;
        s32 calimethod;
        s32 result;  // no markers: -4 once the required cameras are there, else -5
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5}, 3, -4}, {{0, 1, 3}, 2, -4},      {{0, 1, 2}, 1, -4},
        {{0, 2, 3}, 0, -5},          {{0, 1, 2, 3, 4}, 0, -4}, {{0, 1, 2, 3}, 0, -4},
        {{2, 3, 4}, 0, -5},
    };
    for (const Case& c : cases) {
        const CameraFileMap map = files(c.cams);
        EXPECT_EQ(start(map), c.result) << c.cams.size();
        ASSERT_NE(g_pstCalibrator, nullptr);
        EXPECT_EQ(g_pstCalibrator->calimethod, c.calimethod) << c.cams.size();
    }
}

TEST_F(FlatFunctions, UnreadableFilesAreDroppedSilently) {
    CameraFileMap map = files({0, 1, 2, 3, 4, 5});
    const std::string garbage = (m_dir / "broken_b.jpg").string();
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "\xff\xd8\xff\xe0 not a picture";
    }
    map[3] = garbage;
    // Five images: calimethod 0, which needs cameras 0 and 1; the run then stops at the
    // missing markers.
    EXPECT_EQ(start(map), CALI_ERR_TAGPOINT_LOST_E);
    ASSERT_NE(g_pstCalibrator, nullptr);
    EXPECT_EQ(g_pstCalibrator->calimethod, 0);
    EXPECT_EQ(g_pstCalibrator->srcMat.size(), 5u);
    EXPECT_EQ(g_pstCalibrator->srcMat.count(3), 0u);
    const s32 cam = 3;
    s32 size[2];
    EXPECT_EQ(SV_CalibrateGetImageSize(&cam, size), -1);

    // A missing camera 1 among what loads: -5 before any detection.
    map[1] = (m_dir / "does_not_exist_r.jpg").string();
    EXPECT_EQ(start(map), CALI_ERR_SRCIMAGE_ERR_E);
    EXPECT_TRUE(g_pstCalibrator->srcMat.empty());
}

TEST_F(FlatFunctions, AnEmptyMapCreatesNothingAndKeepsTheCurrentCalibrator) {
    const CameraFileMap empty;
    EXPECT_EQ(start(empty), -1);
    EXPECT_EQ(g_pstCalibrator, nullptr);

    start(files({0, 1, 2, 3, 4, 5}));
    SV_Calibrator* current = g_pstCalibrator;
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(start(empty), -1);
    EXPECT_EQ(g_pstCalibrator, current);
    EXPECT_EQ(current->srcMat.size(), 6u);
}

TEST_F(FlatFunctions, ASecondStartReplacesTheCalibratorAndDeinitEndsIt) {
    start(files({0, 1, 2, 3, 4, 5}, 40));
    SV_Calibrator* first = g_pstCalibrator;
    ASSERT_NE(first, nullptr);

    start(files({0, 1, 2, 3, 4, 5}, 140));
    ASSERT_NE(g_pstCalibrator, nullptr);
    EXPECT_NE(g_pstCalibrator, first);  // the first was destroyed after the second was made
    const s32 cam = 0;
    SV_CALI_IMAGE_S image = {};
    ASSERT_EQ(SV_CalibrateGetSourceImage(&cam, &image), 0);
    EXPECT_NEAR(image.pu8Data[0], 140, 3);  // the second start's pixels

    SV_CalibrateDeinit();
    EXPECT_EQ(g_pstCalibrator, nullptr);
    for (const auto& call : CallsWithValidArguments()) EXPECT_EQ(call.second(), -1) << call.first;
    SV_CalibrateDeinit();
    EXPECT_EQ(g_pstCalibrator, nullptr);
}

TEST_F(FlatFunctions, NullArgumentsAreRefused) {
    const s32 version = 3;
    const s32 calimethod = 3;
    const CameraFileMap map = files({0, 1});
    EXPECT_EQ(SV_CalibrateStart(nullptr, &version, 0, 0), -1);
    EXPECT_EQ(SV_CalibrateStart(&map, nullptr, 0, 0), -1);
    const CameraImageMap images;
    EXPECT_EQ(SV_CalibrateInit(nullptr, &calimethod, &version, 0, 0), -1);
    EXPECT_EQ(SV_CalibrateInit(&images, nullptr, &version, 0, 0), -1);
    EXPECT_EQ(SV_CalibrateInit(&images, &calimethod, nullptr, 0, 0), -1);
    EXPECT_EQ(g_pstCalibrator, nullptr);

    // A calibrator with the images of cameras 0 and 1 (calimethod 0 needs only those).
    start(map);
    ASSERT_NE(g_pstCalibrator, nullptr);
    const s32 cam = 0;
    const s32 index = 0;
    const f64 point[2] = {1.0, 1.0};
    const s32 pixel[2] = {30, 24};
    const f64 zero = 0.0;
    const s32 none = 0;
    const s32 shift[2] = {0, 0};
    const std::string path = (m_dir / "caliresult.xml").string();
    SV_CALI_IMAGE_S image = {};
    SV_RECT_S rect = {};
    s32 size[2];
    EXPECT_EQ(SV_CalibrateGetResultView(nullptr, &rect), -1);
    EXPECT_EQ(SV_CalibrateGetResultView(&image, nullptr), -1);
    EXPECT_EQ(SV_CalibrateGetCameraImage(nullptr, &image), -1);
    EXPECT_EQ(SV_CalibrateGetCameraImage(&cam, nullptr), -1);
    EXPECT_EQ(SV_CalibrateSetTagPoint(nullptr, &index, point, &image), -1);
    EXPECT_EQ(SV_CalibrateSetTagPoint(&cam, nullptr, point, &image), -1);
    EXPECT_EQ(SV_CalibrateSetTagPoint(&cam, &index, nullptr, &image), -1);
    EXPECT_EQ(SV_CalibrateSetTagPoint(&cam, &index, point, nullptr), -1);
    EXPECT_EQ(SV_CalibrateGetMagnifier(nullptr, pixel, &image), -1);
    EXPECT_EQ(SV_CalibrateGetMagnifier(&cam, nullptr, &image), -1);
    EXPECT_EQ(SV_CalibrateGetMagnifier(&cam, pixel, nullptr), -1);
    EXPECT_EQ(SV_CalibrateAdjustInner(nullptr, &zero, &zero, &zero, &image), -1);
    EXPECT_EQ(SV_CalibrateAdjustInner(&cam, nullptr, &zero, &zero, &image), -1);
    EXPECT_EQ(SV_CalibrateAdjustInner(&cam, &zero, nullptr, &zero, &image), -1);
    EXPECT_EQ(SV_CalibrateAdjustInner(&cam, &zero, &zero, nullptr, &image), -1);
    EXPECT_EQ(SV_CalibrateAdjustInner(&cam, &zero, &zero, &zero, nullptr), -1);
    EXPECT_EQ(SV_CalibrateSetVehicleOffset(nullptr, &none, shift), -1);
    EXPECT_EQ(SV_CalibrateSetVehicleOffset(&none, nullptr, shift), -1);
    EXPECT_EQ(SV_CalibrateSetVehicleOffset(&none, &none, nullptr), -1);
    EXPECT_EQ(SV_CalibrateSaveResult(nullptr, &path), -1);
    EXPECT_EQ(SV_CalibrateSaveResult(&path, nullptr), -1);
    EXPECT_EQ(SV_CalibrateGetSourceImage(nullptr, &image), -1);
    EXPECT_EQ(SV_CalibrateGetSourceImage(&cam, nullptr), -1);
    EXPECT_EQ(SV_CalibrateGetImageSize(nullptr, size), -1);
    EXPECT_EQ(SV_CalibrateGetImageSize(&cam, nullptr), -1);
    EXPECT_EQ(SV_CalibrateGetCameraParams(nullptr), -1);
    EXPECT_EQ(image.pu8Data, nullptr);
    EXPECT_TRUE(g_pstCalibrator->drawMat.empty());
    EXPECT_TRUE(g_pstCalibrator->magnifierMat.empty());

    // The same calls with every argument present do work.
    EXPECT_EQ(SV_CalibrateGetCameraImage(&cam, &image), 0);
    EXPECT_EQ(SV_CalibrateGetMagnifier(&cam, pixel, &image), 0);
    EXPECT_EQ(image.s32Width, 100);
}
