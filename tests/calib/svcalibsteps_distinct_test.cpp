// The check that every camera was given an image of its own: the corner comparison on small
// hand-made corner sets, the image difference, the markers read at a camera's corners on the
// rendered rig (a copy reads alike; the camera half a turn away on a point-symmetric rig sees
// the other id at the very same corners), and the check over a run's images and corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <glog/logging.h>
#include <opencv2/core.hpp>

#include <opencv2/imgcodecs.hpp>

extern "C" {
#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
}

#include "log_capture.h"
#include "svcalibsteps.h"
#include "svmcalibratewithSixChnba.h"
#include "synthetic_rig.h"

namespace {

using norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T;
using svtest::LogCapture;

constexpr f64 kInf = std::numeric_limits<f64>::infinity();

// A marker's four corners (detector order): a square of side 40 turned a little, at (x, y).
std::array<f64, 8> Marker(f64 x, f64 y) {
    return {x, y, x + 39.5, y + 3.0, x + 36.5, y + 42.5, x - 3.0, y + 39.5};
}

SV_TAG_POINTS_T Corners(const std::array<f64, 8>& slot0, const std::array<f64, 8>& slot1) {
    SV_TAG_POINTS_T points;
    std::copy(slot0.begin(), slot0.end(), points.begin());
    std::copy(slot1.begin(), slot1.end(), points.begin() + 8);
    return points;
}

std::array<f64, 8> Lost() {
    std::array<f64, 8> slot;
    slot.fill(-1.0);
    return slot;
}

std::array<f64, 8> Moved(std::array<f64, 8> slot, f64 dx, f64 dy) {
    for (int i = 0; i < 8; i += 2) slot[i] += dx, slot[i + 1] += dy;
    return slot;
}

// The same corners in another order: the detector's first corner last.
std::array<f64, 8> Rotated(const std::array<f64, 8>& slot) {
    std::array<f64, 8> out;
    for (int i = 0; i < 8; ++i) out[i] = slot[(i + 2) % 8];
    return out;
}

TEST(CornerSetDistance, NearSetsOfOneCaptureAndFarSetsOfTwoCameras) {
    const std::array<f64, 8> a = Marker(300, 500), b = Marker(1400, 520);
    const SV_TAG_POINTS_T one = Corners(a, b);
    std::array<f64, 8> aWithOneLost = a;
    aWithOneLost[4] = -1.0;  // x of the third corner: that corner counts as lost
    const struct {
        SV_TAG_POINTS_T other;
        f64 distance;  // expected, pixels; -1: farther than 100
        bool coincide;
        const char* what;
    } kCases[] = {
        {one, 0.0, true, "the same corners"},
        {Corners(Moved(a, 0.3, -0.2), Moved(b, -0.25, 0.1)), std::hypot(0.3, 0.2), true, "every corner moved a little"},
        {Corners(Rotated(b), a), 0.0, true, "the markers in the other slots, corners in another order"},
        {Corners(Moved(a, 0.6, 0.6), b), std::hypot(0.6, 0.6), true, "one marker moved 0.85 px"},
        {Corners(Moved(a, 1.2, 0.9), b), 1.5, false, "one marker moved 1.5 px"},
        {Corners(Moved(a, 4.4, 0.0), Moved(b, -4.4, 0.0)), 4.4, false, "both markers 4.4 px off"},
        {Corners(a, Marker(900, 300)), std::hypot(500.0, 220.0), false, "one marker alike, the other elsewhere"},
        {Corners(a, Lost()), -1.0, false, "the other camera kept one marker only"},
        {Corners(Lost(), Lost()), kInf, false, "no corner found"},
    };
    for (const auto& k : kCases) {
        const f64 d = ISV_CornerSetDistance(one, k.other);
        if (std::isinf(k.distance)) {
            EXPECT_TRUE(std::isinf(d)) << k.what << ": " << d;
        } else if (k.distance < 0.0) {
            EXPECT_GT(d, 100.0) << k.what;
        } else {
            EXPECT_NEAR(d, k.distance, 1e-9) << k.what;
        }
        EXPECT_EQ(ISV_CornerSetDistance(k.other, one), d) << k.what << ": either order";
        EXPECT_EQ(ISV_CornersCoincide(one, k.other), k.coincide) << k.what;
    }
    // One marker seen by both: four corners are enough; three are not.
    EXPECT_EQ(ISV_CornerSetDistance(Corners(Lost(), b), Corners(b, Lost())), 0.0);
    EXPECT_TRUE(std::isinf(ISV_CornerSetDistance(Corners(aWithOneLost, Lost()), Corners(a, Lost()))));
}

TEST(ImageDifference, EvensOutPixelNoiseButNotAnotherPicture) {
    cv::Mat flat(64, 96, CV_8UC3, cv::Scalar(100, 100, 100));
    // A checker of +-20 at single pixels: re-encoding noise that the reduction evens out.
    cv::Mat noisy = flat.clone();
    for (int y = 0; y < noisy.rows; ++y)
        for (int x = 0; x < noisy.cols; ++x) noisy.at<cv::Vec3b>(y, x) = cv::Vec3b::all((x + y) % 2 ? 120 : 80);
    cv::Mat brighter(64, 96, CV_8UC3, cv::Scalar(110, 110, 110));
    EXPECT_EQ(ISV_ImageDifference(flat, flat.clone()), 0.0);
    EXPECT_LT(ISV_ImageDifference(flat, noisy), 0.01);
    EXPECT_NEAR(ISV_ImageDifference(flat, brighter), 10.0, 1e-9);
    EXPECT_TRUE(std::isinf(ISV_ImageDifference(flat, flat(cv::Rect(0, 0, 96, 48)).clone())));
    EXPECT_TRUE(std::isinf(ISV_ImageDifference(flat, cv::Mat())));
}

// The 16 code cells of a tag16h5 id as ISV_ReadMarkerCode gives them: rows 2 to 5 of the
// printed bitmap, columns 2 to 5, the first cell in the highest bit, 1 white.
s32 CodeOf(s32 id) {
    apriltag_family_t* family = tag16h5_create();
    image_u8_t* bitmap = apriltag_to_image(family, static_cast<uint32_t>(id));
    s32 code = 0;
    for (int r = 2; r < 6; ++r)
        for (int c = 2; c < 6; ++c) code = (code << 1) | (bitmap->buf[r * bitmap->stride + c] ? 1 : 0);
    image_u8_destroy(bitmap);
    tag16h5_destroy(family);
    return code;
}

int CellsApart(s32 a, s32 b) {
    int n = 0;
    for (s32 d = a ^ b; d != 0; d &= d - 1) ++n;
    return n;
}

SV_TAG_POINTS_T TruthCorners(const svtest::SyntheticRig& rig, s32 camera) {
    const std::array<f64, 16> truth = rig.detectorCorners(camera);
    SV_TAG_POINTS_T points;
    std::copy(truth.begin(), truth.end(), points.begin());
    return points;
}

// Each camera's two markers read as the codes of their ids (11 for markers 0, 2, 4; 23 for 1,
// 3, 5), whatever their turn in the image, with both lenses; what cannot be read gives -1.
TEST(ReadMarkerCode, ReadsTheIdOfTheMarkerAtACamerasCorners) {
    ASSERT_GE(CellsApart(CodeOf(11), CodeOf(23)), 5);
    for (const svtest::RigLens lens : {svtest::RigLens::Default, svtest::RigLens::Strong}) {
        svtest::RigOptions options;
        options.eLens = lens;
        const svtest::SyntheticRig rig(options);
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            const SV_TAG_POINTS_T corners = TruthCorners(rig, c);
            for (int slot = 0; slot < 2; ++slot) {
                const s32 marker = svtest::SyntheticRig::kSlotMarkers[c][slot];
                EXPECT_EQ(ISV_ReadMarkerCode(rig.image(c), &corners[8 * slot]), CodeOf(rig.marker(marker).s32TagId))
                    << "camera " << c << " marker " << marker;
            }
        }
        const SV_TAG_POINTS_T lost = Corners(Lost(), Lost());
        EXPECT_EQ(ISV_ReadMarkerCode(rig.image(0), &lost[0]), -1);
        const std::array<f64, 8> outside = Marker(1900, 1070);
        EXPECT_EQ(ISV_ReadMarkerCode(rig.image(0), outside.data()), -1);
        const std::array<f64, 8> ground = Marker(960, 1000);  // plain ground: no border, no ring
        EXPECT_EQ(ISV_ReadMarkerCode(rig.image(0), ground.data()), -1);
    }
}

