// Saving a calibration: the parameter file written over an existing one, the display
// distances, the camera images of the export folder, the failures that write nothing, and the
// folder's lock and leftovers.
#include "svmcalibratewithSixChnba.h"

#include <gtest/gtest.h>
#include <glog/logging.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "core_testutil.h"
#include "file_size_limit.h"
#include "kill_at_step.h"
#include "log_capture.h"
#include "special_files.h"
#include "svcalibrator.h"
#include "svfolderlock.h"
#include "svmcaliresult.h"
#include "svstagedfiles_internal.h"
#include "synthetic_rig.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using norvale::sv_avm::svmnewcalibrate::mCalibrate;
using coretest::SetExtents;
using svtest::ReadText;
using svtest::TempDir;

namespace {

constexpr f64 kPi = 3.14159265358979323846;

// A parameter file as a field tool leaves it: defaults with every value changed that a
// calibration does not set, and the calibrated values at something a save must replace.
void WriteFieldFile(const std::string& path, InnerSV_SvmParamClass& set) {
    set.InnerSV_InitDefault();
    for (s32 i = 0; i < 4; i++) {
        set.stOutTrigle[i] = {0.125f * (i + 1), 140 + i, 30 + i, i % 2};
        set.f32OverlayAngle[i] = 0.3f;
        set.s32DisplayDistence[i] = 111;
        set.stVirtualView[i] = {1.0f, 2.0f, 3.0f, 0.5f, 0.25f};
    }
    set.s32WheelBase = 512;
    set.s32RearWheelOffset = 128;
    set.s32BackwardRgnOffset = 77;
    set.InnerSV_SetVehicleSize(1, 2, 3, 4);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        set.stCameraParam[cam].f64K[0] = 300.0 + cam;
        set.stCameraParam[cam].f64K[2] = 900.0 + cam;
        set.stCameraParam[cam].f64Distortion[1] = 0.01 * cam;
        set.stCameraParam[cam].f64Translate[2] = -0.5 - 0.1 * cam;
        set.stCameraParam[cam].s32ImageSize[0] = 1280;
        set.stCameraParam[cam].s32ImageSize[1] = 720;
    }
    ASSERT_EQ(set.InnerSV_s32SaveToXml(path.c_str()), 0);
}

void ExpectSameRecord(const SV_CAMERA_PARAM_S& a, const SV_CAMERA_PARAM_S& b, s32 cam) {
    for (s32 i = 0; i < 9; i++) EXPECT_DOUBLE_EQ(a.f64K[i], b.f64K[i]) << cam << " K" << i;
    for (s32 i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(a.f64Distortion[i], b.f64Distortion[i]) << cam;
    for (s32 i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(a.f64Rotate[i], b.f64Rotate[i]) << cam << " r" << i;
        EXPECT_DOUBLE_EQ(a.f64Translate[i], b.f64Translate[i]) << cam << " t" << i;
    }
    EXPECT_EQ(a.s32ImageSize[0], b.s32ImageSize[0]) << cam;
    EXPECT_EQ(a.s32ImageSize[1], b.s32ImageSize[1]) << cam;
}

// A calibrator whose core holds an aligned calibration of the given cameras: each looks
// down from a point around the vehicle, with its own intrinsics.
class CalibratorSave : public ::testing::Test {
protected:
    void SetUp() override { makeCalibrator(3); }
    void TearDown() override { g_f64DistortCoef = 0.0; }

    void makeCalibrator(s32 version) {
        const s32 calimethod = 3;
        m_calibrator = std::make_unique<SV_Calibrator>(&calimethod, &version);
        m_calibrator->g_mCaliObjectPtr = coretest::EmptyCore();
        SetExtents(core(), 190.4, 499.6, 190.4, 499.6);
        poseCameras({0, 1, 2, 3});
        g_f64DistortCoef = -0.0125;
    }

    mCalibrate& core() { return *m_calibrator->g_mCaliObjectPtr; }


    void poseCameras(const std::vector<s32>& cams) {
        core().CameraExtrinsics.clear();
        core().intrinsicMap.clear();
        for (s32 cam : cams) {
            const f64 yaw = 0.3 * cam;
            SV_CAMERA_EXTRINSIC_S pose = {{kPi * std::cos(yaw) * 0.9, kPi * std::sin(yaw) * 0.2, 0.1},
                                          {10.0 * cam - 20.0, 35.0 - 7.0 * cam, 120.0 + cam}};
            core().CameraExtrinsics[cam] = pose;
            core().intrinsicMap[cam] = {470.0 + cam, 471.0 + cam, 950.0 + cam, 530.0 - cam, 1920, 1080};
        }
    }

    // The record the save must store for a posed camera.
    SV_CAMERA_PARAM_S expectedRecord(s32 cam) {
        const SV_CAMERA_EXTRINSIC_S pose = core().getVehiclePoses().at(cam);
        const SV_CAMERA_INTRINSIC_S intrinsic = core().intrinsicMap.at(cam);
        SV_CAMERA_PARAM_S record;
        InnerSV_BuildCameraParam(&pose, &intrinsic, &record);
        return record;
    }

    std::unique_ptr<SV_Calibrator> m_calibrator;
};

}  // namespace

