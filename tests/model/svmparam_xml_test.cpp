// The parameter file: the written document's exact node order, the round trip, every reading
// rule and failure code, malformed documents, and the replace-only-when-complete save.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "svmparam.h"
#include "svmparam_storage.h"
#include "special_files.h"
#include "svmparam_testutil.h"

namespace {

using svtest::ElementPaths;
using svtest::MatrixElement;
using svtest::ReadText;
using svtest::RemoveElement;
using svtest::ReplaceElement;
using svtest::SetContent;
using svtest::WriteText;

// The element paths a default set writes, with the pattern maps of the given cameras.
std::vector<std::string> ExpectedPaths(int chessCam, int u8Cam) {
    // Paths follow the writer's order: both size pairs, then for each camera its parameter map
    // with five matrices, its CaiMethod node and, only for the named cameras, a pattern map right
    // after it. Passing -1 for either camera means no such map. Names must match the writer letter
    // for letter.
    std::vector<std::string> p = {"VehicleSize", "VehicleSizeT"};
    for (int cam = 0; cam < 6; ++cam) {
        const std::string c = "CameraParam" + std::to_string(cam);
        for (const char* leaf : {"", "/K", "/Distortion", "/Rotate", "/Translate", "/ImageSize"}) {
            p.push_back(c + leaf);
        }
        p.push_back("CaiMethod" + std::to_string(cam));
        if (cam == chessCam) {
            const std::string m = "ChessBordPatern" + std::to_string(cam);
            for (const char* leaf : {"", "/ChessBoardPosition", "/ChessBoardCenter",
                                     "/ChessBoardEdge", "/GridSize"}) {
                p.push_back(m + leaf);
            }
        }
        if (cam == u8Cam) {
            const std::string m = "U8PPatern" + std::to_string(cam);
            for (const char* leaf : {"", "/U8PatternSize", "/ImagePoints"}) p.push_back(m + leaf);
        }
    }
    // Overlay angle and display region nodes alternate index by index, and all eight come before
    // the four out-triangle maps.
    for (int i = 0; i < 4; ++i) {
        p.push_back("OverlayAngle" + std::to_string(i));
        p.push_back("DiplayRegion" + std::to_string(i));
    }
    for (int i = 0; i < 4; ++i) {
        const std::string t = "OutTrigle" + std::to_string(i);
        for (const char* leaf : {"", "/Lenth", "/Width", "/Py", "/Visable"}) p.push_back(t + leaf);
    }
    // BackwardTrace is a map with two children, while BackwardRgnOffset is a plain node that
    // follows it.
    for (const char* s : {"BackwardTrace", "BackwardTrace/WheelBase",
                          "BackwardTrace/RearWheelOffset", "BackwardRgnOffset"}) {
        p.push_back(s);
    }
    // Each view map nests a position map with three leaves and a rotate map with two, matching the
    // five floats of SV_VIRTUAL_VIEW_PARAMS_S.
    for (const char* view : {"LeftVirtualViewParams", "RightVirtualViewParams",
                             "FrontVirtualViewParams", "BackVirtualViewParams"}) {
        const std::string v = view;
        for (const char* leaf :
             {"", "/VirtualViewCameraPosition", "/VirtualViewCameraPosition/PositionX",
              "/VirtualViewCameraPosition/PositionY", "/VirtualViewCameraPosition/PositionZ",
              "/VirtualViewCameraRotateAngle", "/VirtualViewCameraRotateAngle/RotateAngleX",
              "/VirtualViewCameraRotateAngle/RotateAngleY"}) {
            p.push_back(v + leaf);
        }
    }
    return p;
}

// A set after InitDefault with every value made distinct, so that a swapped, dropped or
// truncated value shows.
void FillDistinct(InnerSV_SvmParamClass& set) {
    // Starting from InitDefault leaves the set initialised, with pattern kind 2 and no blocks on
    // every camera.
    set.InnerSV_InitDefault();
    for (int cam = 0; cam < 6; ++cam) {
        SV_CAMERA_PARAM_S& p = set.stCameraParam[cam];
        p.f64K[0] = 500.125 + cam;
        // Terms such as 1/(cam + 3) and sqrt(2) have no short decimal form, so text that drops
        // digits breaks the round trip. Every value still stays inside the reader's ranges. For
        // example, K[2] is at most 960 + 1/3, and rotation runs from -3.0 up to -3.0 + 17 ×
        // 0.1234567890123 ≈ -0.90.
        p.f64K[2] = 960.0 + 1.0 / (cam + 3);
        p.f64K[4] = 501.75 - cam;
        p.f64K[5] = 540.0 + std::sqrt(2.0) * cam;
        for (int i = 0; i < 4; ++i) p.f64Distortion[i] = 0.01 * (i + 1) - 0.003 * cam;
        for (int i = 0; i < 3; ++i) {
            p.f64Rotate[i] = -3.0 + 0.1234567890123 * (cam * 3 + i);
            p.f64Translate[i] = 0.987654321 * (i - 1) + 0.01 * cam;
        }
        p.s32ImageSize[0] = 1280 + cam;
        p.s32ImageSize[1] = 720 + cam;
    }
    for (int i = 0; i < 4; ++i) {
        set.f32OverlayAngle[i] = 0.7f + 0.0123f * i;
        set.s32DisplayDistence[i] = 300 + i;
        set.stOutTrigle[i] = {0.1f * (i + 1), 140 + i, 30 + i, i % 2};
        // Fields in order: PositionX, PositionY, PositionZ, RotateAngleX, RotateAngleY.
        set.stVirtualView[i] = {0.1f * i + 0.01f, -0.2f * i - 0.05f, -3.0f + i, -1.57f, -0.7f - 0.01f * i};
    }
    set.s32WheelBase = 301;
    set.s32RearWheelOffset = 151;
    set.s32BackwardRgnOffset = 7;
    set.s32VehicleSize[0] = 281;
    set.s32VehicleSize[1] = 661;
    set.s32VehicleSizeT[0] = 279;
    set.s32VehicleSizeT[1] = 199;
}

// Camera tables, triangles and views are compared byte by byte with memcmp, so even a last-bit
// change in a double or float fails. Pattern blocks are left to the callers to compare.
void ExpectSameValues(const InnerSV_SvmParamClass& a, const InnerSV_SvmParamClass& b) {
    for (int cam = 0; cam < 6; ++cam) {
        EXPECT_EQ(0, std::memcmp(&a.stCameraParam[cam], &b.stCameraParam[cam],
                                 sizeof(SV_CAMERA_PARAM_S)))
            << "camera " << cam;
        EXPECT_EQ(a.s32CaiMethod[cam], b.s32CaiMethod[cam]) << "camera " << cam;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.f32OverlayAngle[i], b.f32OverlayAngle[i]) << i;
        EXPECT_EQ(a.s32DisplayDistence[i], b.s32DisplayDistence[i]) << i;
        EXPECT_EQ(0, std::memcmp(&a.stOutTrigle[i], &b.stOutTrigle[i], sizeof(SV_OUT_TRIGLE_S))) << i;
        EXPECT_EQ(0, std::memcmp(&a.stVirtualView[i], &b.stVirtualView[i],
                                 sizeof(SV_VIRTUAL_VIEW_PARAMS_S)))
            << i;
    }
    EXPECT_EQ(a.s32WheelBase, b.s32WheelBase);
    EXPECT_EQ(a.s32RearWheelOffset, b.s32RearWheelOffset);
    EXPECT_EQ(a.s32BackwardRgnOffset, b.s32BackwardRgnOffset);
    EXPECT_EQ(a.s32VehicleSize[0], b.s32VehicleSize[0]);
    EXPECT_EQ(a.s32VehicleSize[1], b.s32VehicleSize[1]);
    EXPECT_EQ(a.s32VehicleSizeT[0], b.s32VehicleSizeT[0]);
    EXPECT_EQ(a.s32VehicleSizeT[1], b.s32VehicleSizeT[1]);
}