// A precise point-symmetric rig: cameras half a turn apart (0 and 5, 1 and 4, 2 and 3) have
// their corners at the same pixels, but not the same markers there; a JPEG copy of a camera's
// image has the same markers at its corners.
TEST(MarkersAgree, OneCaptureDoesAndTheCameraHalfATurnAwayDoesNot) {
    svtest::RigOptions options;
    options.bPointSymmetric = true;
    options.bDecoy = false;
    options.f64MountAngleErrDeg = options.f64MountPosErr = 0.0;
    options.f64MarkerPosErr = options.f64MarkerYawErrDeg = 0.0;
    const svtest::SyntheticRig rig(options);
    for (const auto& pair : {std::make_pair(0, 5), std::make_pair(1, 4), std::make_pair(2, 3)}) {
        const SV_TAG_POINTS_T a = TruthCorners(rig, pair.first), b = TruthCorners(rig, pair.second);
        ASSERT_TRUE(ISV_CornersCoincide(a, b)) << pair.first << "/" << pair.second;
        EXPECT_FALSE(ISV_MarkersAgree(rig.image(pair.first), a, rig.image(pair.second), b))
            << pair.first << "/" << pair.second;
        std::vector<u8> jpeg;
        cv::imencode(".jpg", rig.image(pair.first), jpeg, {cv::IMWRITE_JPEG_QUALITY, 30});
        const cv::Mat copy = cv::imdecode(jpeg, cv::IMREAD_COLOR);
        EXPECT_TRUE(ISV_MarkersAgree(rig.image(pair.first), a, copy, a)) << pair.first;
        // The same corners named from another first corner: the marker turned.
        SV_TAG_POINTS_T turned = a;
        for (int i = 0; i < 8; ++i) turned[i] = a[(i + 2) % 8];
        EXPECT_FALSE(ISV_MarkersAgree(rig.image(pair.first), a, copy, turned)) << pair.first;
    }
}

