// The parameter file in the older layout: defaults, the written keys and their matrix types,
// read-then-save, foreign shapes, seam lines, failed saves.
#include "svmparamOld.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "special_files.h"
#include "svmparam_testutil.h"

namespace {

using svtest::ElementPaths;
using svtest::MatrixElement;
using svtest::ReadText;
using svtest::WriteText;

// These are the built-in intrinsics the reader falls back to when a key is absent; a save with no
// cameras writes them to all four Intri keys.
const float kDefaultIntri[6] = {602.4688f, 604.2692f, 918.0793f, 589.59906f, 0.0f, 0.0f};
// This is the built-in front pose as a row-major 3 x 4 matrix: a 3 x 3 rotation with the
// translation in column 3.
const float kDefaultExitF[12] = {0.99728084f, -0.017092494f, 158.62386f, 6.7776923f,
                                 -0.008591895f, -0.9023268f, -0.43096694f, 315.21118f,
                                 0.021679357f, 0.4307135f, -0.9022283f, 29.515043f};

// This wraps a body in the OpenCV XML storage root, so the reader accepts hand-written fragments.
std::string Document(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<opencv_storage>\n" + body + "</opencv_storage>\n";
}

// cv::FileStorage leaves m empty when the key does not exist.
cv::Mat ReadMat(const cv::FileStorage& fs, const char* key) {
    cv::Mat m;
    fs[key] >> m;
    return m;
}

// The owner's part of every save: vehicle size, seam lines and mirror flags.
void PrepareForSave(InnerSV_SvmParamOldClass& old, s32 width, s32 length) {
    old.s32VehicleSize[0] = width;
    old.s32VehicleSize[1] = length;
    // The split lines are derived from the vehicle size just set, so the size has to be assigned
    // first.
    old.InnerSV_SetSplitLine(old.s32VehicleSize);
    // The first array holds the horizontal flags and the second the vertical ones; the tests read
    // h1 = 1, v3 = 1 and vertical[0] = 1 from these.
    old.stMirror = SV_CHS_MIRROR_S{{0, 1, 0, 1}, {1, 0, 0, 1}};
}

class SvmParamOld : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return dir.File(name); }
    svtest::TempDir dir;
};

// With no camera set, the save still writes all four directions from the built-in records.
TEST_F(SvmParamOld, SaveWithoutCamerasWritesTheDefaultsInOrder) {
    InnerSV_SvmParamOldClass old;
    PrepareForSave(old, 201, 481);
    const std::string path = File("old.xml");
    ASSERT_EQ(old.InnerSV_s32SaveToOldXml(path.c_str()), 0);
    // The save releases its write storage before returning.
    EXPECT_EQ(old.pstWriteStorage, nullptr);

    // The element paths in document order include the nested mirror keys; this list fixes both the
    // key names and their order.
    const std::vector<std::string> expected = {
        "ExitL", "IntriL", "ExitR", "IntriR", "ExitF", "IntriF", "ExitB", "IntriB",
        "caliparam", "splitLine", "PatMat", "ChsMirror", "ChsMirror/h0", "ChsMirror/v0",
        "ChsMirror/h1", "ChsMirror/v1", "ChsMirror/h2", "ChsMirror/v2", "ChsMirror/h3",
        "ChsMirror/v3"};
    EXPECT_EQ(ElementPaths(ReadText(path)), expected);

    cv::FileStorage fs(path, cv::FileStorage::READ);
    const cv::Mat exitF = ReadMat(fs, "ExitF");
    ASSERT_EQ(exitF.type(), CV_32FC1);
    ASSERT_EQ(exitF.size(), cv::Size(4, 3));
    // Size(4, 3) is 4 columns by 3 rows, so element i sits at row i / 4, column i % 4.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(exitF.at<float>(i / 4, i % 4), kDefaultExitF[i]) << i;
    for (const char* key : {"IntriL", "IntriR", "IntriF", "IntriB"}) {
        const cv::Mat intri = ReadMat(fs, key);
        ASSERT_EQ(intri.type(), CV_32FC1);
        ASSERT_EQ(intri.size(), cv::Size(6, 1));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(intri.at<float>(i), kDefaultIntri[i]) << key;
    }
    EXPECT_EQ(ReadMat(fs, "caliparam").type(), CV_32SC1);
    const cv::Mat lines = ReadMat(fs, "splitLine");
    ASSERT_EQ(lines.type(), CV_32FC3);
    ASSERT_EQ(lines.size(), cv::Size(4, 1));
    // This compares column 3 of the one-row, three-channel matrix with the fourth split line.
    EXPECT_EQ(lines.at<cv::Vec3f>(0, 3), cv::Vec3f(old.f32SplitLine[3][0], old.f32SplitLine[3][1], old.f32SplitLine[3][2]));
    const cv::Mat patMat = ReadMat(fs, "PatMat");
    ASSERT_EQ(patMat.type(), CV_32SC1);
    ASSERT_EQ(patMat.size(), cv::Size(5, 2));
    EXPECT_EQ(patMat.at<int>(1, 2), 3);
    EXPECT_EQ(patMat.at<int>(0, 4), 20);
    EXPECT_EQ(static_cast<int>(fs["ChsMirror"]["h1"]), 1);
    EXPECT_EQ(static_cast<int>(fs["ChsMirror"]["v3"]), 1);
}