// A folder with the document of a default set; tests edit its text and read it back.
class SvmParamFile : public ::testing::Test {
protected:
    // The default document is produced by the save itself, so the tests edit the writer's own text
    // and layout.
    void SetUp() override {
        path = dir.File("caliresult.xml");
        InnerSV_SvmParamClass set;
        set.InnerSV_InitDefault();
        ASSERT_EQ(set.InnerSV_s32SaveToXml(path.c_str()), 0);
        defaultXml = ReadText(path);
    }

    // Writes xml to the file and reads it into fresh.
    s32 Read(const std::string& xml, bool patterns = false) {
        // Each call rewrites the same file and reads it into the same fresh set. A test that reads
        // several times therefore sees values kept from earlier reads wherever a later read stores
        // nothing.
        WriteText(path, xml);
        return fresh.InnerSV_s32ReadFromXml(path.c_str(), &patterns);
    }

    svtest::TempDir dir;
    std::string path;
    std::string defaultXml;
    InnerSV_SvmParamClass fresh;
};

// Beyond the path order, the text is checked for the writer's formatting. Matrix headers sit on
// their own lines indented by four spaces, and number lists follow a newline and two spaces.
TEST_F(SvmParamFile, WrittenDocumentHasEveryNodeInOrder) {
    EXPECT_EQ(ElementPaths(defaultXml), ExpectedPaths(-1, -1));
    EXPECT_NE(defaultXml.find("<opencv_storage>"), std::string::npos);
    EXPECT_NE(defaultXml.find("<K type_id=\"opencv-matrix\">\n    <rows>9</rows>\n    <cols>1</cols>\n    <dt>d</dt>"),
              std::string::npos);
    EXPECT_NE(defaultXml.find("<VehicleSize>\n  280 660</VehicleSize>"), std::string::npos);
    EXPECT_NE(defaultXml.find("<CaiMethod5>2</CaiMethod5>"), std::string::npos);
}

// Chessboard on camera 1 and U8 on camera 3. ImagePoints is written as 8 rows and 1 column of
// two-channel floats, so dt is "2f".
TEST_F(SvmParamFile, WrittenPatternMapsFollowTheirCameraAndUseTheirMatrixType) {
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    const s32 chessCam = 1, u8Cam = 3, kChess = 0, kU8 = 1;
    const SV_CALI_UCHESSBOARD_PATERN_S chess = {1, {2, 3}, {4, 5}, 6};
    SV_CALI_U8P_PATERN_S u8 = {};
    ASSERT_EQ(set.InnerSV_s32SetCaliPatern(&kChess, &chessCam, &chess), 0);
    ASSERT_EQ(set.InnerSV_s32SetCaliPatern(&kU8, &u8Cam, &u8), 0);
    ASSERT_EQ(set.InnerSV_s32SaveToXml(path.c_str()), 0);
    const std::string xml = ReadText(path);
    EXPECT_EQ(ElementPaths(xml), ExpectedPaths(chessCam, u8Cam));
    EXPECT_NE(xml.find("<rows>8</rows>\n    <cols>1</cols>\n    <dt>\"2f\"</dt>"), std::string::npos);
}

TEST_F(SvmParamFile, RoundTripReproducesEveryValue) {
    InnerSV_SvmParamClass written;
    FillDistinct(written);
    const s32 cams[2] = {0, 5};
    const s32 kinds[2] = {0, 1};
    SV_CALI_UCHESSBOARD_PATERN_S chess = {9, {-1, 2}, {300, 400}, 25};
    SV_CALI_U8P_PATERN_S u8 = {};
    u8.s32PatternSize = 17;
    for (int i = 0; i < 8; ++i) {
        u8.stf32ImagePoints[i][0] = 10.125f * i + 0.1f;
        u8.stf32ImagePoints[i][1] = -3.3f * i - 0.5f;
    }
    // Camera 5 is outside the pattern setter's range; its block is attached directly.
    ASSERT_EQ(written.InnerSV_s32SetCaliPatern(&kinds[0], &cams[0], &chess), 0);
    // The block is allocated with malloc and copied by hand, with its kind set to match, because
    // the setter would end the program for camera 5. The set then holds it like a block attached
    // by the setter.
    written.pstCaliPatern[5] = std::malloc(sizeof(u8));
    std::memcpy(written.pstCaliPatern[5], &u8, sizeof(u8));
    written.s32CaiMethod[5] = kinds[1];
    ASSERT_EQ(written.InnerSV_s32SaveToXml(path.c_str()), 0);
    // Both save and read leave their storage handle back at nullptr.
    EXPECT_EQ(written.pWriteFileStorage, nullptr);

    // With patterns true, the reader also takes the CaiMethod nodes and the pattern maps.
    const bool patterns = true;
    InnerSV_SvmParamClass read;
    ASSERT_EQ(read.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0);
    EXPECT_TRUE(read.bInitialized);
    EXPECT_EQ(read.pReadFileStorage, nullptr);
    ExpectSameValues(written, read);
    ASSERT_NE(read.pstCaliPatern[0], nullptr);
    ASSERT_NE(read.pstCaliPatern[5], nullptr);
    EXPECT_EQ(0, std::memcmp(read.pstCaliPatern[0], &chess, sizeof(chess)));
    EXPECT_EQ(0, std::memcmp(read.pstCaliPatern[5], &u8, sizeof(u8)));

    // Patterns off: the same file reads every value but no block, and kinds stay 2.
    InnerSV_SvmParamClass plain;
    const bool off = false;
    ASSERT_EQ(plain.InnerSV_s32ReadFromXml(path.c_str(), &off), 0);
    EXPECT_EQ(plain.pstCaliPatern[0], nullptr);
    EXPECT_EQ(plain.s32CaiMethod[0], 2);
    EXPECT_EQ(0, std::memcmp(&plain.stCameraParam[3], &written.stCameraParam[3],
                             sizeof(SV_CAMERA_PARAM_S)));
}

// The default document reads back into exactly the default values, which ties the writer's text to
// InitDefault.
TEST_F(SvmParamFile, DefaultSetRoundTrips) {
    InnerSV_SvmParamClass defaults;
    defaults.InnerSV_InitDefault();
    ASSERT_EQ(Read(defaultXml), 0);
    ExpectSameValues(defaults, fresh);
}

// ---------------------------------------------------------------------------------------
// Failed reads: each case edits the default document; the read into a fresh set must give
// its code and ERROR line and leave the set uninitialised.

