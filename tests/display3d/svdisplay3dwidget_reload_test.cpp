// What the 3D view's reload reads: the parameter file of the last export through
// loadCalibrationParams, and the built-in defaults when that path gives no regular file (a
// FIFO, a folder, a socket, a device), refused unread, never waited on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "special_files.h"
#include "svdisplay3dwidget.h"
#include "svmparam.h"
#include "temp_dir.h"
#include "vehiclemodeldata.h"

// The widget's model source; no widget is made here.
int GetVehicleModelData(char**, int*) { return -1; }

namespace {

TEST(Display3DReload, APathThatIsNoRegularFileGivesTheDefaultsUnread) {
    InnerSV_SvmParamClass defaults;
    defaults.InnerSV_InitDefault();
    s32 defaultSize[2] = {0, 0};
    defaults.InnerSV_GetVehicleSize(defaultSize);
    svtest::TempDir dir("reload");
    for (const svtest::SpecialFile& special : svtest::SpecialFiles()) {
        const std::string at = dir.File(std::string("caliresult-") + special.kind + ".xml");
        ASSERT_TRUE(special.make(at)) << special.kind;
        svtest::LogCapture log;
        svtest::FifoWatchdog watchdog(at);
        s32 size[2] = {0, 0};
        std::vector<SV_CAMERA_PARAM_S> cameras;
        EXPECT_EQ(loadCalibrationParams(at.c_str(), size, &cameras), -1) << special.kind;
        EXPECT_FALSE(watchdog.Fired()) << special.kind << ": the reload waited for a writer";
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32ReadFromXml: " + at + ": not a regular file"))
            << special.kind << "\n" << log.Dump(google::GLOG_ERROR);
        ASSERT_EQ(cameras.size(), 4u);
        for (s32 cam = 0; cam < 4; cam++) {
            const SV_CAMERA_PARAM_S expected = defaults.InnerSV_GetCameraParam(cam);
            EXPECT_EQ(std::memcmp(&cameras[cam], &expected, sizeof(expected)), 0) << special.kind << cam;
        }
        EXPECT_EQ(size[0], defaultSize[0]);
        EXPECT_EQ(size[1], defaultSize[1]);
    }
}

}  // namespace