// caliparam holds length, width, then length / 2 in integer division: 481 / 2 = 240.
TEST_F(SvmParamOld, CaliparamCarriesLengthWidthAndHalfLength) {
    InnerSV_SvmParamOldClass old;
    PrepareForSave(old, 201, 481);
    const std::string path = File("cali.xml");
    ASSERT_EQ(old.InnerSV_s32SaveToOldXml(path.c_str()), 0);
    cv::FileStorage fs(path, cv::FileStorage::READ);
    const cv::Mat cali = ReadMat(fs, "caliparam");
    ASSERT_EQ(cali.total(), 3u);
    EXPECT_EQ(cali.at<int>(0), 481);
    EXPECT_EQ(cali.at<int>(1), 201);
    EXPECT_EQ(cali.at<int>(2), 240);
}

TEST_F(SvmParamOld, ReadingOnlyIntriRFillsEverythingElseFromTheDefaults) {
    const std::string path = File("intri.xml");
    // Only IntriR is given; its first four values fill fx, fy, cx and cy, and the two 9s do not
    // reach the camera matrix.
    WriteText(path, Document(MatrixElement("IntriR", 1, 6, "f", "700. 701. 950. 530. 9. 9.")));
    InnerSV_SvmParamOldClass old;
    ASSERT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), 0);
    EXPECT_EQ(old.pstReadStorage, nullptr);
    // Even one key fills all four directions, the missing ones from the defaults.
    ASSERT_EQ(old.stCameraParamMap.size(), 4u);
    const SV_CAMERA_PARAM_S& right = old.stCameraParamMap.at(1);
    const double k[9] = {700, 0, 950, 0, 701, 530, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(right.f64K[i], k[i]) << i;
    for (int cam : {0, 2, 3}) {
        const SV_CAMERA_PARAM_S& entry = old.stCameraParamMap.at(cam);
        EXPECT_EQ(entry.f64K[0], static_cast<double>(kDefaultIntri[0]));
        EXPECT_EQ(entry.f64K[4], static_cast<double>(kDefaultIntri[1]));
        EXPECT_EQ(entry.f64K[2], static_cast<double>(kDefaultIntri[2]));
        EXPECT_EQ(entry.f64K[5], static_cast<double>(kDefaultIntri[3]));
        EXPECT_EQ(entry.f64K[8], 1.0);
    }
    for (int cam = 0; cam < 4; ++cam) {
        const SV_CAMERA_PARAM_S& entry = old.stCameraParamMap.at(cam);
        cv::Mat rvec;
        // The default rotation vector is Rodrigues of the left 3 x 3 block of the built-in pose,
        // and the translation is column 3 (element i * 4 + 3).
        cv::Rodrigues(cv::Mat(3, 4, CV_32FC1, old.f32DefaultExit[cam])(cv::Rect(0, 0, 3, 3)).clone(), rvec);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(entry.f64Rotate[i], static_cast<double>(rvec.at<float>(i))) << cam;
            EXPECT_EQ(entry.f64Translate[i], static_cast<double>(old.f32DefaultExit[cam][i * 4 + 3])) << cam;
        }
    }
    // With no ChsMirror node the default mirror applies: horizontal {1, 1, 0, 1}, all vertical
    // flags zero.
    EXPECT_EQ(old.stMirror.s32Horizontal[0], 1);
    EXPECT_EQ(old.stMirror.s32Horizontal[1], 1);
    EXPECT_EQ(old.stMirror.s32Horizontal[2], 0);
    EXPECT_EQ(old.stMirror.s32Horizontal[3], 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(old.stMirror.s32Vertical[i], 0);
    // The default size is 240 x 480, yet the default split lines are the ones computed for 200 x
    // 480 (see the split-line test).
    EXPECT_EQ(old.s32VehicleSize[0], 240);
    EXPECT_EQ(old.s32VehicleSize[1], 480);
    const float lines[4][3] = {{-120, -190, 33600}, {-120, 190, -33600}, {120, -190, -33600}, {120, 190, 33600}};
    for (int l = 0; l < 4; ++l) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(old.f32SplitLine[l][i], lines[l][i]);
    }
}