struct FailureCase {
    // The name becomes the test name, edit turns the default document into the failing one,
    // patterns is passed to the read, and code is the return value the read must give.
    const char* name;
    std::function<std::string(const std::string&)> edit;
    bool patterns;
    s32 code;
    const char* errorLine;  // exact ERROR line; "" when nothing is logged at ERROR
};

// The test below compares this by address, not by text, so rows must use this constant and not
// their own "*" literal.
const char* const kAnyError = "*";  // some ERROR line, wording of its own

// Kind 0 with no chessboard map, because the default document holds no pattern maps.
std::string WithChessKind(const std::string& xml) {
    return SetContent(xml, "CaiMethod0", "0");
}
// A U8 pattern map of camera 0 placed after its CaiMethod node.
std::string WithU8Points(const std::string& xml, const std::string& pointsElement) {
    // The map goes right after the CaiMethod0 node, where the writer would place it. An empty
    // pointsElement leaves ImagePoints out.
    std::string out = SetContent(xml, "CaiMethod0", "1");
    const std::string anchor = "<CaiMethod0>1</CaiMethod0>";
    out.insert(out.find(anchor) + anchor.size(),
               "<U8PPatern0><U8PatternSize>8</U8PatternSize>" + pointsElement + "</U8PPatern0>");
    return out;
}

// Sixteen values make eight points of x and y; the last point is (15, 16).
const std::string kEightPoints = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";

