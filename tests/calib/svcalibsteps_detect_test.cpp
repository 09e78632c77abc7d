// Marker detection: the threshold passes, the slot assignment and the detector run itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "log_capture.h"
#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "tag_testutil.h"

namespace {

using svtest::StdoutOf;
using tagtest::DrawTag;
using tagtest::Kept;
using tagtest::SlotRecord;

// A raw detection of marker `id` with the corners of Kept(position, tagIndex).
SV_TAG_RAW_DETECTION_S Raw(s32 id, double margin, double position = 500.0, int tagIndex = 0) {
    const SV_TAG_DETECTION_S kept = Kept(position, tagIndex);
    SV_TAG_RAW_DETECTION_S raw = {};
    raw.s32Id = id;
    raw.f64DecisionMargin = margin;
    std::copy(&kept.f64Corners[0][0], &kept.f64Corners[0][0] + 8, &raw.f64Corners[0][0]);
    return raw;
}

std::vector<double> Margins(const std::vector<SV_TAG_DETECTION_S>& tags) {
    std::vector<double> m;
    for (const auto& t : tags) m.push_back(t.f64DecisionMargin);
    return m;
}

TEST(TagPasses, RaiseTheThresholdUntilFewEnoughRemain) {
    struct Case {
        const char* what;
        std::vector<SV_TAG_RAW_DETECTION_S> raw;
        ISV_TAG_ID_FILTER_F filter;
        u32 allowed;
        s32 result;
        std::vector<double> kept;
    };
    const Case cases[] = {
        // Threshold 70 on the eleventh pass keeps three.
        {"side camera, four markers", {Raw(11, 70), Raw(23, 75), Raw(11, 80), Raw(23, 85)}, ISV_IsRigTagId, 3, 0,
         {75, 80, 85}},
        // Thresholds 60..79 keep three, 80 keeps none.
        {"front camera, three equal markers", {Raw(11, 80), Raw(23, 80), Raw(11, 80)}, ISV_IsRigTagId, 2, -1, {}},
        // Still three after the 40th pass (threshold 99): returned as they are.
        {"front camera, three strong markers", {Raw(11, 150), Raw(23, 140), Raw(11, 130)}, ISV_IsRigTagId, 2, 0,
         {150, 140, 130}},
        {"margin must be strictly above 60", {Raw(11, 60), Raw(23, 60.0001)}, ISV_IsRigTagId, 3, 0, {60.0001}},
        {"other ids are never kept", {Raw(5, 500), Raw(12, 200)}, ISV_IsRigTagId, 3, -1, {}},
        {"other ids beside rig ids", {Raw(5, 500), Raw(23, 90), Raw(0, 300)}, ISV_IsRigTagId, 3, 0, {90}},
        // Without an id filter (the four-camera rules) every id counts.
        {"no id filter", {Raw(5, 500), Raw(23, 90), Raw(0, 300)}, nullptr, 3, 0, {500, 90, 300}},
        {"no id filter, two allowed", {Raw(5, 500), Raw(23, 90), Raw(0, 300)}, nullptr, 2, 0, {500, 300}},
        {"nothing detected", {}, ISV_IsRigTagId, 3, -1, {}},
    };
    for (const Case& c : cases) {
        std::vector<SV_TAG_DETECTION_S> tags(5);
        EXPECT_EQ(ISV_FilterTagPasses(c.raw, c.filter, c.allowed, tags), c.result) << c.what;
        EXPECT_EQ(Margins(tags), c.kept) << c.what;
    }
}

TEST(TagPasses, KeptRecordsCarryTheDetectorCorners) {
    std::vector<SV_TAG_DETECTION_S> tags;
    ASSERT_EQ(ISV_FilterTagPasses({Raw(23, 90, 812.25, 3)}, ISV_IsRigTagId, 3, tags), 0);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(ISV_TagPosition(tags[0]), 812.25);
    std::array<double, 8> slot;
    ISV_FillTagSlot(tags[0], slot.data());
    EXPECT_EQ(slot, (std::array<double, 8>{772.25, 300, 812.25, 301, 807.25, 302, 767.25, 303}));
}

struct SlotCase {
    s32 camera;
    std::vector<double> positions;  // of records 0, 1, 2 in list order
    int slot0, slot1;               // record in each slot, -1 untouched
};

TEST(TagSlots, AssignmentByPosition) {
    const SlotCase cases[] = {
        // One marker: by the image half (1920 wide; 960 is still the left half).
        {0, {960.0}, 0, -1}, {0, {960.5}, -1, 0}, {3, {100.0}, 0, -1}, {5, {1800.0}, -1, 0},
        // Two: the one farther left in slot 0, ties keep the second first.
        {1, {300, 900}, 0, 1}, {2, {900, 300}, 1, 0}, {4, {500, 500}, 1, 0},
        // Three on the front and back cameras: the first two as for two.
        {2, {900, 300, 100}, 1, 0}, {3, {300, 900, 1500}, 0, 1},
        // Three on cameras 0 and 5: the two farthest right; on 1 and 4 the two farthest left.
        {0, {100, 200, 300}, 1, 2}, {0, {100, 300, 200}, 2, 1}, {0, {200, 300, 100}, 0, 1},
        {0, {300, 200, 100}, 1, 0}, {0, {200, 100, 300}, 0, 2}, {0, {300, 100, 200}, 2, 0},
        {5, {100, 200, 300}, 1, 2}, {5, {300, 100, 200}, 2, 0},
        {1, {100, 200, 300}, 0, 1}, {1, {100, 300, 200}, 0, 2}, {1, {200, 300, 100}, 2, 0},
        {1, {300, 200, 100}, 2, 1}, {1, {200, 100, 300}, 1, 0}, {1, {300, 100, 200}, 1, 2},
        {4, {100, 200, 300}, 0, 1}, {4, {300, 100, 200}, 1, 2},
        // Ties among three, as the rules fix them.
        {0, {100, 100, 50}, 1, 0}, {0, {100, 100, 200}, 0, 2}, {0, {100, 100, 100}, 2, 0},
        {0, {100, 200, 200}, 2, 1}, {1, {100, 100, 100}, 1, 2}, {1, {100, 200, 100}, 2, 0},
        // Three on a camera outside the rig, four or none: nothing written.
        {6, {100, 200, 300}, -1, -1}, {0, {100, 200, 300, 400}, -1, -1}, {2, {}, -1, -1},
    };
    for (const SlotCase& c : cases) {
        std::vector<SV_TAG_DETECTION_S> tags;
        for (std::size_t i = 0; i < c.positions.size(); ++i) tags.push_back(Kept(c.positions[i], int(i)));
        std::array<double, 8> slot0, slot1;
        slot0.fill(-1.0);
        slot1.fill(-1.0);
        ISV_AssignSixChnTagSlots(c.camera, 1920, tags, slot0.data(), slot1.data());
        std::string where = "camera " + std::to_string(c.camera) + " positions";
        for (double p : c.positions) where += " " + std::to_string(int(p));
        EXPECT_EQ(SlotRecord(slot0), c.slot0) << where;
        EXPECT_EQ(SlotRecord(slot1), c.slot1) << where;
    }
}

// --- the detector itself, on markers drawn upright on a white image ---------------------------

class DetectorRun : public ::testing::Test {
protected:
    static constexpr int kCell = 20;
    // Black square of a tag drawn at `origin` (its 6 x 6 inner cells, OpenCV pixel edges).
    static cv::Rect2d Square(cv::Point origin) {
        return cv::Rect2d(origin.x + kCell, origin.y + kCell, 6 * kCell, 6 * kCell);
    }
    const s32 method = 3, version = 3;
    SV_Calibrator calibrator{&method, &version};
};

TEST_F(DetectorRun, KeepsTheRigIdsAndSortsThemIntoSlots) {
    cv::Mat gray(1080, 1920, CV_8UC1, cv::Scalar(255));
    const cv::Point right(1400, 600), left(300, 500), other(900, 300);
    DrawTag(gray, 23, right, kCell);
    DrawTag(gray, 11, left, kCell);
    DrawTag(gray, 5, other, kCell);
    const cv::Mat before = gray.clone();

    std::array<double, 8> slot0, slot1;
    slot0.fill(-1.0);
    slot1.fill(-1.0);
    const std::string out = StdoutOf([&] { calibrator.InnerSV_AssignTagSlots(0, gray, slot0.data(), slot1.data()); });
    EXPECT_EQ(out, "3 tags detected\nvv3== chn : 0 Tags.size() 2\n");
    EXPECT_EQ(cv::norm(gray, before, cv::NORM_INF), 0.0);  // the detector blurs a copy

    // Corners in the detector's order: bottom-left, bottom-right, top-right, top-left of the
    // black square as drawn, in the detector's convention: pixel edges on integers, so the
    // square's edge at pixel index x0 is at x0, not at x0 - 0.5 as OpenCV would have it.
    for (const auto& [slot, origin] : {std::make_pair(slot0, left), std::make_pair(slot1, right)}) {
        const cv::Rect2d sq = Square(origin);
        const double expected[8] = {sq.x, sq.y + sq.height, sq.x + sq.width, sq.y + sq.height,
                                    sq.x + sq.width, sq.y, sq.x, sq.y};
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(slot[i], expected[i], 0.25) << "value " << i;
    }
}

TEST_F(DetectorRun, EveryRunPrintsItsCount) {
    cv::Mat blank(1080, 1920, CV_8UC1, cv::Scalar(255));
    std::vector<SV_TAG_DETECTION_S> tags(2);
    std::string out = StdoutOf([&] { EXPECT_EQ(calibrator.InnerSV_DetectTags(1, blank, 1, tags), -1); });
    EXPECT_EQ(out, "0 tags detected\n");
    EXPECT_TRUE(tags.empty());

    // Front and back cameras report their count only when it is two.
    std::array<double, 8> slot0, slot1;
    slot0.fill(-1.0);
    slot1.fill(-1.0);
    out = StdoutOf([&] { calibrator.InnerSV_AssignTagSlots(2, blank, slot0.data(), slot1.data()); });
    EXPECT_EQ(out, "0 tags detected\n");
    out = StdoutOf([&] { calibrator.InnerSV_AssignTagSlots(4, blank, slot0.data(), slot1.data()); });
    EXPECT_EQ(out, "0 tags detected\nvv3== chn : 4 Tags.size() 0\n");
    EXPECT_EQ(SlotRecord(slot0), -1);
    EXPECT_EQ(SlotRecord(slot1), -1);

    cv::Mat two = blank.clone();
    DrawTag(two, 11, {200, 400}, kCell);
    DrawTag(two, 23, {1500, 400}, kCell);
    out = StdoutOf([&] { calibrator.InnerSV_AssignTagSlots(3, two, slot0.data(), slot1.data()); });
    EXPECT_EQ(out, "2 tags detected\nvv2== chn : 3 Tags.size() 2\n");
}

TEST_F(DetectorRun, DetectAllTagsWritesEveryCameraAndKeepsMinusOneForALostMarker) {
    cv::Mat gray(1080, 1920, CV_8UC1, cv::Scalar(255));
    DrawTag(gray, 11, {1500, 400}, kCell);  // one marker in the right half
    cv::Mat rgb;
    cv::cvtColor(gray, rgb, cv::COLOR_GRAY2RGB);
    calibrator.srcMat[1] = rgb;
    calibrator.srcMat[2] = cv::Mat(1080, 1920, CV_8UC3, cv::Scalar::all(255));
    calibrator.tagPointMap[2].fill(7.0);  // replaced
    StdoutOf([&] { calibrator.InnerSV_DetectAllTags(); });
    ASSERT_EQ(calibrator.tagPointMap.size(), 2u);
    const auto& one = calibrator.tagPointMap[1];
    EXPECT_TRUE(std::all_of(one.begin(), one.begin() + 8, [](double v) { return v == -1.0; }));
    EXPECT_NEAR(one[8], Square({1500, 400}).x, 0.5);
    EXPECT_TRUE(std::all_of(calibrator.tagPointMap[2].begin(), calibrator.tagPointMap[2].end(),
                            [](double v) { return v == -1.0; }));
    EXPECT_FALSE(calibrator.InnerSV_CheckTagPoints());
}

// libapriltag reads and writes outside its buffers on images a few pixels wide or high (and
// crashes below 3 rows): such an image is not handed to it and counts as a run that finds
// nothing, whatever the blur.
TEST(TagDetector, ImagesTooSmallToShowAMarkerFindNothing) {
    const cv::Size sizes[] = {{1, 1}, {2, 2}, {100, 2}, {1, 500}, {4000, 1}, {3, 100}, {100, 3},
                              {6, 200}, {200, 6}, {15, 15}, {15, 1080}, {1920, 15}};
    for (const cv::Size size : sizes) {
        for (const s32 sigma : {1, 2, 3}) {
            cv::Mat gray(size, CV_8UC1);
            cv::randu(gray, 0, 256);
            std::vector<SV_TAG_RAW_DETECTION_S> raw(2);
            s32 result = -1;
            const std::string out = StdoutOf([&] { result = ISV_RunTagDetector(gray, sigma, raw); });
            EXPECT_EQ(result, 0) << size << " sigma " << sigma;
            EXPECT_TRUE(raw.empty()) << size << " sigma " << sigma;
            EXPECT_EQ(out, "0 tags detected\n") << size << " sigma " << sigma;
        }
    }
}

TEST(TagDetector, RefusesWhatIsNotAGrayImage) {
    std::vector<SV_TAG_RAW_DETECTION_S> raw(3);
    EXPECT_EQ(ISV_RunTagDetector(cv::Mat(), 1, raw), -1);
    EXPECT_EQ(ISV_RunTagDetector(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(0)), 1, raw), -1);
    EXPECT_TRUE(raw.empty());
}

}  // namespace