TEST_F(CalibratorSave, OverAnExistingFileKeepsEveryValueTheCalibrationDoesNotSet) {
    TempDir dir("flat_save_existing");
    const std::string path = dir.File("caliresult.xml");
    InnerSV_SvmParamClass original;
    WriteFieldFile(path, original);

    svtest::LogCapture log;
    ASSERT_EQ(m_calibrator->SaveResult(&path), 0);
    EXPECT_EQ(log.Count(google::GLOG_ERROR, "InnerSV_SaveToNewVersionXml"), 10);

    InnerSV_SvmParamClass saved;
    const bool patterns = false;
    ASSERT_EQ(saved.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0);

    // Kept from the file: the OutTrigle entries, the backward trace, the unposed cameras.
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(saved.stOutTrigle[i].f32Py, original.stOutTrigle[i].f32Py) << i;
        EXPECT_EQ(saved.stOutTrigle[i].s32Lenth, original.stOutTrigle[i].s32Lenth) << i;
        EXPECT_EQ(saved.stOutTrigle[i].s32Width, original.stOutTrigle[i].s32Width) << i;
        EXPECT_EQ(saved.stOutTrigle[i].s32Visable, original.stOutTrigle[i].s32Visable) << i;
    }
    EXPECT_EQ(saved.s32WheelBase, 512);
    EXPECT_EQ(saved.s32RearWheelOffset, 128);
    ExpectSameRecord(saved.stCameraParam[4], original.stCameraParam[4], 4);
    ExpectSameRecord(saved.stCameraParam[5], original.stCameraParam[5], 5);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) EXPECT_EQ(saved.s32CaiMethod[cam], 2);

    // Set by the calibration.
    for (s32 cam = 0; cam < 4; cam++) ExpectSameRecord(saved.stCameraParam[cam], expectedRecord(cam), cam);
    EXPECT_DOUBLE_EQ(saved.stCameraParam[0].f64Distortion[0], -0.0125);
    EXPECT_EQ(saved.stCameraParam[2].s32ImageSize[0], 1920);
    EXPECT_EQ(saved.s32VehicleSize[0], 190);
    EXPECT_EQ(saved.s32VehicleSize[1], 500);
    EXPECT_EQ(saved.s32VehicleSizeT[0], 190);
    EXPECT_EQ(saved.s32VehicleSizeT[1], 500);
    const s32 distances[4] = {345, 345, 250, 250};
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(saved.f32OverlayAngle[i], 0.52f) << i;
        EXPECT_EQ(saved.s32DisplayDistence[i], distances[i]) << i;
    }
    EXPECT_EQ(saved.s32BackwardRgnOffset, 0);
    SV_VIRTUAL_VIEW_PARAMS_S views[4];
    SV_Display3D_GetDefaultVirtualViews(views);
    for (s32 i = 0; i < 4; i++) {
        EXPECT_EQ(saved.stVirtualView[i].f32PositionX, views[i].f32PositionX) << i;
        EXPECT_EQ(saved.stVirtualView[i].f32PositionY, views[i].f32PositionY) << i;
        EXPECT_EQ(saved.stVirtualView[i].f32PositionZ, views[i].f32PositionZ) << i;
        EXPECT_EQ(saved.stVirtualView[i].f32RotateAngleX, views[i].f32RotateAngleX) << i;
        EXPECT_EQ(saved.stVirtualView[i].f32RotateAngleY, views[i].f32RotateAngleY) << i;
    }
}