// The test reads back a file with camera poses and intrinsics of its own, and after a second save
// it expects a freshly written PatMat.
TEST_F(SvmParamOld, ReadThenSaveKeepsTheCamerasAndRewritesThePatternTable) {
    // A file as a calibration wrote it, with camera poses of its own and a foreign PatMat.
    InnerSV_SvmParamOldClass writer;
    PrepareForSave(writer, 230, 470);
    for (s32 cam = 0; cam < 4; ++cam) {
        SV_CAMERA_PARAM_S p = {};
        p.f64K[0] = 610.5 + cam;
        p.f64K[2] = 930.25 - cam;
        p.f64K[4] = 612.75 + cam;
        p.f64K[5] = 560.125 + cam;
        p.f64K[8] = 1.0;
        const double r[3] = {0.3 * cam - 0.5, 1.2 - 0.4 * cam, 0.05 * cam + 2.0};
        const double t[3] = {10.0 * cam - 5.0, 180.0 + cam, 90.5 - 2.0 * cam};
        std::copy(r, r + 3, p.f64Rotate);
        std::copy(t, t + 3, p.f64Translate);
        writer.InnerSV_SetCameraParam(cam, p);
    }
    const std::string first = File("first.xml");
    ASSERT_EQ(writer.InnerSV_s32SaveToOldXml(first.c_str()), 0);
    std::string text = ReadText(first);
    // The offset 9 is the length of "</PatMat>", so the replacement covers the whole element,
    // closing tag included.
    const size_t patAt = text.find("<PatMat");
    const size_t patEnd = text.find("</PatMat>") + 9;
    text.replace(patAt, patEnd - patAt, MatrixElement("PatMat", 2, 5, "i", "1 1 1 1 1 1 1 1 1 1"));
    WriteText(first, text);

    InnerSV_SvmParamOldClass old;
    ASSERT_EQ(old.InnerSV_s32ReadFromOldXml(first.c_str()), 0);
    for (s32 cam = 0; cam < 4; ++cam) {
        const SV_CAMERA_PARAM_S& in = writer.stCameraParamMap.at(cam);
        const SV_CAMERA_PARAM_S& out = old.stCameraParamMap.at(cam);
        // The file stores singles, so the values come back float-equal; the rotation goes through
        // a rotation matrix and back and is only near, within 1e-5.
        for (int i : {0, 2, 4, 5}) EXPECT_FLOAT_EQ(out.f64K[i], in.f64K[i]) << cam;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(out.f64Rotate[i], in.f64Rotate[i], 1e-5) << cam;
            EXPECT_FLOAT_EQ(out.f64Translate[i], in.f64Translate[i]) << cam;
        }
    }
    EXPECT_EQ(old.s32VehicleSize[0], 230);
    EXPECT_EQ(old.s32VehicleSize[1], 470);
    // The vertical flag and the split line come from the file and are not recomputed.
    EXPECT_EQ(old.stMirror.s32Vertical[0], 1);
    EXPECT_EQ(old.f32SplitLine[2][2], writer.f32SplitLine[2][2]);

    const std::string second = File("second.xml");
    ASSERT_EQ(old.InnerSV_s32SaveToOldXml(second.c_str()), 0);
    cv::FileStorage a(first, cv::FileStorage::READ);
    cv::FileStorage b(second, cv::FileStorage::READ);
    for (const char* key : {"ExitL", "ExitR", "ExitF", "ExitB", "IntriL", "IntriR", "IntriF", "IntriB"}) {
        // The matrices written a second time match the first file within 1e-4.
        EXPECT_LT(cv::norm(ReadMat(a, key), ReadMat(b, key), cv::NORM_INF), 1e-4) << key;
    }
    const cv::Mat patMat = ReadMat(b, "PatMat");
    // The saved PatMat is the class's own table (6 at (0, 0), 3 at (1, 2)), not the all-ones table
    // that was read.
    EXPECT_EQ(patMat.at<int>(0, 0), 6);
    EXPECT_EQ(patMat.at<int>(1, 2), 3);
}