// Lost nodes give SV_ERR_FILENODE_LOST; a wrong type, shape or range gives SV_FAILURE. Rows with
// patterns true reach CaiMethod and pattern nodes, which are read only then. KAt1280 and KNegative
// show that 1280 and -1e-9 are already outside K's accepted range.
// BackwardTraceMissingWithoutLength sets the length to -1, leaving nothing to derive the trace
// from. ImagePointsOneChannel holds the sixteen numbers as 8 x 2 single-channel floats and is
// still refused.
const FailureCase kFailureCases[] = {
    {"VehicleSizeMissing", [](const std::string& x) { return RemoveElement(x, "VehicleSize"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"CameraParamMissing", [](const std::string& x) { return RemoveElement(x, "CameraParam3"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"ImageSizeMissing", [](const std::string& x) { return RemoveElement(x, "ImageSize", "CameraParam4"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"ComponentMissing", [](const std::string& x) { return RemoveElement(x, "Rotate", "CameraParam1"); }, false, SV_ERR_FILENODE_LOST, "FileNode Lost"},
    {"KOfFloats", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 9, 1, "f", "1 0 1 0 1 1 0 0 1")); }, false, SV_FAILURE, "Mat datatype is not CV_64FC1"},
    {"KTwoChannels", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 9, 1, "\"2d\"", "1 0 1 0 1 1 0 0 1 1 0 0 1 1 1 1 1 1")); }, false, SV_FAILURE, "Mat datatype is not CV_64FC1"},
    {"KAt1280", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 9, 1, "d", "1280. 0 1 0 1 1 0 0 1")); }, false, SV_FAILURE, "Param is Out of Rang"},
    {"KNegative", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 9, 1, "d", "500. -1e-9 1 0 1 1 0 0 1"), "CameraParam2"); }, false, SV_FAILURE, "Param is Out of Rang"},
    {"DistortionAtOne", [](const std::string& x) { return ReplaceElement(x, "Distortion", MatrixElement("Distortion", 4, 1, "d", "1. 0 0 0")); }, false, SV_FAILURE, "Param is Out of Rang"},
    {"TranslateNaN", [](const std::string& x) { return ReplaceElement(x, "Translate", MatrixElement("Translate", 3, 1, "d", "0. .Nan 0.")); }, false, SV_FAILURE, "Param is Out of Rang"},
    {"RotateMinusInf", [](const std::string& x) { return ReplaceElement(x, "Rotate", MatrixElement("Rotate", 3, 1, "d", "0. -.Inf 0.")); }, false, SV_FAILURE, "Param is Out of Rang"},
    {"RotateFourValues", [](const std::string& x) { return ReplaceElement(x, "Rotate", MatrixElement("Rotate", 4, 1, "d", "0. 0. 0. 0.")); }, false, SV_FAILURE, kAnyError},
    {"KNotAMatrix", [](const std::string& x) { return SetContent(x, "K", "5"); }, false, SV_FAILURE, kAnyError},
    {"KASequence", [](const std::string& x) { return SetContent(x, "K", "1 0 1 0 1 1 0 0 1"); }, false, SV_FAILURE, kAnyError},
    {"KMatrixWithShortData", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 3, 3, "d", "1 0 1")); }, false, SV_FAILURE, kAnyError},
    {"KMatrixHugeWithShortData", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 2000000000, 2000000000, "d", "1 0 1")); }, false, SV_FAILURE, kAnyError},
    {"KMatrixUnknownType", [](const std::string& x) { return ReplaceElement(x, "K", MatrixElement("K", 9, 1, "q", "1 0 1 0 1 1 0 0 1")); }, false, SV_FAILURE, kAnyError},
    {"CameraParamNotAMap", [](const std::string& x) { return ReplaceElement(x, "CameraParam0", "<CameraParam0>3</CameraParam0>"); }, false, SV_FAILURE, kAnyError},
    {"VehicleSizeAMap", [](const std::string& x) { return ReplaceElement(x, "VehicleSize", "<VehicleSize><a>1</a><b>2</b></VehicleSize>"); }, false, SV_FAILURE, kAnyError},
    {"VehicleSizeNaN", [](const std::string& x) { return SetContent(x, "VehicleSize", "280 .Nan"); }, false, SV_FAILURE, kAnyError},
    {"ImageSizeString", [](const std::string& x) { return SetContent(x, "ImageSize", "\"1920x1080\""); }, false, SV_FAILURE, kAnyError},
    {"OverlayAngleMissing", [](const std::string& x) { return RemoveElement(x, "OverlayAngle2"); }, false, SV_ERR_FILENODE_LOST, "InnerSV_s32ReadOverlayAngerFromXML failed"},
    {"OverlayAngleInf", [](const std::string& x) { return SetContent(x, "OverlayAngle1", ".Inf"); }, false, SV_FAILURE, kAnyError},
    {"OverlayAngleBeyondFloat", [](const std::string& x) { return SetContent(x, "OverlayAngle1", "1e300"); }, false, SV_FAILURE, kAnyError},
    {"DisplayRegionMissing", [](const std::string& x) { return RemoveElement(x, "DiplayRegion1"); }, false, SV_ERR_FILENODE_LOST, "InnerSV_s32ReadDisplayRegionEachDirectionFromXML failed"},
    {"DisplayRegionString", [](const std::string& x) { return SetContent(x, "DiplayRegion0", "\"far\""); }, false, SV_FAILURE, kAnyError},
    {"DisplayRegionNaN", [](const std::string& x) { return SetContent(x, "DiplayRegion3", ".Nan"); }, false, SV_FAILURE, kAnyError},
    {"DisplayRegionBeyondInt", [](const std::string& x) { return SetContent(x, "DiplayRegion3", "1e12"); }, false, SV_FAILURE, kAnyError},
    {"OutTrigleMissing", [](const std::string& x) { return RemoveElement(x, "OutTrigle2"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"OutTrigleLenthMissing", [](const std::string& x) { return RemoveElement(x, "Lenth", "OutTrigle3"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"OutTriglePyMissing", [](const std::string& x) { return RemoveElement(x, "Py", "OutTrigle0"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"OutTrigleVisableMissing", [](const std::string& x) { return RemoveElement(x, "Visable", "OutTrigle1"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"OutTrigleASequence", [](const std::string& x) { return ReplaceElement(x, "OutTrigle0", "<OutTrigle0>1 2 3</OutTrigle0>"); }, false, SV_FAILURE, kAnyError},
    {"OutTriglePyNaN", [](const std::string& x) { return SetContent(x, "Py", ".Nan", "OutTrigle2"); }, false, SV_FAILURE, kAnyError},
    {"BackwardTraceMissingWithoutLength", [](const std::string& x) { return SetContent(RemoveElement(x, "BackwardTrace"), "VehicleSize", "280 -1"); }, false, SV_ERR_FILENODE_LOST, ""},
    {"BackwardTraceNotAMap", [](const std::string& x) { return ReplaceElement(x, "BackwardTrace", "<BackwardTrace>300</BackwardTrace>"); }, false, SV_FAILURE, kAnyError},
    {"CaiMethodMissing", [](const std::string& x) { return RemoveElement(x, "CaiMethod2"); }, true, SV_ERR_FILENODE_LOST, ""},
    {"CaiMethodString", [](const std::string& x) { return SetContent(x, "CaiMethod2", "\"none\""); }, true, SV_FAILURE, kAnyError},
    {"ChessBordPaternMissing", [](const std::string& x) { return WithChessKind(x); }, true, SV_ERR_FILENODE_LOST, ""},
    {"U8PPaternMissing", [](const std::string& x) { return SetContent(x, "CaiMethod0", "1"); }, true, SV_ERR_FILENODE_LOST, ""},
    {"ImagePointsOneChannel", [](const std::string& x) { return WithU8Points(x, MatrixElement("ImagePoints", 8, 2, "f", kEightPoints)); }, true, SV_FAILURE, kAnyError},
    {"ImagePointsSeven", [](const std::string& x) { return WithU8Points(x, MatrixElement("ImagePoints", 7, 1, "\"2f\"", "1 2 3 4 5 6 7 8 9 10 11 12 13 14")); }, true, SV_FAILURE, kAnyError},
    {"ImagePointsMissing", [](const std::string& x) { return WithU8Points(x, ""); }, true, SV_FAILURE, kAnyError},
};

// Each row gets the fixture's fresh set and the default document.
class SvmParamReadFailure : public SvmParamFile, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SvmParamReadFailure, GivesItsCodeAndLeavesTheSetUninitialised) {
    const FailureCase& c = GetParam();
    const std::string xml = c.edit(defaultXml);
    // Catches an edit that found no element: ReplaceElement then returns the text unchanged.
    ASSERT_NE(xml, defaultXml);
    svtest::LogCapture log;
    // The ERROR log is checked three ways: none for rows with "", exactly one line for kAnyError,
    // and exactly one matching line otherwise.
    EXPECT_EQ(Read(xml, c.patterns), c.code);
    EXPECT_FALSE(fresh.bInitialized);
    EXPECT_EQ(fresh.pReadFileStorage, nullptr);
    if (std::string(c.errorLine).empty()) {
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 0) << log.Dump(google::GLOG_ERROR);
    } else if (c.errorLine == kAnyError) {
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 1) << log.Dump(google::GLOG_ERROR);
    } else {
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, c.errorLine)) << log.Dump(google::GLOG_ERROR);
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 1) << log.Dump(google::GLOG_ERROR);
    }
}

// Test names end in the row name, as in
// Rows/SvmParamReadFailure.GivesItsCodeAndLeavesTheSetUninitialised/KAt1280.
INSTANTIATE_TEST_SUITE_P(Rows, SvmParamReadFailure, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SvmParamFile, UnopenableDocumentsAreRefused) {
    // Four texts must all fail to open: the document cut at half its length, a run of arbitrary
    // bytes, an empty file, and a document whose elements are never closed.
    const std::string truncated = defaultXml.substr(0, defaultXml.size() / 2);
    std::string garbage(4096, '\0');
    // The bytes come from a fixed formula on the position, so every run writes the same 4096
    // bytes, zero bytes included.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919u + 13u) % 256u);
    const std::string cases[] = {truncated, garbage, "", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<VehicleSize>"};
    for (const std::string& text : cases) {
        svtest::LogCapture log;
        EXPECT_EQ(Read(text), SV_ERR_FILE_OPEN_READ) << text.substr(0, 40);
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32ReadFromXml:Read " + path + " failed"))
            << log.Dump(google::GLOG_ERROR);
        EXPECT_FALSE(fresh.bInitialized);
        EXPECT_EQ(fresh.pReadFileStorage, nullptr);
    }
    svtest::LogCapture log;
    const std::string missing = dir.File("none.xml");
    // A null patterns pointer is accepted. A missing path gets the same code and ERROR line as a
    // document that does not parse.
    EXPECT_EQ(fresh.InnerSV_s32ReadFromXml(missing.c_str(), nullptr), SV_ERR_FILE_OPEN_READ);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32ReadFromXml:Read " + missing + " failed"));
}

// A path that gives no regular file (a FIFO, a folder, a socket, a device) is refused unread
// as a file that does not open, with a line that says why; a FIFO is never waited on for a
// writer (the watchdog ends such a wait, so that a reader that waits fails instead of hanging).
TEST_F(SvmParamFile, PathsThatAreNoRegularFileAreRefusedUnread) {
    for (const svtest::SpecialFile& special : svtest::SpecialFiles()) {
        const std::string at = dir.File(std::string("special-") + special.kind + ".xml");
        ASSERT_TRUE(special.make(at)) << special.kind;
        svtest::LogCapture log;
        // The watchdog is started on the path before the read, so a read that blocked waiting for
        // a writer would be ended and show up as Fired.
        svtest::FifoWatchdog watchdog(at);
        InnerSV_SvmParamClass set;
        EXPECT_EQ(set.InnerSV_s32ReadFromXml(at.c_str(), nullptr), SV_ERR_FILE_OPEN_READ) << special.kind;
        EXPECT_FALSE(watchdog.Fired()) << special.kind << ": the read waited for a writer";
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32ReadFromXml:Read " + at + " failed"))
            << log.Dump(google::GLOG_ERROR);
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32ReadFromXml: " + at + ": not a regular file"))
            << special.kind << "\n" << log.Dump(google::GLOG_ERROR);
        EXPECT_FALSE(set.bInitialized);
        EXPECT_EQ(set.pReadFileStorage, nullptr);
    }
}

// Documents the storage library cannot take are refused before it parses them, as a file
// that does not open: the set is left untouched and an ERROR line names the reason.
class SvmParamHostileRead : public SvmParamFile,
                            public ::testing::WithParamInterface<svtest::HostileDocument> {};

TEST_P(SvmParamHostileRead, IsRefusedBeforeParsing) {
    const svtest::HostileDocument& c = GetParam();
    svtest::LogCapture log;
    // Reading with patterns true means every kind of node would be reached if the document got
    // through.
    EXPECT_EQ(Read(c.make(defaultXml), true), SV_ERR_FILE_OPEN_READ);
    EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32ReadFromXml:Read " + path + " failed"))
        << log.Dump(google::GLOG_ERROR);
    // The reason line starts with the function name and the path. Exactly one such line must
    // appear, and it must contain the row's word.
    const std::vector<std::string> reasons = log.StartingWith("InnerSV_s32ReadFromXml: " + path + ": ");
    ASSERT_EQ(reasons.size(), 1u) << log.Dump(google::GLOG_ERROR);
    EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
    EXPECT_FALSE(fresh.bInitialized);
    // s32VehicleSize[0] still holds the constructor's -1, which shows that nothing was stored
    // before the refusal.
    EXPECT_EQ(fresh.s32VehicleSize[0], -1);
    EXPECT_EQ(fresh.pReadFileStorage, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, SvmParamHostileRead, ::testing::ValuesIn(svtest::HostileDocuments()),
                         [](const ::testing::TestParamInfo<svtest::HostileDocument>& info) {
                             return std::string(info.param.name);
                         });

// Each limit admits a document at its bound and refuses one just beyond: the size, the
// element depth and the values of one element.
TEST_F(SvmParamFile, RefusalLimitsAdmitTheirBound) {
    const std::string close = "</opencv_storage>";
    const size_t atClose = defaultXml.rfind(close);
    ASSERT_NE(atClose, std::string::npos);
    // Extra nodes go just before the root's closing tag, after every node the reader knows.
    // Because the read at the bound still returns 0, an unknown node is skipped.
    const auto withNode = [&](const std::string& node) {
        std::string xml = defaultXml;
        return xml.insert(atClose, node + "\n");
    };
    // Levels below opencv_storage: the root element is the first of the limit's levels.
    const auto nested = [](int levels) {
        // nested(2) gives "<n><n>1</n></n>".
        return svtest::Repeat("<n>", levels) + "1" + svtest::Repeat("</n>", levels);
    };
    // Size is padded with newlines, so the document at the bound is exactly
    // SV_PARAM_FILE_MAX_BYTES long. For depth, MAX_DEPTH - 1 levels of n plus the root make
    // MAX_DEPTH levels. For values, one node holds MAX_VALUES numbers.
    const struct {
        const char* name;
        std::string atBound;
        std::string beyond;
    } cases[] = {
        {"size", defaultXml + std::string(SV_PARAM_FILE_MAX_BYTES - defaultXml.size(), '\n'),
         defaultXml + std::string(SV_PARAM_FILE_MAX_BYTES + 1 - defaultXml.size(), '\n')},
        {"depth", withNode(nested(SV_PARAM_FILE_MAX_DEPTH - 1)), withNode(nested(SV_PARAM_FILE_MAX_DEPTH))},
        {"values", withNode("<n>" + svtest::Repeat("1 ", SV_PARAM_FILE_MAX_VALUES) + "</n>"),
         withNode("<n>" + svtest::Repeat("1 ", SV_PARAM_FILE_MAX_VALUES + 1) + "</n>")},
    };
    for (const auto& c : cases) {
        InnerSV_SvmParamClass atBound;
        WriteText(path, c.atBound);
        EXPECT_EQ(atBound.InnerSV_s32ReadFromXml(path.c_str(), nullptr), 0) << c.name;
        InnerSV_SvmParamClass beyond;
        WriteText(path, c.beyond);
        EXPECT_EQ(beyond.InnerSV_s32ReadFromXml(path.c_str(), nullptr), SV_ERR_FILE_OPEN_READ) << c.name;
    }
}

// A mutated document never escapes the reader as an exception or a crash: every truncation
// point of the document and a sweep of single-byte corruptions.
TEST_F(SvmParamFile, DamagedDocumentsNeverThrow) {
    // Cuts fall every 97 bytes from 0, so the empty document is included but the whole one never
    // is. Every cut must fail and leave the set uninitialised.
    for (size_t cut = 0; cut < defaultXml.size(); cut += 97) {
        InnerSV_SvmParamClass set;
        WriteText(path, defaultXml.substr(0, cut));
        const bool patterns = true;
        EXPECT_NE(set.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0) << "cut " << cut;
        EXPECT_FALSE(set.bInitialized);
    }
    const char replacements[] = {'<', '>', '"', '\0', 'x', '-', '.', '/'};
    // One byte is replaced every 61 positions, the replacement chosen by position modulo eight.
    // Some damaged documents still read, so the test checks only that the return code and
    // bInitialized agree.
    for (size_t pos = 0; pos < defaultXml.size(); pos += 61) {
        std::string damaged = defaultXml;
        damaged[pos] = replacements[pos % sizeof(replacements)];
        InnerSV_SvmParamClass set;
        WriteText(path, damaged);
        const bool patterns = true;
        const s32 ret = set.InnerSV_s32ReadFromXml(path.c_str(), &patterns);
        EXPECT_EQ(set.bInitialized, ret == 0) << "pos " << pos;
        EXPECT_EQ(set.pReadFileStorage, nullptr);
    }
}

// ---------------------------------------------------------------------------------------
// Reading rules that let the read go on.

TEST_F(SvmParamFile, MissingVehicleSizeTKeepsItsValue) {
    // The set keeps the constructor's -1 pair, so the reported length is 660 + (-1) = 659.
    ASSERT_EQ(Read(RemoveElement(defaultXml, "VehicleSizeT")), 0);
    EXPECT_EQ(fresh.s32VehicleSizeT[0], -1);
    EXPECT_EQ(fresh.s32VehicleSizeT[1], -1);
    s32 size[2];
    fresh.InnerSV_GetVehicleSize(size);
    EXPECT_EQ(size[0], 280);
    EXPECT_EQ(size[1], 659);
}

TEST_F(SvmParamFile, VehicleSizeOfOtherCountReadsAsZero) {
    // A three-value VehicleSize is stored as 0 0. With BackwardTrace removed, the wheel base and
    // offset derived from that length are 0 too. A one-value ImageSize likewise reads as 0 0.
    const std::string xml = RemoveElement(SetContent(defaultXml, "VehicleSize", "280 660 1"), "BackwardTrace");
    ASSERT_EQ(Read(xml), 0);
    EXPECT_EQ(fresh.s32VehicleSize[0], 0);
    EXPECT_EQ(fresh.s32VehicleSize[1], 0);
    EXPECT_EQ(fresh.s32WheelBase, 0);
    EXPECT_EQ(fresh.s32RearWheelOffset, 0);
    ASSERT_EQ(Read(SetContent(defaultXml, "ImageSize", "1920", "CameraParam2")), 0);
    EXPECT_EQ(fresh.stCameraParam[2].s32ImageSize[0], 0);
    EXPECT_EQ(fresh.stCameraParam[2].s32ImageSize[1], 0);
}

TEST_F(SvmParamFile, MissingBackwardTraceDerivesFromTheLength) {
    const struct {
        const char* vehicle;
        const char* trace;  // replacement of the BackwardTrace map ("" removes it)
        s32 wheelBase, rearOffset;
    } rows[] = {
        {"280 660", "", 330, 165},
        {"280 5", "", 2, 1},
        {"280 661", "<BackwardTrace><WheelBase>300</WheelBase></BackwardTrace>", 330, 165},
        {"280 660", "<BackwardTrace><WheelBase>299.6</WheelBase><RearWheelOffset>10</RearWheelOffset></BackwardTrace>", 300, 10},
    };
    for (const auto& row : rows) {
        std::string xml = SetContent(defaultXml, "VehicleSize", row.vehicle);
        xml = *row.trace ? ReplaceElement(xml, "BackwardTrace", row.trace) : RemoveElement(xml, "BackwardTrace");
        ASSERT_EQ(Read(xml), 0) << row.vehicle << " " << row.trace;
        EXPECT_EQ(fresh.s32WheelBase, row.wheelBase) << row.vehicle << " " << row.trace;
        EXPECT_EQ(fresh.s32RearWheelOffset, row.rearOffset) << row.vehicle << " " << row.trace;
    }
}

TEST_F(SvmParamFile, MissingOutTrigleWidthIsAFractionOfTheLength) {
    // The width is a twentieth of the length, truncated: 660 gives 33 and 39 gives 1. The other
    // triangles keep the 33 read from the file.
    for (const auto& row : {std::make_pair("280 660", 33), std::make_pair("280 39", 1)}) {
        const std::string xml = RemoveElement(SetContent(defaultXml, "VehicleSize", row.first), "Width", "OutTrigle1");
        ASSERT_EQ(Read(xml), 0);
        EXPECT_EQ(fresh.stOutTrigle[1].s32Width, row.second) << row.first;
        EXPECT_EQ(fresh.stOutTrigle[0].s32Width, 33);
    }
}

// Accepted ranges: K in [0, 1280), Distortion in [-1, 1), Rotate and Translate in [-10, 10). The
// lower bound is in and the upper bound out. A matrix with the same count of values also reads as
// 3 x 3 or 1 x 3.
TEST_F(SvmParamFile, ComponentRangeBoundsAndShapes) {
    const struct {
        const char* component;
        std::string matrix;
        s32 code;
    } rows[] = {
        {"K", MatrixElement("K", 9, 1, "d", "0. 0 0 0 0 0 0 0 1279.999"), 0},
        {"K", MatrixElement("K", 3, 3, "d", "500. 0 900 0 501 500 0 0 1"), 0},
        {"Distortion", MatrixElement("Distortion", 4, 1, "d", "-1. 0.999 0 0"), 0},
        {"Rotate", MatrixElement("Rotate", 1, 3, "d", "-10. 9.99 0"), 0},
        {"Rotate", MatrixElement("Rotate", 1, 3, "d", "-10.001 0 0"), SV_FAILURE},
        {"Translate", MatrixElement("Translate", 3, 1, "d", "0. 10. 0"), SV_FAILURE},
    };
    for (const auto& row : rows) {
        InnerSV_SvmParamClass set;
        // Only camera 5's component is replaced; the other cameras keep the default values.
        WriteText(path, ReplaceElement(defaultXml, row.component, row.matrix, "CameraParam5"));
        EXPECT_EQ(set.InnerSV_s32ReadFromXml(path.c_str(), nullptr), row.code) << row.matrix;
    }
    ASSERT_EQ(Read(ReplaceElement(defaultXml, "K", rows[1].matrix, "CameraParam5")), 0);
    // The 3 x 3 K is taken row by row, so its third value lands in K[2] = 900 and its sixth in
    // K[5] = 500.
    EXPECT_EQ(fresh.stCameraParam[5].f64K[2], 900.0);
    EXPECT_EQ(fresh.stCameraParam[5].f64K[5], 500.0);
}

TEST_F(SvmParamFile, FailedReadKeepsWhatEarlierStepsStored) {
    InnerSV_SvmParamClass source;
    FillDistinct(source);
    ASSERT_EQ(source.InnerSV_s32SaveToXml(path.c_str()), 0);
    const std::string xml = RemoveElement(ReadText(path), "OverlayAngle2");
    // Reading goes index by index, angle then distance, and stops at the first lost node. Index 1
    // of both arrays is read, neither at index 2: angle 2 keeps the 5.5 set here and distance 2
    // stays at the constructor's 0.
    fresh.f32OverlayAngle[2] = 5.5f;
    EXPECT_EQ(Read(xml), SV_ERR_FILENODE_LOST);
    EXPECT_FALSE(fresh.bInitialized);
    EXPECT_EQ(0, std::memcmp(&fresh.stCameraParam[5], &source.stCameraParam[5], sizeof(SV_CAMERA_PARAM_S)));
    EXPECT_EQ(fresh.f32OverlayAngle[1], source.f32OverlayAngle[1]);
    EXPECT_EQ(fresh.s32DisplayDistence[1], source.s32DisplayDistence[1]);
    EXPECT_EQ(fresh.f32OverlayAngle[2], 5.5f);
    EXPECT_EQ(fresh.s32DisplayDistence[2], 0);

    // Into an initialised set the failed read leaves it initialised.
    InnerSV_SvmParamClass ready;
    // A failed read does not clear the bInitialized that InitDefault set earlier.
    ready.InnerSV_InitDefault();
    EXPECT_EQ(ready.InnerSV_s32ReadFromXml(path.c_str(), nullptr), SV_ERR_FILENODE_LOST);
    EXPECT_TRUE(ready.bInitialized);
}

TEST_F(SvmParamFile, VirtualViewKeysKeepOrClearTheirValues) {
    SV_VIRTUAL_VIEW_PARAMS_S views[4];
    SV_Display3D_GetDefaultVirtualViews(views);
    // The presets come from the default views. A missing leaf keeps its preset, a missing position
    // map or view map clears its floats to 0, and a NaN leaf is refused while its preset is kept.
    for (int v = 0; v < 4; ++v) fresh.stVirtualView[v] = views[v];
    std::string xml = RemoveElement(defaultXml, "PositionZ", "LeftVirtualViewParams");
    xml = RemoveElement(xml, "VirtualViewCameraPosition", "RightVirtualViewParams");
    xml = RemoveElement(xml, "FrontVirtualViewParams");
    xml = SetContent(xml, "RotateAngleY", ".Nan", "BackVirtualViewParams");
    xml = SetContent(xml, "PositionY", "0.5", "BackVirtualViewParams");
    ASSERT_EQ(Read(xml), 0);
    EXPECT_EQ(fresh.stVirtualView[0].f32PositionZ, -3.0f);  // kept
    EXPECT_EQ(fresh.stVirtualView[0].f32PositionY, 0.0f);   // read
    EXPECT_EQ(fresh.stVirtualView[1].f32PositionX, 0.0f);
    EXPECT_EQ(fresh.stVirtualView[1].f32PositionY, 0.0f);
    EXPECT_EQ(fresh.stVirtualView[1].f32PositionZ, 0.0f);
    EXPECT_EQ(fresh.stVirtualView[1].f32RotateAngleY, 0.0f);  // read from the file
    EXPECT_EQ(fresh.stVirtualView[2].f32PositionY, 0.0f);
    EXPECT_EQ(fresh.stVirtualView[2].f32RotateAngleY, 0.0f);
    EXPECT_EQ(fresh.stVirtualView[3].f32PositionY, 0.5f);
    EXPECT_EQ(fresh.stVirtualView[3].f32RotateAngleY, -0.75f);  // NaN refused, value kept
}

TEST_F(SvmParamFile, IntegersHoldingRealsAreRounded) {
    // 330.6 is stored as 331 and 149.4 as 149, so reals are rounded to the nearest integer. A
    // string in an integer node reads as 0 without failing the read.
    std::string xml = SetContent(defaultXml, "DiplayRegion0", "330.6");
    xml = SetContent(xml, "Lenth", "149.4", "OutTrigle0");
    xml = SetContent(xml, "BackwardRgnOffset", "\"x\"");
    ASSERT_EQ(Read(xml), 0);
    EXPECT_EQ(fresh.s32DisplayDistence[0], 331);
    EXPECT_EQ(fresh.stOutTrigle[0].s32Lenth, 149);
    EXPECT_EQ(fresh.s32BackwardRgnOffset, 0);
}

TEST_F(SvmParamFile, PatternKindsOutsideTheBlocksReadAndWriteNoBlock) {
    // Without patterns no CaiMethod node is needed.
    std::string xml = defaultXml;
    for (int cam = 0; cam < 6; ++cam) xml = RemoveElement(xml, "CaiMethod" + std::to_string(cam));
    ASSERT_EQ(Read(xml, false), 0);
    for (int cam = 0; cam < 6; ++cam) EXPECT_EQ(fresh.s32CaiMethod[cam], 2);

    // A negative kind with a block attached writes no map and reads back as no block.
    InnerSV_SvmParamClass set;
    set.InnerSV_InitDefault();
    const s32 cam = 2, chess = 0;
    const SV_CALI_UCHESSBOARD_PATERN_S block = {1, {2, 3}, {4, 5}, 6};
    ASSERT_EQ(set.InnerSV_s32SetCaliPatern(&chess, &cam, &block), 0);
    // The kind is changed after the setter, so the chessboard block stays attached under a kind of
    // -1.
    set.s32CaiMethod[2] = -1;
    ASSERT_EQ(set.InnerSV_s32SaveToXml(path.c_str()), 0);
    const std::string written = ReadText(path);
    // The CaiMethod node still holds -1, but no pattern map is written, so the paths equal those
    // of a set with no patterns.
    EXPECT_EQ(ElementPaths(written), ExpectedPaths(-1, -1));
    EXPECT_NE(written.find("<CaiMethod2>-1</CaiMethod2>"), std::string::npos);
    InnerSV_SvmParamClass read;
    const bool patterns = true;
    ASSERT_EQ(read.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0);
    // On read, the -1 kind becomes 2 and no block is attached.
    EXPECT_EQ(read.s32CaiMethod[2], 2);
    EXPECT_EQ(read.pstCaliPatern[2], nullptr);
}

TEST_F(SvmParamFile, RefusedImagePointsKeepThePreviousBlock) {
    InnerSV_SvmParamClass set;
    const bool patterns = true;
    WriteText(path, WithU8Points(defaultXml, MatrixElement("ImagePoints", 8, 1, "\"2f\"", kEightPoints)));
    ASSERT_EQ(set.InnerSV_s32ReadFromXml(path.c_str(), &patterns), 0);
    void* const block = set.pstCaliPatern[0];
    ASSERT_NE(block, nullptr);
    // Point 7 of kEightPoints is (15, 16), so its second value reads as 16.
    EXPECT_EQ(static_cast<SV_CALI_U8P_PATERN_S*>(block)->stf32ImagePoints[7][1], 16.0f);

    // The 4 x 2 single-channel points are refused, so the read gives SV_FAILURE. The block from
    // the previous read stays at its address, and the kind stays 1.
    WriteText(path, WithU8Points(defaultXml, MatrixElement("ImagePoints", 4, 2, "f", "1 2 3 4 5 6 7 8")));
    EXPECT_EQ(set.InnerSV_s32ReadFromXml(path.c_str(), &patterns), SV_FAILURE);
    EXPECT_EQ(set.pstCaliPatern[0], block);
    EXPECT_EQ(set.s32CaiMethod[0], 1);
}

// ---------------------------------------------------------------------------------------
// Saving

TEST_F(SvmParamFile, SaveThatCannotWriteKeepsTheOldFile) {
    InnerSV_SvmParamClass set;
    FillDistinct(set);
    // Folder missing, or a path under a regular file.
    EXPECT_EQ(set.InnerSV_s32SaveToXml(dir.File("no/such/folder.xml").c_str()), SV_ERR_FILE_OPEN_WRITE);
    EXPECT_EQ(set.InnerSV_s32SaveToXml((path + "/inner.xml").c_str()), SV_ERR_FILE_OPEN_WRITE);
    // The folder itself is also refused as a save target.
    EXPECT_EQ(set.InnerSV_s32SaveToXml(dir.path().string().c_str()), SV_ERR_FILE_OPEN_WRITE);
    EXPECT_EQ(set.pWriteFileStorage, nullptr);

    // A write that runs out of room half-way (file size limit) leaves the old file whole.
    const s32 ret = svtest::WithFileSizeLimit(512, [&] { return set.InnerSV_s32SaveToXml(path.c_str()); });
    EXPECT_EQ(ret, SV_ERR_FILE_OPEN_WRITE);
    EXPECT_EQ(ReadText(path), defaultXml);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"caliresult.xml"});
}

// A save refuses every value its own reader would refuse (or, for a virtual view, would read
// back as another value): the camera components outside their ranges, including the
// principal point of a 3840 x 2160 camera and the focal length of ten thousand +1 nudges
// (2 / pi each), and the reals that are not finite. The old file stays and one ERROR line
// names the value; the bounds the reader accepts are written.
TEST_F(SvmParamFile, SaveRefusesEveryValueTheReaderWouldRefuse) {
    const f64 kNaN = std::numeric_limits<f64>::quiet_NaN();
    const f32 kInf = std::numeric_limits<f32>::infinity();
    using Edit = std::function<void(InnerSV_SvmParamClass&)>;
    // Each row breaks one value of a distinct set, and value is how the ERROR line names it. The
    // third row is 470 + 10000 × 2 / π = 470 + 6366.1977… = 6836.19772368, printed to twelve
    // significant digits. The line reads "InnerSV_s32SaveToXml: <value> <reason>; <path> not
    // written".
    const struct {
        Edit edit;
        std::string value;  // how the ERROR line names it; empty for a value that is written
        std::string reason;
    } rows[] = {
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[3].f64K[2] = 1280.0; },
         "CameraParam3/K[2] = 1280", "is outside the accepted range [0, 1280)"},
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[0].f64K[2] = 1957.25; },
         "CameraParam0/K[2] = 1957.25", "is outside the accepted range [0, 1280)"},
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[2].f64K[0] = 470.0 + 10000 * 2.0 / M_PI; },
         "CameraParam2/K[0] = 6836.19772368", "is outside the accepted range [0, 1280)"},
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[1].f64K[4] = -0.5; },
         "CameraParam1/K[4] = -0.5", "is outside the accepted range [0, 1280)"},
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[4].f64Distortion[0] = 1.0; },
         "CameraParam4/Distortion[0] = 1", "is outside the accepted range [-1, 1)"},
        {[kNaN](InnerSV_SvmParamClass& s) { s.stCameraParam[5].f64Rotate[1] = kNaN; },
         "CameraParam5/Rotate[1] = nan", "is outside the accepted range [-10, 10)"},
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[0].f64Translate[2] = 10.0; },
         "CameraParam0/Translate[2] = 10", "is outside the accepted range [-10, 10)"},
        {[](InnerSV_SvmParamClass& s) { s.stCameraParam[0].f64Translate[0] = -2147483647.0; },
         "CameraParam0/Translate[0] = -2147483647", "is outside the accepted range [-10, 10)"},
        {[kInf](InnerSV_SvmParamClass& s) { s.f32OverlayAngle[2] = kInf; },
         "OverlayAngle2 = inf", "is not a finite number"},
        {[kNaN](InnerSV_SvmParamClass& s) { s.stOutTrigle[1].f32Py = static_cast<f32>(kNaN); },
         "OutTrigle1/Py = nan", "is not a finite number"},
        {[kInf](InnerSV_SvmParamClass& s) { s.stVirtualView[3].f32RotateAngleY = -kInf; },
         "BackVirtualViewParams/VirtualViewCameraRotateAngle/RotateAngleY = -inf",
         "is not a finite number"},
        // The bounds the reader accepts.
        {[](InnerSV_SvmParamClass& s) {
             s.stCameraParam[3].f64K[2] = 1279.999;
             s.stCameraParam[3].f64K[4] = 0.0;
             s.stCameraParam[4].f64Distortion[0] = -1.0;
             s.stCameraParam[5].f64Rotate[1] = -10.0;
             s.stCameraParam[0].f64Translate[2] = 9.999;
         },
         "", ""},
    };
    for (const auto& row : rows) {
        // Each row first restores the default document, so the check that the old file is kept
        // compares against a known text.
        WriteText(path, defaultXml);
        InnerSV_SvmParamClass set;
        FillDistinct(set);
        row.edit(set);
        svtest::LogCapture log;
        const s32 ret = set.InnerSV_s32SaveToXml(path.c_str());
        InnerSV_SvmParamClass read;
        // The read takes whatever the file holds: the default document after a refused save, or
        // the new text for the bounds row.
        const s32 readBack = read.InnerSV_s32ReadFromXml(path.c_str(), nullptr);
        if (row.value.empty()) {
            EXPECT_EQ(ret, 0);
            ASSERT_EQ(readBack, 0);
            ExpectSameValues(set, read);
            continue;
        }
        EXPECT_EQ(ret, SV_FAILURE) << row.value;
        EXPECT_EQ(ReadText(path), defaultXml) << row.value;
        EXPECT_EQ(readBack, 0) << row.value;
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32SaveToXml: " + row.value + " " +
                                                    row.reason + "; " + path + " not written"))
            << log.Dump(google::GLOG_ERROR);
        EXPECT_EQ(set.pWriteFileStorage, nullptr);
    }
    // After all the saves, no temporary or partial file remains beside the original.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"caliresult.xml"});
}