TEST_F(CalibratorSave, MissingOrUnreadableFileGivesWayToTheDefaults) {
    TempDir dir("flat_save_defaults");
    const std::string missing = dir.File("new.xml");
    const std::string broken = dir.File("broken.xml");
    {
        std::ofstream out(broken);
        out << "<?xml version=\"1.0\"?>\n<opencv_storage>\n<VehicleSize>";
    }
    // Cut short by a full disk right after the declaration's '=': the storage library once
    // read through a null pointer on it.
    const std::string cutShort = dir.File("cut.xml");
    {
        std::ofstream out(cutShort);
        out << "<?xml version=";
    }
    InnerSV_SvmParamClass defaults;
    defaults.InnerSV_InitDefault();
    for (const std::string& path : {missing, broken, cutShort}) {
        svtest::LogCapture log;
        ASSERT_EQ(m_calibrator->SaveResult(&path), 0) << path;
        EXPECT_EQ(log.Count(google::GLOG_ERROR, "InnerSV_SaveToNewVersionXml"), 11) << path;
        InnerSV_SvmParamClass saved;
        const bool patterns = false;
        ASSERT_EQ(saved.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0) << path;
        EXPECT_EQ(saved.s32WheelBase, defaults.s32WheelBase);
        EXPECT_EQ(saved.stOutTrigle[2].f32Py, defaults.stOutTrigle[2].f32Py);
        ExpectSameRecord(saved.stCameraParam[5], defaults.stCameraParam[5], 5);
        ExpectSameRecord(saved.stCameraParam[1], expectedRecord(1), 1);
        EXPECT_EQ(saved.s32DisplayDistence[0], 345);
    }
}

TEST_F(CalibratorSave, DisplayDistancesFollowTheVehicleAndTheFrontAndBackCameras) {
    struct Case {
        f64 extent[4];
        std::vector<s32> cams;
        s32 size[4];      // W, L, WT, LT
        s32 distance[4];  // left, right, front, back
    };
    const Case cases[] = {
        {{190.4, 499.6, 190.4, 499.6}, {0, 1, 2, 3, 4, 5}, {190, 500, 190, 500}, {345, 345, 250, 250}},
        // D capped at 400: trunc(|trunc(1700 * 0.88 - 300)| * 0.5) = 598.
        {{300, 900, 300, 900}, {0, 1, 2, 3, 4, 5}, {300, 900, 300, 900}, {598, 598, 400, 400}},
        // Without the back camera: (L + D) and no back distance; and the other way round.
        {{190.4, 499.6, 190.4, 499.6}, {0, 1, 2}, {190, 500, 190, 500}, {235, 235, 250, 0}},
        {{190.4, 499.6, 190.4, 499.6}, {0, 1, 3}, {190, 500, 190, 500}, {235, 235, 0, 250}},
        // Half up rounding of each extent; only the front part's W and L enter the distances.
        {{180.5, 600.49, 179.5, 599.5}, {0, 1, 2, 3}, {181, 600, 180, 600}, {437, 437, 300, 300}},
        // A wide vehicle: |792 - 1000| * 0.5.
        {{1000, 100, 1000, 100}, {0, 1, 2, 3}, {1000, 100, 1000, 100}, {104, 104, 400, 400}},
    };
    TempDir dir("flat_save_distances");
    s32 n = 0;
    for (const Case& c : cases) {
        SetExtents(core(), c.extent[0], c.extent[1], c.extent[2], c.extent[3]);
        poseCameras(c.cams);
        const std::string path = dir.File("case" + std::to_string(n++) + ".xml");
        ASSERT_EQ(m_calibrator->SaveResult(&path), 0);
        InnerSV_SvmParamClass saved;
        const bool patterns = false;
        ASSERT_EQ(saved.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0);
        EXPECT_EQ(saved.s32VehicleSize[0], c.size[0]) << n;
        EXPECT_EQ(saved.s32VehicleSize[1], c.size[1]) << n;
        EXPECT_EQ(saved.s32VehicleSizeT[0], c.size[2]) << n;
        EXPECT_EQ(saved.s32VehicleSizeT[1], c.size[3]) << n;
        for (s32 i = 0; i < 4; i++) EXPECT_EQ(saved.s32DisplayDistence[i], c.distance[i]) << n << " " << i;
    }
}