// Each node below has a wrong shape, type or form, and each must read as if it were absent.
TEST_F(SvmParamOld, ForeignShapesAndTypesReadAsTheDefaults) {
    const std::string path = File("foreign.xml");
    WriteText(path, Document(
        MatrixElement("ExitL", 4, 3, "f", "1 0 0 0 1 0 0 0 1 5 6 7") +          // transposed
        MatrixElement("ExitR", 3, 4, "d", "1 0 0 1 0 1 0 2 0 0 1 3") +          // double
        MatrixElement("ExitF", 3, 4, "f", "1 0 0 1 0 1 0 2 0 0 .Nan 3") +       // not finite
        MatrixElement("IntriL", 1, 5, "f", "700. 701. 950. 530. 0.") +          // short
        MatrixElement("IntriR", 6, 1, "f", "700. 701. 950. 530. 0. 0.") +       // column
        MatrixElement("IntriF", 1, 6, "\"2f\"", "1 2 3 4 5 6 7 8 9 10 11 12") + // two channels
        "<IntriB>700. 701. 950. 530. 0. 0.</IntriB>" +                          // a sequence
        MatrixElement("caliparam", 1, 1, "i", "400") +                          // one element
        MatrixElement("splitLine", 1, 4, "f", "1 2 3 4") +                      // one channel
        "<ChsMirror>1 1 1 1</ChsMirror>"));                                    // not a map
    InnerSV_SvmParamOldClass old;
    ASSERT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), 0);
    // Reading a document with no known keys gives the object state these foreign reads are
    // compared against.
    InnerSV_SvmParamOldClass defaults;
    const std::string empty = File("empty.xml");
    WriteText(empty, Document("<unrelated>1</unrelated>\n"));
    ASSERT_EQ(defaults.InnerSV_s32ReadFromOldXml(empty.c_str()), 0);
    for (s32 cam = 0; cam < 4; ++cam) {
        const SV_CAMERA_PARAM_S& a = old.stCameraParamMap.at(cam);
        const SV_CAMERA_PARAM_S& b = defaults.stCameraParamMap.at(cam);
        // memcmp compares the whole record byte for byte, padding included.
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a))) << "camera " << cam;
    }
    // A one-element caliparam is refused, so the length stays at the default 480.
    EXPECT_EQ(old.s32VehicleSize[1], 480);
    EXPECT_EQ(0, std::memcmp(old.f32SplitLine, defaults.f32SplitLine, sizeof(old.f32SplitLine)));
    EXPECT_EQ(0, std::memcmp(&old.stMirror, &old.stDefaultMirror, sizeof(old.stMirror)));

    // A caliparam of two elements is enough; a three-channel one is refused.
    WriteText(path, Document(MatrixElement("caliparam", 2, 1, "i", "500 250")));
    // With two elements, element 0 is the length and element 1 the width.
    ASSERT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), 0);
    EXPECT_EQ(old.s32VehicleSize[1], 500);
    EXPECT_EQ(old.s32VehicleSize[0], 250);
    // The same object is read again; the refused three-channel caliparam brings the length back to
    // the default 480 instead of keeping 500.
    WriteText(path, Document(MatrixElement("caliparam", 1, 1, "\"3i\"", "500 250 1")));
    ASSERT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), 0);
    EXPECT_EQ(old.s32VehicleSize[1], 480);
}