// The six-camera detection's corners of the given cameras' images.
std::map<s32, SV_TAG_POINTS_T> Detected(const std::map<s32, cv::Mat>& images) {
    std::map<s32, SV_TAG_POINTS_T> corners;
    ISV_DetectAllTags(images, corners, ISV_DetectSixChnTagSlots);
    return corners;
}

// A short car's side cameras see the three markers of their side and take two of them: from one
// capture the front camera of a side takes the front two, the rear camera the rear two, so their
// corners lie apart. The capture saved again and given for the other camera of its side still
// holds, in both images, the markers either camera took, at their corners: refused, with both
// cameras named; the car's own six images pass.
TEST(CheckDistinctImages, OneCaptureForTwoCamerasThatTakeDifferentMarkersOfIt) {
    const svtest::SyntheticRig rig(svtest::RigShortCar());
    std::map<s32, cv::Mat> images;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        images[c] = rig.image(c);
        const s32 far = svtest::SyntheticRig::kFarMarkers[c];
        if (far >= 0) {
            ASSERT_TRUE(rig.markerFindable(c, far)) << "camera " << c;
        }
    }
    const std::map<s32, SV_TAG_POINTS_T> corners = Detected(images);
    {
        LogCapture log;
        EXPECT_TRUE(ISV_CheckDistinctImages(images, corners));
        EXPECT_EQ(log.Count(google::GLOG_ERROR), 0);
    }
    const struct {
        s32 from, to;
        int quality;
        const char* line;
    } kCases[] = {
        {0, 4, 75, "cameras 0 (left) and 4 (second left) were given the same image: the markers either of them took read "
                   "alike at the same corners in both images"},
        {0, 4, 92, "cameras 0 (left) and 4 (second left) were given the same image: the markers either of them took"},
        {1, 5, 85, "cameras 1 (right) and 5 (second right) were given the same image: the markers either of them took"},
        {5, 1, 75, "cameras 1 (right) and 5 (second right) were given the same image: the markers either of them took"},
    };
    for (const auto& k : kCases) {
        std::map<s32, cv::Mat> given = images;
        given[k.to] = svtest::RigImageSavedAgain(images.at(k.from), k.quality);
        std::map<s32, SV_TAG_POINTS_T> taken = corners;
        taken[k.to] = Detected({{k.to, given[k.to]}}).at(k.to);
        // Different markers taken: no corner set coincides, but the markers either took lie in
        // both images, read alike.
        EXPECT_GT(ISV_CornerSetDistance(taken.at(k.from), taken.at(k.to)), 100.0) << k.from << " as " << k.to;
        const SV_MARKER_SHARE_S share = ISV_ShareMarkers(given.at(k.from), taken.at(k.from), given.at(k.to), taken.at(k.to));
        EXPECT_EQ(share.s32Shared, 4) << k.from << " as " << k.to;
        EXPECT_EQ(share.s32Differing, 0) << k.from << " as " << k.to;
        LogCapture log;
        EXPECT_FALSE(ISV_CheckDistinctImages(given, taken)) << k.from << " as " << k.to;
        const auto lines = log.StartingWith("cameras ");
        ASSERT_EQ(lines.size(), 1u) << k.from << " as " << k.to;
        EXPECT_EQ(lines[0].compare(0, std::string(k.line).size(), k.line), 0) << lines[0];
    }
}