TEST_F(CalibratorSave, RefusedWithoutACoreOrForAnotherVersion) {
    TempDir dir("flat_save_refused");
    const std::string path = dir.File("caliresult.xml");
    InnerSV_SvmParamClass original;
    WriteFieldFile(path, original);
    const std::string before = ReadText(path);

    for (s32 version : {1, 2, 4, -1}) {
        makeCalibrator(version);
        EXPECT_EQ(m_calibrator->SaveResult(&path), -1) << version;
    }
    makeCalibrator(3);
    m_calibrator->g_mCaliObjectPtr.reset();
    EXPECT_EQ(m_calibrator->SaveResult(&path), -1);
    EXPECT_EQ(ReadText(path), before);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"caliresult.xml"});

    makeCalibrator(0);  // version 0 writes the current layout as 3 does
    EXPECT_EQ(m_calibrator->SaveResult(&path), 0);
    EXPECT_NE(ReadText(path), before);
}

TEST_F(CalibratorSave, AFailedWriteLeavesTheOldFileWhole) {
    TempDir dir("flat_save_failed");
    const std::string path = dir.File("caliresult.xml");
    InnerSV_SvmParamClass original;
    WriteFieldFile(path, original);
    const std::string before = ReadText(path);
    ASSERT_GT(before.size(), 2000u);

    // Files may grow to 1 kB only: the new document cannot be written completely. (A
    // permission-based failure would not hold for a test run as root.)
    const s32 ret = svtest::WithFileSizeLimit(1024, [&] { return m_calibrator->SaveResult(&path); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(ReadText(path), before);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"caliresult.xml"}) << "no temporary file left";
}

namespace {

// Six cameras of the export, each source image one pure colour (R, G, B as stored).
const cv::Vec3b kColours[SV_CAMERA_COUNT] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                             {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// The save through the flat function, on a calibrator installed as the global one.
class FlatSave : public CalibratorSave {
protected:
    void SetUp() override {
        CalibratorSave::SetUp();
        for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
            m_calibrator->srcMat[cam] = cv::Mat(48, 64, CV_8UC3, cv::Scalar(kColours[cam]));
        }
        ASSERT_EQ(g_pstCalibrator, nullptr);
        g_pstCalibrator = m_calibrator.release();
    }
    void TearDown() override {
        SV_CalibrateDeinit();
        CalibratorSave::TearDown();
    }
};

}  // namespace

TEST_F(FlatSave, WritesTheParameterFileAndEveryCameraImageInTrueColours) {
    TempDir dir("flat_save_images");
    const std::string param = dir.File("caliresult20240102030405.xml");
    const std::string folder = dir.path();
    ASSERT_EQ(SV_CalibrateSaveResult(&param, &folder), 0);
    std::set<std::string> expected = {"caliresult20240102030405.xml"};
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) expected.insert(svtest::RigImageSuffix(cam));
    EXPECT_EQ(dir.Entries(), expected);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        const std::string name = svtest::RigImageSuffix(cam);
        const cv::Mat bgr = cv::imread(dir.File(name), cv::IMREAD_COLOR);
        ASSERT_FALSE(bgr.empty()) << name;
        EXPECT_EQ(bgr.size(), cv::Size(64, 48));
        const cv::Vec3b px = bgr.at<cv::Vec3b>(24, 32);  // B, G, R
        for (s32 c = 0; c < 3; c++) EXPECT_NEAR(px[2 - c], kColours[cam][c], 6) << name << c;
    }
}