TEST_F(SvmParamOld, MirrorSubKeysMissingReadAsZero) {
    const std::string path = File("mirror.xml");
    // Once a ChsMirror map exists, a missing subkey or a non-integer one reads as 0, not as the
    // default mirror.
    WriteText(path, Document("<ChsMirror><h3>1</h3><v1>\"x\"</v1></ChsMirror>\n"));
    InnerSV_SvmParamOldClass old;
    ASSERT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), 0);
    const SV_CHS_MIRROR_S expected = {{0, 0, 0, 1}, {0, 0, 0, 0}};
    // Only h3 is 1; v1 is the string "x" and counts as 0.
    EXPECT_EQ(0, std::memcmp(&old.stMirror, &expected, sizeof(expected)));
}

TEST_F(SvmParamOld, UnopenableFileLeavesTheObjectUnchanged) {
    const std::string garbage = File("garbage.xml");
    // The file starts with non-text bytes and breaks off inside an opening tag.
    WriteText(garbage, std::string("\x01\x02\xff<opencv_storage><ExitL", 24));
    // A missing file and an unparsable one both return -1 and leave a fresh object: an empty map,
    // length 0 and no read storage.
    for (const std::string& path : {File("missing.xml"), garbage}) {
        InnerSV_SvmParamOldClass old;
        EXPECT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), -1) << path;
        EXPECT_TRUE(old.stCameraParamMap.empty());
        EXPECT_EQ(old.s32VehicleSize[1], 0);
        EXPECT_EQ(old.pstReadStorage, nullptr);
    }
}

// A path that gives no regular file (a FIFO, a folder, a socket, a device) is refused unread:
// -1, the object unchanged and a line that says why; a FIFO is never waited on for a writer.
TEST_F(SvmParamOld, PathsThatAreNoRegularFileAreRefusedUnread) {
    // The watchdog catches a read that blocks opening a FIFO, and the log must hold exactly one
    // refusal line for the path.
    for (const svtest::SpecialFile& special : svtest::SpecialFiles()) {
        const std::string at = File(std::string("special-") + special.kind + ".xml");
        ASSERT_TRUE(special.make(at)) << special.kind;
        svtest::LogCapture log;
        svtest::FifoWatchdog watchdog(at);
        InnerSV_SvmParamOldClass old;
        EXPECT_EQ(old.InnerSV_s32ReadFromOldXml(at.c_str()), -1) << special.kind;
        EXPECT_FALSE(watchdog.Fired()) << special.kind << ": the read waited for a writer";
        EXPECT_EQ(log.StartingWith("InnerSV_s32ReadFromOldXml: " + at + ": not a regular file").size(), 1u)
            << special.kind << "\n" << log.Dump(google::GLOG_ERROR);
        EXPECT_TRUE(old.stCameraParamMap.empty());
        EXPECT_EQ(old.pstReadStorage, nullptr);
    }
}