// Small three-byte images and hand-made corners: which pairs the check refuses and the line it
// gives, for the first such pair.
TEST(CheckDistinctImages, RefusesTheFirstPairGivenOneCapture) {
    auto image = [](int seed) {
        cv::Mat m(48, 64, CV_8UC3);
        cv::RNG rng(static_cast<uint64>(seed));
        rng.fill(m, cv::RNG::UNIFORM, 0, 200);
        return m;
    };
    std::map<s32, SV_TAG_POINTS_T> far;
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) far[c] = Corners(Marker(100 + 50 * c, 200), Marker(900, 100 + 70 * c));
    const std::map<s32, cv::Mat> distinct = [&] {
        std::map<s32, cv::Mat> m;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) m[c] = image(c + 1);
        return m;
    }();

    struct Case {
        const char* what;
        std::map<s32, cv::Mat> images;
        std::map<s32, SV_TAG_POINTS_T> corners;
        std::string line;  // empty: accepted
    };
    std::vector<Case> cases;
    cases.push_back({"six images of their own", distinct, far, ""});
    {
        Case k{"camera 0's pixels also for camera 4 (own buffer), corners lost", distinct, far,
               "cameras 0 (left) and 4 (second left) were given the same image: the same pixels"};
        k.images[4] = k.images[0].clone();
        k.corners[0] = k.corners[4] = Corners(Lost(), Lost());
        cases.push_back(k);
    }
    {
        Case k{"camera 5's capture slightly changed for camera 1, corners alike", distinct, far,
               "cameras 1 (right) and 5 (second right) were given the same image: their marker corners lie within "
               "0.20 px of each other, the markers there read alike and their pixels differ by 1.00 grey levels on "
               "average"};
        k.images[1] = k.images[5] + cv::Scalar::all(1);
        k.corners[5] = Corners(Marker(350, 200), Marker(900, 450));
        k.corners[1] = Corners(Moved(Marker(900, 450), 0.2, 0.0), Marker(350, 200));
        cases.push_back(k);
    }
    {
        Case k{"the same capture's corners, one marker named from another first corner", distinct, far, ""};
        k.images[1] = k.images[5] + cv::Scalar::all(1);
        k.corners[5] = Corners(Marker(350, 200), Marker(900, 450));
        k.corners[1] = Corners(Moved(Rotated(Marker(900, 450)), 0.2, 0.0), Marker(350, 200));
        cases.push_back(k);
    }
    {
        Case k{"coinciding corners of two different pictures", distinct, far, ""};
        k.corners[3] = k.corners[2];
        cases.push_back(k);
    }
    {
        Case k{"the same pixels in an image of another size", distinct, far, ""};
        k.images[3] = k.images[2](cv::Rect(0, 0, 64, 40)).clone();
        cases.push_back(k);
    }
    for (const Case& k : cases) {
        LogCapture log;
        EXPECT_EQ(ISV_CheckDistinctImages(k.images, k.corners), k.line.empty()) << k.what;
        if (k.line.empty()) {
            EXPECT_EQ(log.Count(google::GLOG_ERROR), 0) << k.what;
        } else {
            EXPECT_EQ(log.Count(google::GLOG_ERROR, k.line), 1) << k.what;
            EXPECT_EQ(log.Count(google::GLOG_ERROR), 1) << k.what;
        }
    }
}

}  // namespace