TEST_F(FlatSave, OnlyTheParameterFileWithoutAFolderAndNothingWhenItFails) {
    TempDir dir("flat_save_nofolder");
    const std::string param = dir.File("caliresult.xml");
    const std::string none;
    EXPECT_EQ(SV_CalibrateSaveResult(&param, &none), 0);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"caliresult.xml"});

    // A parameter file in a folder that does not exist: -1, and no image anywhere.
    TempDir images("flat_save_noimages");
    const std::string lost = dir.File("missing/caliresult.xml");
    const std::string folder = images.path();
    EXPECT_EQ(SV_CalibrateSaveResult(&lost, &folder), -1);
    EXPECT_TRUE(images.Entries().empty());
    EXPECT_FALSE(fs::exists(dir.File("missing")));
}

namespace {

// An earlier export in the folder: its parameter file and one file per camera image, each
// with bytes of its own, so that any change to one of them shows.
void WriteOldExport(const TempDir& dir, const std::string& param) {
    InnerSV_SvmParamClass original;
    WriteFieldFile(param, original);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        const std::string name = svtest::RigImageSuffix(cam);
        svtest::WriteText(dir.File(name), "old image " + name);
    }
}

// Every entry of the folder with its size and a hash of its bytes (a folder inside reads as
// the names it holds, a link as its target, anything else but a regular file as its kind).
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
    std::map<std::string, std::string> entries;
    for (const std::string& name : dir.Entries()) {
        const fs::file_status status = fs::symlink_status(dir.File(name));
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(dir.File(name)).string();
        } else if (!fs::is_directory(status) && !fs::is_regular_file(status)) {
            entries[name] = "kind " + std::to_string(static_cast<int>(status.type()));
        } else if (fs::is_directory(status)) {
            std::string inside = "folder:";
            for (const auto& entry : fs::directory_iterator(dir.File(name))) {
                inside += " " + entry.path().filename().string();
            }
            entries[name] = inside;
        } else {
            const std::string bytes = ReadText(dir.File(name));
            entries[name] = std::to_string(bytes.size()) + " bytes, hash " +
                            std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return entries;
}

}  // namespace

// A refused export leaves the parameter file and every camera image as they were: nothing is
// replaced before every file is complete. Each row makes one file impossible to write.
TEST_F(FlatSave, AFailedExportLeavesTheOldFilesAsTheyWere) {
    struct Row {
        const char* name;
        std::function<void(const TempDir& dir, std::string* folder)> prepare;
        rlim_t fileSizeLimit;  // 0: none
    };
    const Row rows[] = {
        {"image folder missing",
         [](const TempDir& dir, std::string* folder) { *folder = dir.File("notthere"); }, 0},
        {"a camera's file is a folder",
         [](const TempDir& dir, std::string*) {
             fs::remove(dir.File("_b.jpg"));
             fs::create_directory(dir.File("_b.jpg"));
         },
         0},
        // OpenCV's colour conversion throws on two channels; the flat function turns it into -1.
        {"an image that cannot be converted",
         [](const TempDir&, std::string*) {
             g_pstCalibrator->srcMat[1] = cv::Mat(48, 64, CV_8UC2, cv::Scalar::all(9));
         },
         0},
        // The front image is noise (a JPEG of some 360 kB); the parameter file (about 8 kB)
        // and the plain images (under 1 kB) fit into the limit, the front image does not.
        {"the disk fills at the front image",
         [](const TempDir&, std::string*) {
             cv::Mat noise(480, 640, CV_8UC3);
             cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
             g_pstCalibrator->srcMat[2] = noise;
         },
         64 * 1024},
    };
    for (const Row& row : rows) {
        TempDir dir("flat_save_refused_export");
        const std::string param = dir.File("caliresult.xml");
        std::string folder = dir.path();
        WriteOldExport(dir, param);
        row.prepare(dir, &folder);
        const std::map<std::string, std::string> before = Snapshot(dir);
        const auto save = [&] { return SV_CalibrateSaveResult(&param, &folder); };
        const s32 ret = row.fileSizeLimit ? svtest::WithFileSizeLimit(row.fileSizeLimit, save) : save();
        EXPECT_EQ(ret, -1) << row.name;
        EXPECT_EQ(Snapshot(dir), before) << row.name << ": every file as it was, no file added";
        // The same export with the cause gone succeeds.
        g_pstCalibrator->srcMat[1] = cv::Mat(48, 64, CV_8UC3, cv::Scalar(kColours[1]));
        g_pstCalibrator->srcMat[2] = cv::Mat(48, 64, CV_8UC3, cv::Scalar(kColours[2]));
    }
}