// Documents the storage library cannot take are refused before it parses them, as a file
// that does not open: the object is unchanged and an ERROR line names the reason.
class SvmParamOldHostileRead : public SvmParamOld,
                               public ::testing::WithParamInterface<svtest::HostileDocument> {};

// A valid saved file is rewritten by the row's make function, then the read must return -1 with
// exactly one ERROR line containing the row's reason and no other error.
TEST_P(SvmParamOldHostileRead, IsRefusedBeforeParsing) {
    const svtest::HostileDocument& c = GetParam();
    const std::string path = File("hostile.xml");
    InnerSV_SvmParamOldClass written;
    PrepareForSave(written, 240, 480);
    ASSERT_EQ(written.InnerSV_s32SaveToOldXml(path.c_str()), 0);
    WriteText(path, c.make(ReadText(path)));
    svtest::LogCapture log;
    InnerSV_SvmParamOldClass old;
    EXPECT_EQ(old.InnerSV_s32ReadFromOldXml(path.c_str()), -1);
    const std::vector<std::string> reasons = log.StartingWith("InnerSV_s32ReadFromOldXml: " + path + ": ");
    ASSERT_EQ(reasons.size(), 1u) << log.Dump(google::GLOG_ERROR);
    EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
    EXPECT_EQ(log.Count(google::GLOG_ERROR), 1) << log.Dump(google::GLOG_ERROR);
    EXPECT_TRUE(old.stCameraParamMap.empty());
    EXPECT_EQ(old.s32VehicleSize[1], 0);
    EXPECT_EQ(old.pstReadStorage, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, SvmParamOldHostileRead, ::testing::ValuesIn(svtest::HostileDocuments()),
                         [](const ::testing::TestParamInfo<svtest::HostileDocument>& info) {
                             return std::string(info.param.name);
                         });

// The expected first line differs row by row: in the 200 x 800 row the extension is capped at 300,
// and in the 600 x 400 row the width dominates.
TEST(SvmParamOldSplitLine, LinesThroughTheCornersAndTheOuterSquare) {
    const struct {
        s32 width, length;
        float frontLeft[3];
    } rows[] = {
        {200, 480, {-120, -190, 33600}},
        {240, 480, {-120, -180, 28800}},
        {200, 800, {-150, -300, 105000}},  // extension capped at 300: c = 700
        {600, 400, {-200, -150, -30000}},  // width dominates: c = 600
    };
    for (const auto& row : rows) {
        InnerSV_SvmParamOldClass old;
        const s32 size[2] = {row.width, row.length};
        old.InnerSV_SetSplitLine(size);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(old.f32SplitLine[0][i], row.frontLeft[i]) << row.width << "x" << row.length;
        }
        // The other three lines mirror the first across the axes.
        const float A = row.frontLeft[0], B = row.frontLeft[1], C = row.frontLeft[2];
        const float mirrored[3][3] = {{A, -B, -C}, {-A, B, -C}, {-A, -B, C}};
        for (int l = 1; l < 4; ++l) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(old.f32SplitLine[l][i], mirrored[l - 1][i]);
        }
    }
    // The first example gives exactly the reader's default lines.
    InnerSV_SvmParamOldClass computed, read;
    const s32 size[2] = {200, 480};
    computed.InnerSV_SetSplitLine(size);
    svtest::TempDir dir;
    WriteText(dir.File("e.xml"), Document(""));
    ASSERT_EQ(read.InnerSV_s32ReadFromOldXml(dir.File("e.xml").c_str()), 0);
    // An empty document yields the same lines as those computed for 200 x 480.
    EXPECT_EQ(0, std::memcmp(computed.f32SplitLine, read.f32SplitLine, sizeof(read.f32SplitLine)));
}