// A save through a symbolic link whose target does not exist yet creates the target where
// the chain of links ends (relative targets are relative to the folder of their link) and
// keeps every link; a chain that never ends is refused.
TEST_F(SvmParamFile, SaveThroughDanglingLinksCreatesTheTargetAndKeepsTheLinks) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(fs::create_directory(dir.File("sub")));
    // In row two, first.xml points to sub/second.xml, whose target ../sub/third.xml is resolved
    // from sub, so the file lands at sub/third.xml. The two loop links never reach a file and are
    // refused.
    const struct {
        std::vector<std::pair<std::string, std::string>> links;  // link name -> its target
        std::string saveTo;
        std::string written;  // empty: refused
    } rows[] = {
        {{{"dangling.xml", "new.xml"}}, "dangling.xml", "new.xml"},
        {{{"first.xml", "sub/second.xml"}, {"sub/second.xml", "../sub/third.xml"}},
         "first.xml", "sub/third.xml"},
        {{{"absolute.xml", dir.File("sub/absolute-target.xml")}}, "absolute.xml",
         "sub/absolute-target.xml"},
        {{{"loop-a.xml", "loop-b.xml"}, {"loop-b.xml", "loop-a.xml"}}, "loop-a.xml", ""},
    };
    InnerSV_SvmParamClass set;
    FillDistinct(set);
    for (const auto& row : rows) {
        // Links from every row are created in the same folder and kept, so the final listing holds
        // each link name alongside its targets.
        for (const auto& link : row.links) ASSERT_EQ(symlink(link.second.c_str(), dir.File(link.first).c_str()), 0);
        const s32 ret = set.InnerSV_s32SaveToXml(dir.File(row.saveTo).c_str());
        for (const auto& link : row.links) {
            EXPECT_TRUE(fs::is_symlink(dir.File(link.first))) << link.first;
        }
        if (row.written.empty()) {
            EXPECT_EQ(ret, SV_ERR_FILE_OPEN_WRITE) << row.saveTo;
            continue;
        }
        ASSERT_EQ(ret, 0) << row.saveTo;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.File(row.written)))) << row.written;
        InnerSV_SvmParamClass read;
        ASSERT_EQ(read.InnerSV_s32ReadFromXml(dir.File(row.written).c_str(), nullptr), 0);
        ExpectSameValues(set, read);
    }
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"caliresult.xml", "dangling.xml", "new.xml",
                                                    "first.xml", "absolute.xml", "loop-a.xml",
                                                    "loop-b.xml", "sub"}));
    // sub then holds second.xml, third.xml and absolute-target.xml: three entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("sub")), fs::directory_iterator()), 3);
}