// Corrections the calibrator accepts may leave values the parameter file cannot hold; the
// export is then refused with -1, an ERROR line names the first such value, and nothing in
// the folder changes. The intrinsics rows set the core's values by hand, as a recalibration
// hands them on: a focal length after ten thousand +1 nudges (2 / pi each), the principal
// point of a 3840 x 2160 camera. The shift rows go through the flat function.
TEST_F(FlatSave, AnExportItsReaderWouldRefuseIsRefused) {
    struct Row {
        const char* name;
        std::function<void(mCalibrate& core)> correct;
        std::string named;  // the value as the ERROR line names it, with its range
    };
    const auto shift = [](mCalibrate& core, s32 times, s32 x, s32 y) {
        // The scales a composition of this vehicle leaves (world units per bird's-eye pixel).
        core.f32WorldPerPixX = 0.55f;
        core.f32WorldPerPixY = 0.55f;
        const s32 none = 0;
        const s32 step[2] = {x, y};
        for (s32 i = 0; i < times; i++) ASSERT_EQ(SV_CalibrateSetVehicleOffset(&none, &none, step), 0);
    };
    const Row rows[] = {
        {"ten thousand focal nudges",
         [](mCalibrate& core) {
             core.intrinsicMap[2].f64Fx = core.intrinsicMap[2].f64Fy = 472.0 + 10000 * 2.0 / kPi;
         },
         "CameraParam2/K[0] = 6838.19772368 is outside the accepted range [0, 1280)"},
        {"a 3840 x 2160 camera",
         [](mCalibrate& core) { core.intrinsicMap[0] = {1100.0, 1100.0, 1957.25, 1080.5, 3840, 2160}; },
         "CameraParam0/K[2] = 1957.25 is outside the accepted range [0, 1280)"},
        {"a shift of INT_MAX pixels", [&](mCalibrate& core) { shift(core, 1, INT_MAX, 0); },
         "CameraParam0/Translate["},
        {"a hundred shifts of 1000 pixels", [&](mCalibrate& core) { shift(core, 100, 0, 1000); },
         "CameraParam0/Translate["},
    };
    for (const Row& row : rows) {
        TempDir dir("flat_save_unreadable");
        const std::string param = dir.File("caliresult.xml");
        const std::string folder = dir.path();
        WriteOldExport(dir, param);
        const std::map<std::string, std::string> before = Snapshot(dir);
        makeCalibrator(3);
        SV_CalibrateDeinit();
        for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
            m_calibrator->srcMat[cam] = cv::Mat(48, 64, CV_8UC3, cv::Scalar(kColours[cam]));
        }
        g_pstCalibrator = m_calibrator.release();
        row.correct(*g_pstCalibrator->g_mCaliObjectPtr);

        svtest::LogCapture log;
        EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1) << row.name;
        EXPECT_EQ(Snapshot(dir), before) << row.name;
        const std::vector<std::string> lines = log.StartingWith("InnerSV_s32SaveToXml: ");
        ASSERT_EQ(lines.size(), 1u) << row.name << "\n" << log.Dump(google::GLOG_ERROR);
        EXPECT_EQ(lines[0].rfind("InnerSV_s32SaveToXml: " + row.named, 0), 0u) << lines[0];
        const std::string tail = "; " + param + " not written";
        EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), tail.size())), tail);
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, lines[0]));
    }
}

// A parameter path that gives no regular file is refused (-1, an ERROR line that says so)
// without waiting on it and without replacing it: the read of the old file refuses it
// unread, and so does the stage.
TEST_F(FlatSave, AParameterPathThatIsNoRegularFileIsRefusedUnread) {
    for (const svtest::SpecialFile& special : svtest::SpecialFiles()) {
        TempDir dir("flat_save_special");
        const std::string param = dir.File("caliresult.xml");
        const std::string folder = dir.path();
        ASSERT_TRUE(special.make(param)) << special.kind;
        const std::map<std::string, std::string> before = Snapshot(dir);
        svtest::LogCapture log;
        svtest::FifoWatchdog watchdog(param);
        EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1) << special.kind;
        EXPECT_FALSE(watchdog.Fired()) << special.kind << ": the save waited for a writer";
        EXPECT_EQ(Snapshot(dir), before) << special.kind;
        const std::vector<std::string> lines = log.StartingWith("SV_CalibrateSaveResult: ");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.size() > 20 && line.compare(line.size() - 20, 20, ": not a regular file") == 0;
        })) << special.kind << "\n" << log.Dump(google::GLOG_ERROR);
    }
}