TEST_F(SvmParamOld, SaveThatCannotWriteKeepsTheOldFile) {
    InnerSV_SvmParamOldClass old;
    PrepareForSave(old, 200, 480);
    // A path inside a folder that does not exist fails with -1.
    EXPECT_EQ(old.InnerSV_s32SaveToOldXml(File("no/folder/old.xml").c_str()), -1);
    const std::string path = File("old.xml");
    WriteText(path, "previous contents");
    // The 256-byte file-size limit makes the write fail partway; afterwards the old content
    // survives and old.xml is the only entry, so no partial or extra file is left.
    const s32 ret = svtest::WithFileSizeLimit(256, [&] { return old.InnerSV_s32SaveToOldXml(path.c_str()); });
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(ReadText(path), "previous contents");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"old.xml"});
    EXPECT_EQ(old.pstWriteStorage, nullptr);
}

// A camera value that is not finite in single precision would read back as the built-in
// default of its key: the save refuses it, keeps the old file and names the value.
TEST_F(SvmParamOld, SaveRefusesValuesThatWouldReadBackAsTheDefaults) {
    // A double turns into a non-finite single when it exceeds float range (1e39, 1e300) or is
    // already inf or NaN.
    const struct {
        s32 dir;
        s32 field;  // 0 translation, 1 camera matrix
        s32 index;
        f64 value;
        std::string named;
    } rows[] = {
        {2, 0, 1, 1e39, "ExitF[1][3] = inf"},
        {0, 0, 2, -std::numeric_limits<f64>::infinity(), "ExitL[2][3] = -inf"},
        {3, 1, 5, 1e300, "IntriB[0][3] = inf"},
        {1, 1, 0, std::numeric_limits<f64>::quiet_NaN(), "IntriR[0][0] = nan"},
    };
    const std::string path = File("old.xml");
    for (const auto& row : rows) {
        WriteText(path, "previous contents");
        InnerSV_SvmParamOldClass old;
        PrepareForSave(old, 200, 480);
        SV_CAMERA_PARAM_S cam = {};
        cam.f64K[0] = cam.f64K[4] = 600.0;
        cam.f64K[2] = 900.0;
        cam.f64K[5] = 500.0;
        cam.f64K[8] = 1.0;
        cam.f64Rotate[0] = 0.1;
        (row.field == 0 ? cam.f64Translate : cam.f64K)[row.index] = row.value;
        old.InnerSV_SetCameraParam(row.dir, cam);
        svtest::LogCapture log;
        EXPECT_EQ(old.InnerSV_s32SaveToOldXml(path.c_str()), -1) << row.named;
        EXPECT_EQ(ReadText(path), "previous contents") << row.named;
        EXPECT_TRUE(log.Has(google::GLOG_ERROR, "InnerSV_s32SaveToOldXml: " + row.named +
                                                    " is not a finite number; " + path + " not written"))
            << log.Dump(google::GLOG_ERROR);
        EXPECT_EQ(old.pstWriteStorage, nullptr);
    }
    // None of the refused saves leaves an extra file in the folder.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"old.xml"});
}

TEST(SvmParamOldDeathTest, CameraIndexOutsideTheFourDirectionsIsFatal) {
    // The threadsafe style re-runs the test binary for each death test, so the child starts from a
    // fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SV_CAMERA_PARAM_S param = {};
    InnerSV_SvmParamOldClass old;
    // Indexes above back (4) and below zero (-1) fail the CHECK with this message; index 3 is
    // accepted and adds one map entry.
    EXPECT_DEATH(old.InnerSV_SetCameraParam(4, param), "Check failed: s32Ch<=SV_ENUM_CAMERA_BACK ");
    EXPECT_DEATH(old.InnerSV_SetCameraParam(-1, param), "Check failed: s32Ch<=SV_ENUM_CAMERA_BACK ");
    old.InnerSV_SetCameraParam(3, param);
    EXPECT_EQ(old.stCameraParamMap.size(), 1u);
}

}  // namespace