// The storage library picks a format by the file name's end; the save writes XML for any
// name, so that what it writes always reads back.
TEST_F(SvmParamFile, SaveWritesXmlWhateverTheNameEndsIn) {
    InnerSV_SvmParamClass set;
    FillDistinct(set);
    // The names cover YAML, JSON and no extension at all, and each must still produce XML that
    // reads back.
    for (const char* name : {"caliresult.yml", "caliresult.yaml", "caliresult.json", "caliresult"}) {
        const std::string file = dir.File(name);
        ASSERT_EQ(set.InnerSV_s32SaveToXml(file.c_str()), 0) << name;
        // rfind from position 0 can only match at the start, so this checks that the text begins
        // with the XML declaration.
        EXPECT_EQ(ReadText(file).rfind("<?xml", 0), 0u) << name;
        InnerSV_SvmParamClass read;
        ASSERT_EQ(read.InnerSV_s32ReadFromXml(file.c_str(), nullptr), 0) << name;
        ExpectSameValues(set, read);
    }
}

TEST_F(SvmParamFile, SaveReplacesTheFileAndKeepsItsPermissions) {
    // The save goes through a link to an existing file. The link must stay a link, the target must
    // keep mode 0640 and receive new content, and only caliresult.xml and link.xml may remain in
    // the folder.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const std::string link = dir.File("link.xml");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    InnerSV_SvmParamClass set;
    FillDistinct(set);
    ASSERT_EQ(set.InnerSV_s32SaveToXml(link.c_str()), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(ReadText(path), defaultXml);
    InnerSV_SvmParamClass read;
    ASSERT_EQ(read.InnerSV_s32ReadFromXml(path.c_str(), nullptr), 0);
    ExpectSameValues(set, read);
    EXPECT_EQ(dir.Entries().size(), 2u);
}

}  // namespace