// A parameter path that is one of the camera images, however spelt, is refused: two staged
// files with one target replace nothing. Each row names the front image (or another one) as
// the parameter file in its own way.
TEST_F(FlatSave, AParameterPathThatIsACameraImageIsRefusedHoweverSpelt) {
    struct Row {
        const char* name;
        bool oldExport;  // the folder holds an earlier export (else it is empty)
        std::function<std::string(const TempDir& dir)> param;
    };
    const Row rows[] = {
        {"the image's own path", true, [](const TempDir& d) { return d.File("_l.jpg"); }},
        {"the image's path in a new folder", false, [](const TempDir& d) { return d.File("_r.jpg"); }},
        {"with ./", true, [](const TempDir& d) { return d.path().string() + "/./_f.jpg"; }},
        {"with //", false, [](const TempDir& d) { return d.path().string() + "//_b.jpg"; }},
        {"with ..", true,
         [](const TempDir& d) {
             fs::create_directory(d.File("sub"));
             return d.path().string() + "/sub/../_l2.jpg";
         }},
        {"through a linked folder", false,
         [](const TempDir& d) {
             fs::create_directory_symlink(d.path(), d.File("linked"));
             return d.File("linked/_r2.jpg");
         }},
        {"a link to the image", true,
         [](const TempDir& d) {
             fs::create_symlink("_f.jpg", d.File("cal.xml"));
             return d.File("cal.xml");
         }},
        {"a link to the image in a new folder", false,
         [](const TempDir& d) {
             fs::create_symlink("_f.jpg", d.File("cal.xml"));
             return d.File("cal.xml");
         }},
        {"a hard link of the image", true,
         [](const TempDir& d) {
             fs::create_hard_link(d.File("_b.jpg"), d.File("cal.xml"));
             return d.File("cal.xml");
         }},
    };
    for (const Row& row : rows) {
        TempDir dir("flat_save_collision");
        const std::string folder = dir.path();
        if (row.oldExport) WriteOldExport(dir, dir.File("caliresult.xml"));
        const std::string param = row.param(dir);
        const std::map<std::string, std::string> before = Snapshot(dir);
        svtest::LogCapture log;
        EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1) << row.name;
        EXPECT_EQ(Snapshot(dir), before) << row.name << ": every file as it was, no file added";
        const std::vector<std::string> lines = log.StartingWith("SV_CalibrateSaveResult: ");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(": the same file as ") != std::string::npos;
        })) << row.name << "\n" << log.Dump(google::GLOG_ERROR);
    }
}

// Any name the system takes exports: the temporary file of a 254- or 255-byte name (the most
// the file system takes) gets a shortened name, cut between characters.
TEST_F(FlatSave, ParameterFilesWithTheLongestNamesExport) {
    std::string accented;  // 125 two-byte characters and ".xml": 254 bytes
    for (int i = 0; i < 125; i++) accented += "\xC3\xA9";
    const struct {
        std::string name;
        std::string leftover;  // a temporary file a killed save of it leaves
    } rows[] = {
        {std::string(250, 'c') + ".xml", "." + std::string(247, 'c') + ".k1ll3d"},
        {std::string(251, 'c') + ".xml", "." + std::string(247, 'c') + ".k1ll3d"},
        // Cut between characters: 246 bytes of the name.
        {accented + ".xml", "." + accented.substr(0, 246) + ".k1ll3d"},
    };
    for (const auto& row : rows) {
        const std::string& name = row.name;
        TempDir dir("flat_save_long");
        const std::string param = dir.File(name);
        const std::string folder = dir.path();
        EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), 0) << name.size();
        std::set<std::string> expected = {name};
        for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) expected.insert(svtest::RigImageSuffix(cam));
        EXPECT_EQ(dir.Entries(), expected) << name.size();
        InnerSV_SvmParamClass saved;
        EXPECT_EQ(saved.InnerSV_s32ReadFromXml(param.c_str(), nullptr), 0) << name.size();
        // And again over the first: the leftovers of a long name are recognised too.
        svtest::WriteText(dir.File(row.leftover), "left by a killed save");
        EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), 0) << name.size();
        EXPECT_EQ(dir.Entries(), expected) << name.size();
    }
}

// A save killed between two renames leaves the files renamed before it new and the others
// old, each complete, with the temporary files of the others beside them; the next save to
// the same targets removes those, and only those: files of similar names that no save of
// these targets makes stay.
TEST_F(FlatSave, ASaveKilledBetweenRenamesLeavesTemporaryFilesThatTheNextSaveRemoves) {
    TempDir dir("flat_save_killed");
    const std::string param = dir.File("caliresult.xml");
    const std::string folder = dir.path();
    WriteOldExport(dir, param);
    const std::string oldParam = ReadText(param);
    ASSERT_TRUE(svtest::KilledAtStep("renamed", [&] { SV_CalibrateSaveResult(&param, &folder); }));

    EXPECT_NE(ReadText(param), oldParam) << "the parameter file is renamed first";
    std::set<std::string> expected = {"caliresult.xml"};
    int temporaries = 0;
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        const std::string name = svtest::RigImageSuffix(cam);
        expected.insert(name);
        EXPECT_EQ(ReadText(dir.File(name)), "old image " + name);
        for (const std::string& entry : dir.Entries()) {
            temporaries += entry.size() == name.size() + 8 && entry.rfind("." + name + ".", 0) == 0;
        }
    }
    EXPECT_EQ(temporaries, SV_CAMERA_COUNT) << "one staged file per image left";

    // Names like a temporary file's that no save of these targets makes, or that are no
    // regular file.
    const std::set<std::string> foreign = {".caliresult.xml.abc12", ".caliresult.xml.abc1234",
                                           "._l.jpg.ab-12c", ".other.xml.abc123", "_l.jpg.abc123",
                                           "._r.jpg.folder", "._f.jpg.linked"};
    for (const std::string& name : foreign) svtest::WriteText(dir.File(name), "not an export's");
    fs::remove(dir.File("._r.jpg.folder"));
    fs::create_directory(dir.File("._r.jpg.folder"));
    fs::remove(dir.File("._f.jpg.linked"));
    fs::create_symlink("_f.jpg", dir.File("._f.jpg.linked"));

    ASSERT_EQ(SV_CalibrateSaveResult(&param, &folder), 0);
    expected.insert(foreign.begin(), foreign.end());
    EXPECT_EQ(dir.Entries(), expected);
    for (s32 cam = 0; cam < SV_CAMERA_COUNT; cam++) {
        const std::string name = svtest::RigImageSuffix(cam);
        EXPECT_NE(ReadText(dir.File(name)), "old image " + name);
    }
}

// A save into a folder that another export holds locked waits for it: it goes ahead once the
// lock is released within the wait, and fails with an ERROR line, replacing nothing, when the
// wait runs out.
TEST_F(FlatSave, ASaveWaitsForAnotherExportsLockOnItsFolder) {
    TempDir dir("flat_save_locked");
    const std::string param = dir.File("caliresult.xml");
    const std::string folder = dir.path();
    WriteOldExport(dir, param);
    const std::map<std::string, std::string> before = Snapshot(dir);
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    g_s32ISV_FolderLockWaitMs = 300;
    {
        svtest::LogCapture log;
        EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), -1);
        EXPECT_EQ(Snapshot(dir), before);
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "ISV_FolderLock: " + folder +
                                                    ": another export has held it for more than 300 ms"))
            << log.Dump(google::GLOG_ERROR);
    }
    g_s32ISV_FolderLockWaitMs = SV_FOLDER_LOCK_WAIT_MS;
    std::thread releaser([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::flock(held, LOCK_UN);
    });
    EXPECT_EQ(SV_CalibrateSaveResult(&param, &folder), 0);
    releaser.join();
    ::close(held);
    EXPECT_NE(Snapshot(dir), before);
}
