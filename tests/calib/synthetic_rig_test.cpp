// The synthetic rig is what it claims to be: its images show the markers where its truth says,
// the engine's detector run finds exactly each camera's two markers in the engine's slot order,
// and the image circle leads the engine's circle estimate close to the true focal length and
// principal point.
#include "synthetic_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "log_capture.h"
#include "svcalibsteps.h"
#include "temp_dir.h"

namespace {

using svtest::RigLens;
using svtest::RigMarker;
using svtest::RigOptions;
using svtest::SyntheticRig;

constexpr f64 kPi = 3.14159265358979323846;

// Rigs are built on first use and shared by the cases of one test process; a truth-only rig
// skips the rendering.
const SyntheticRig& rigWith(RigLens lens, bool render = true) {
    static std::map<std::pair<RigLens, bool>, std::unique_ptr<SyntheticRig>> rigs;
    std::unique_ptr<SyntheticRig>& rig = rigs[{lens, render}];
    if (!rig) {
        RigOptions options;
        options.eLens = lens;
        options.bRender = render;
        rig.reset(new SyntheticRig(options));
    }
    return *rig;
}

struct Detection {
    int id;
    double margin;
    cv::Point2d corners[4];  // libapriltag's order and pixel convention
    double maxX() const {
        double m = corners[0].x;
        for (const cv::Point2d& p : corners) m = std::max(m, p.x);
        return m;
    }
};

// libapriltag as the engine runs it (ISV_RunTagDetector: tag16h5 with 2 bits of correction,
// 1 thread, decimation 1.0, quad sigma 1, edge refinement, decode sharpening 0.5) on the gray
// image the engine makes (BGR weights on the bytes as stored, the first byte weighted as
// blue). The count line the detector run prints stays off the test's output.
std::vector<Detection> detect(const cv::Mat& rgb) {
    cv::Mat gray;
    ISV_SourceToGray(rgb, gray);
    std::vector<SV_TAG_RAW_DETECTION_S> raw;
    svtest::StdoutOf([&] { EXPECT_EQ(ISV_RunTagDetector(gray, 1, raw), 0); });
    std::vector<Detection> out;
    for (const SV_TAG_RAW_DETECTION_S& d : raw) {
        Detection det{d.s32Id, d.f64DecisionMargin, {}};
        for (int k = 0; k < 4; ++k) det.corners[k] = cv::Point2d(d.f64Corners[k][0], d.f64Corners[k][1]);
        out.push_back(det);
    }
    return out;
}

// The detections the engine keeps before its slot rules: ids 11 and 23 above margin 60.
std::vector<Detection> kept(const std::vector<Detection>& all, int id1 = 11, int id2 = 23) {
    std::vector<Detection> out;
    for (const Detection& d : all)
        if ((d.id == id1 || d.id == id2) && d.margin > 60.0) out.push_back(d);
    return out;
}

double cornerError(const Detection& d, const std::array<cv::Point2d, 4>& truth) {
    double worst = 0.0;
    for (int k = 0; k < 4; ++k) {
        const cv::Point2d t = truth[k] + cv::Point2d(SyntheticRig::kDetectorPixelOffset,
                                                     SyntheticRig::kDetectorPixelOffset);
        worst = std::max(worst, std::hypot(d.corners[k].x - t.x, d.corners[k].y - t.y));
    }
    return worst;
}

// Each camera's two markers, found as the engine would find them, against the truth.
void expectCamerasSeeTheirMarkers(const SyntheticRig& rig, double tolerancePx) {
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        SCOPED_TRACE("camera " + std::to_string(c));
        const std::vector<Detection> all = detect(rig.image(c));
        const std::vector<Detection> tags = kept(all);
        ASSERT_EQ(tags.size(), 2u);
        // Slot 0 is the detection with the smaller largest corner x.
        const Detection& left = tags[0].maxX() < tags[1].maxX() ? tags[0] : tags[1];
        const Detection& right = tags[0].maxX() < tags[1].maxX() ? tags[1] : tags[0];
        const std::array<f64, 16> expected = rig.detectorCorners(c);
        for (int s = 0; s < 2; ++s) {
            const Detection& d = s == 0 ? left : right;
            const s32 m = SyntheticRig::kSlotMarkers[c][s];
            EXPECT_EQ(d.id, rig.marker(m).s32TagId) << "slot " << s;
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(d.corners[k].x, expected[s * 8 + 2 * k], tolerancePx) << "slot " << s << " corner " << k;
                EXPECT_NEAR(d.corners[k].y, expected[s * 8 + 2 * k + 1], tolerancePx) << "slot " << s << " corner " << k;
            }
        }
        // The decoy shows where the geometry says it does, and nowhere else.
        const std::vector<Detection> decoys = kept(all, SyntheticRig::kDecoyTagId, SyntheticRig::kDecoyTagId);
        if (rig.markerVisible(c, -1)) {
            ASSERT_EQ(decoys.size(), 1u);
            std::array<cv::Point2d, 4> truth;
            ASSERT_TRUE(rig.markerCorners(c, -1, &truth));
            EXPECT_LT(cornerError(decoys[0], truth), tolerancePx);
        } else {
            EXPECT_TRUE(decoys.empty());
        }
    }
}

// The engine's first intrinsics from the image circle (ISV_EstimateImageCircle on a copy: it
// paints into its image), with the radius of the circle it found, r = f * pi / 2 + 31.
struct CircleEstimate {
    double f, cx, cy, r;
};

CircleEstimate estimateCircle(const cv::Mat& rgb) {
    cv::Mat img = rgb.clone();
    SV_CAMERA_INTRINSIC_S found = {};
    EXPECT_EQ(ISV_EstimateImageCircle(img, &found, 15), 0);
    return {found.f64Fx, found.f64Cx, found.f64Cy, found.f64Fx * kPi / 2.0 + 31.0};
}

}  // namespace

// The truth is self-consistent: the projection is OpenCV's fisheye model, the Tag0 frame is
// marker 0's model frame, markers are squares of side 78 whose corners run counter-clockwise
// seen from above, and the key table pairs every marker with its two cameras.
TEST(SyntheticRigTruth, FramesAndProjectionAgree) {
    const SyntheticRig& rig = rigWith(RigLens::Default, false);
    const RigMarker& m0 = rig.marker(0);
    const cv::Point3d model[4] = {{0, 0, 0}, {78, 0, 0}, {78, 78, 0}, {0, 78, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(m0.aCornersTag0[k].x, model[k].x, 1e-9);
        EXPECT_NEAR(m0.aCornersTag0[k].y, model[k].y, 1e-9);
        EXPECT_NEAR(m0.aCornersTag0[k].z, 0.0, 1e-9);
    }
    EXPECT_NEAR(m0.f64YawTag0, 0.0, 1e-12);

    std::map<s32, int> sightings;
    for (s32 i = 0; i < SyntheticRig::kMarkerCount; ++i) {
        const RigMarker& m = rig.marker(i);
        SCOPED_TRACE("marker " + std::to_string(i));
        EXPECT_TRUE(m.s32TagId == 11 || m.s32TagId == 23);
        for (int k = 0; k < 4; ++k) {
            const cv::Point3d a = m.aCornersTag0[k], b = m.aCornersTag0[(k + 1) % 4];
            EXPECT_NEAR(cv::norm(b - a), 78.0, 1e-9);
            EXPECT_NEAR(a.z, 0.0, 1e-9);
        }
        const cv::Point3d e1 = m.aCornersWorld[1] - m.aCornersWorld[0];
        const cv::Point3d e3 = m.aCornersWorld[3] - m.aCornersWorld[0];
        EXPECT_NEAR(e1.cross(e3).z, 78.0 * 78.0, 1e-6);  // counter-clockwise from above
        EXPECT_NEAR(std::atan2(e1.y, e1.x), m.f64YawWorld, 1e-12);
        // Corner 0 and the yaw in the Tag0 frame, as the engine's ground poses report them.
        const cv::Point3d t1 = m.aCornersTag0[1] - m.aCornersTag0[0];
        EXPECT_NEAR(std::remainder(std::atan2(t1.y, t1.x) - m.f64YawTag0, 2 * kPi), 0.0, 1e-12);
    }
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c)
        for (s32 m : SyntheticRig::kSlotMarkers[c]) ++sightings[m];
    for (s32 i = 0; i < SyntheticRig::kMarkerCount; ++i) EXPECT_EQ(sightings[i], 2) << "marker " << i;

    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        SCOPED_TRACE("camera " + std::to_string(c));
        const svtest::RigCamera& cam = rig.camera(c);
        EXPECT_EQ(cam.s32Camera, c);
        EXPECT_DOUBLE_EQ(cam.mK(0, 0), cam.mK(1, 1));
        EXPECT_DOUBLE_EQ(cam.vD[0], 1.0 / cam.f64P);
        // Centres: C = -R^T t in both frames, and the Tag0 centre is the world centre moved.
        cv::Matx33d r;
        cv::Rodrigues(cam.vRvecWorld, r);
        EXPECT_LT(cv::norm(-(r.t() * cam.vTvecWorld) - cam.vCentreWorld), 1e-9);
        cv::Rodrigues(cam.vRvecTag0, r);
        EXPECT_LT(cv::norm(-(r.t() * cam.vTvecTag0) - cam.vCentreTag0), 1e-9);
        const cv::Vec4d c0 = rig.tag0FromWorld() *
                             cv::Vec4d(cam.vCentreWorld[0], cam.vCentreWorld[1], cam.vCentreWorld[2], 1);
        EXPECT_LT(cv::norm(cv::Vec3d(c0[0], c0[1], c0[2]) - cam.vCentreTag0), 1e-9);
        EXPECT_GT(cam.vCentreTag0[2], 100.0);  // cameras above the ground, z up

        // project() is cv::fisheye::projectPoints for points in front of the camera, and
        // the Tag0 pose sees the same pixels as the world pose.
        for (s32 m : SyntheticRig::kSlotMarkers[c]) {
            std::vector<cv::Point3d> world(rig.marker(m).aCornersWorld.begin(), rig.marker(m).aCornersWorld.end());
            std::vector<cv::Point3d> tag0(rig.marker(m).aCornersTag0.begin(), rig.marker(m).aCornersTag0.end());
            std::vector<cv::Point2d> cvWorld, cvTag0;
            cv::fisheye::projectPoints(world, cvWorld, cam.vRvecWorld, cam.vTvecWorld, cam.mK, cam.vD);
            cv::fisheye::projectPoints(tag0, cvTag0, cam.vRvecTag0, cam.vTvecTag0, cam.mK, cam.vD);
            for (int k = 0; k < 4; ++k) {
                cv::Point2d p, q;
                ASSERT_TRUE(rig.project(c, world[k], &p));
                ASSERT_TRUE(rig.projectTag0(c, tag0[k], &q));
                EXPECT_LT(cv::norm(p - cvWorld[k]), 1e-6);
                EXPECT_LT(cv::norm(q - cvTag0[k]), 1e-6);
            }
        }
        // Slot 0 lies farther left in the image than slot 1 (largest corner x).
        std::array<cv::Point2d, 4> a, b;
        ASSERT_TRUE(rig.markerCorners(c, SyntheticRig::kSlotMarkers[c][0], &a));
        ASSERT_TRUE(rig.markerCorners(c, SyntheticRig::kSlotMarkers[c][1], &b));
        auto maxX = [](const std::array<cv::Point2d, 4>& p) {
            return std::max(std::max(p[0].x, p[1].x), std::max(p[2].x, p[3].x));
        };
        EXPECT_LT(maxX(a), maxX(b));
        // Exactly the two markers of the key table are in view.
        for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m) {
            const bool own = m == SyntheticRig::kSlotMarkers[c][0] || m == SyntheticRig::kSlotMarkers[c][1];
            EXPECT_EQ(rig.markerVisible(c, m), own) << "marker " << m;
        }
        EXPECT_EQ(rig.markerVisible(c, -1), c == SV_ENUM_CAMERA_FRONT);
    }
}

// Across the vehicle sizes the rig supports, each camera has exactly its two markers of the
// key table in view, the decoy only the front camera, and slot 0 lies left of slot 1.
TEST(SyntheticRigTruth, LayoutHoldsAcrossVehicleSizes) {
    for (const RigLens lens : {RigLens::Default, RigLens::Strong})
        for (const double width : {180.0, 300.0})
            for (const double length : {800.0, 1500.0}) {
                RigOptions options;
                options.eLens = lens;
                options.f64VehicleWidth = width;
                options.f64VehicleLength = length;
                options.bRender = false;
                const SyntheticRig rig(options);
                EXPECT_TRUE(rig.image(0).empty());
                for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
                    SCOPED_TRACE("size " + std::to_string(width) + " x " + std::to_string(length) +
                                 " camera " + std::to_string(c));
                    for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m) {
                        const bool own = m == SyntheticRig::kSlotMarkers[c][0] || m == SyntheticRig::kSlotMarkers[c][1];
                        EXPECT_EQ(rig.markerVisible(c, m), own) << "marker " << m;
                    }
                    EXPECT_EQ(rig.markerVisible(c, -1), c == SV_ENUM_CAMERA_FRONT);
                    const std::array<f64, 16> slots = rig.detectorCorners(c);
                    const double left = std::max({slots[0], slots[2], slots[4], slots[6]});
                    const double right = std::max({slots[8], slots[10], slots[12], slots[14]});
                    EXPECT_LT(left, right);
                }
            }
}

// A short car's side cameras see the whole of their side: each finds its own two markers and
// the far corner marker of its side, beyond its own two on the side the detection's rule for
// three markers leaves out (cameras 0 and 5 keep the two farthest right, 1 and 4 the two
// farthest left); its end cameras find their own two only. Markers laid alike lie at the
// turn the options give, up to their placement errors.
TEST(SyntheticRigTruth, AShortCarsSideCamerasSeeTheThreeMarkersOfTheirSide) {
    RigOptions options = svtest::RigShortCar();
    options.bRender = false;
    const SyntheticRig car(options);
    const auto& kFar = SyntheticRig::kFarMarkers;
    auto position = [&](s32 c, s32 m) {
        std::array<cv::Point2d, 4> px;
        EXPECT_TRUE(car.markerCorners(c, m, &px));
        return std::max({px[0].x, px[1].x, px[2].x, px[3].x});
    };
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        SCOPED_TRACE("camera " + std::to_string(c));
        for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m) {
            const bool own = m == SyntheticRig::kSlotMarkers[c][0] || m == SyntheticRig::kSlotMarkers[c][1];
            EXPECT_EQ(car.markerFindable(c, m), own || m == kFar[c]) << "marker " << m;
        }
        if (kFar[c] < 0) continue;
        const f64 far = position(c, kFar[c]);
        const f64 a = position(c, SyntheticRig::kSlotMarkers[c][0]), b = position(c, SyntheticRig::kSlotMarkers[c][1]);
        if (c == SV_ENUM_CAMERA_LEFT || c == SV_ENUM_CAMERA_EXTEND2) {
            EXPECT_LT(far, std::min(a, b));
        } else {
            EXPECT_GT(far, std::max(a, b));
        }
    }
    options.f64MarkerTurnDeg = 0.0;
    const SyntheticRig square(options);
    for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m)
        EXPECT_NEAR(square.marker(m).f64YawWorld, 0.0, options.f64MarkerYawErrDeg * kPi / 180.0 + 1e-12) << m;
}

// The other mounts the options give keep the layout as the detector meets it: each camera can
// find exactly its own two markers (markerFindable: a far marker a few pixels high in a mirror
// camera's lens field cannot be found), the decoy only the front camera, slot 0 left of slot 1.
// Mirror arms put cameras 0 and 1 ahead of the front camera; the end mounts put the end
// cameras off the centre line and turn them; a point-symmetric rig without errors shows each
// camera's markers at the very pixels of its half-turn partner's.
TEST(SyntheticRigTruth, LayoutHoldsForMirrorArmsOffMiddleMarkersCarsAndPointSymmetry) {
    auto offMiddle = [](f64 width, f64 length, f64 ahead, f64 setIn, f64 height, RigLens lens) {
        RigOptions o;
        o.eLens = lens;
        o.f64VehicleWidth = width;
        o.f64VehicleLength = length;
        o.f64SideMarkerAhead = ahead;
        for (auto& m : o.aSideMounts) {
            m.f64SetIn = setIn;
            m.f64Height = height;
        }
        return o;
    };
    // A car whose end cameras sit 40 off the centre line in opposite directions, turned 5
    // degrees towards the left (front) and the right (back) and looking 15 and 20 degrees down.
    RigOptions carEndsOff = svtest::RigCarWithEndCamerasOff(40.0, 5.0);
    RigOptions symmetric;
    symmetric.bPointSymmetric = true;
    symmetric.f64MountAngleErrDeg = symmetric.f64MountPosErr = 0.0;
    symmetric.f64MarkerPosErr = symmetric.f64MarkerYawErrDeg = 0.0;
    const struct {
        const char* what;
        RigOptions options;
    } kRigs[] = {
        {"mirror arms 0 ahead", svtest::RigWithMirrorArms(0.0)},
        {"mirror arms 30 ahead", svtest::RigWithMirrorArms(30.0)},
        {"mirror arms 60 ahead", svtest::RigWithMirrorArms(60.0)},
        {"side markers 250 ahead, cameras 320 up 120 in",
         offMiddle(270, 1400, 250, 120, 320, RigLens::Default)},
        {"side markers 300 behind, strong lens", offMiddle(250, 1200, -300, NAN, 250, RigLens::Strong)},
        {"point-symmetric without errors", symmetric},
        {"car", svtest::RigCar()},
        {"car, end cameras 40 off the centre line and turned 5 degrees", carEndsOff},
    };
    for (const auto& k : kRigs) {
        for (u32 seed : {1u, 2u, 3u}) {
            RigOptions options = k.options;
            options.u32Seed = seed;
            options.bRender = false;
            const SyntheticRig rig(options);
            for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
                SCOPED_TRACE(std::string(k.what) + ", seed " + std::to_string(seed) + ", camera " + std::to_string(c));
                for (s32 m = 0; m < SyntheticRig::kMarkerCount; ++m) {
                    const bool own = m == SyntheticRig::kSlotMarkers[c][0] || m == SyntheticRig::kSlotMarkers[c][1];
                    EXPECT_EQ(rig.markerFindable(c, m), own) << "marker " << m;
                    if (own) {
                        EXPECT_TRUE(rig.markerVisible(c, m)) << "marker " << m;
                    }
                }
                if (rig.decoy()) {
                    EXPECT_EQ(rig.markerFindable(c, -1), c == SV_ENUM_CAMERA_FRONT);
                }
                const std::array<f64, 16> slots = rig.detectorCorners(c);
                EXPECT_LT(std::max({slots[0], slots[2], slots[4], slots[6]}),
                          std::max({slots[8], slots[10], slots[12], slots[14]}));
            }
        }
    }
    const SyntheticRig mirrors(svtest::RigWithMirrorArms(30.0));
    for (s32 c : {SV_ENUM_CAMERA_LEFT, SV_ENUM_CAMERA_RIGHT})
        EXPECT_NEAR(mirrors.camera(c).vCentreWorld[1] - mirrors.camera(SV_ENUM_CAMERA_FRONT).vCentreWorld[1], 20.0, 10.0);
    // The end mounts as the options give them, up to the mounts' errors (5 units, 1 degree a
    // axis): headings on the ground from +x towards +y, 90 straight ahead.
    carEndsOff.bRender = false;
    const SyntheticRig car(carEndsOff);
    const struct {
        s32 camera;
        double x, z, headingDeg, tiltDeg;
    } kEnds[] = {{SV_ENUM_CAMERA_FRONT, 40.0, 60.0, 95.0, 15.0}, {SV_ENUM_CAMERA_BACK, -40.0, 100.0, -85.0, 20.0}};
    for (const auto& e : kEnds) {
        const svtest::RigCamera& cam = car.camera(e.camera);
        cv::Matx33d R;
        cv::Rodrigues(cam.vRvecWorld, R);
        EXPECT_NEAR(cam.vCentreWorld[0], e.x, 5.0) << e.camera;
        EXPECT_NEAR(cam.vCentreWorld[2], e.z, 5.0) << e.camera;
        EXPECT_NEAR(std::atan2(R(2, 1), R(2, 0)) * 180.0 / CV_PI, e.headingDeg, 2.0) << e.camera;
        EXPECT_NEAR(-std::asin(R(2, 2)) * 180.0 / CV_PI, e.tiltDeg, 2.0) << e.camera;
    }
    EXPECT_DOUBLE_EQ(car.vehicleHeight(), 150.0);
    symmetric.bRender = false;
    const SyntheticRig exact(symmetric);
    for (const auto& pair : {std::make_pair(0, 5), std::make_pair(1, 4), std::make_pair(2, 3)}) {
        const std::array<f64, 16> a = exact.detectorCorners(pair.first), b = exact.detectorCorners(pair.second);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << pair.first << "/" << pair.second << " value " << i;
    }
}

// The aligned vehicle frame puts the front camera straight ahead of the back camera and the
// origin midway between the side and the end cameras.
TEST(SyntheticRigTruth, AlignedFrameIsCentredBetweenTheCameras) {
    const SyntheticRig& rig = rigWith(RigLens::Default, false);
    const cv::Matx44d a = rig.alignedFromWorld();
    cv::Vec3d c[SV_CAMERA_COUNT];
    for (s32 i = 0; i < SV_CAMERA_COUNT; ++i) {
        const cv::Vec3d w = rig.camera(i).vCentreWorld;
        const cv::Vec4d p = a * cv::Vec4d(w[0], w[1], w[2], 1);
        c[i] = cv::Vec3d(p[0], p[1], p[2]);
        EXPECT_NEAR(p[2], w[2], 1e-9);  // heights are kept
    }
    EXPECT_NEAR(c[SV_ENUM_CAMERA_FRONT][0] - c[SV_ENUM_CAMERA_BACK][0], 0.0, 1e-9);
    EXPECT_GT(c[SV_ENUM_CAMERA_FRONT][1], 0.0);
    EXPECT_NEAR(c[SV_ENUM_CAMERA_LEFT][0] + c[SV_ENUM_CAMERA_RIGHT][0], 0.0, 1e-9);
    EXPECT_NEAR(c[SV_ENUM_CAMERA_FRONT][1] + c[SV_ENUM_CAMERA_BACK][1], 0.0, 1e-9);
    EXPECT_LT(c[SV_ENUM_CAMERA_LEFT][0], 0.0);  // left camera on the left, x to the right
}

// The images are 1920 x 1080 records of code 3 pointing into the rig, one per camera.
TEST(SyntheticRigImages, RecordsAndMapDescribeTheImages) {
    const SyntheticRig& rig = rigWith(RigLens::Default);
    const CameraImageMap map = rig.imageMap();
    ASSERT_EQ(map.size(), static_cast<size_t>(SV_CAMERA_COUNT));
    for (const auto& entry : map) {
        const SV_CALI_IMAGE_S& r = entry.second;
        EXPECT_EQ(r.s32Channel, 3);
        EXPECT_EQ(r.s32Width, 1920);
        EXPECT_EQ(r.s32Height, 1080);
        EXPECT_EQ(r.pu8Data, rig.image(entry.first).data);
        EXPECT_TRUE(rig.image(entry.first).isContinuous());
        EXPECT_EQ(rig.image(entry.first).type(), CV_8UC3);
    }
    // Bytes are R, G, B: the sky (top middle of the circle) is bluer than it is red.
    const cv::Vec3b sky = rig.image(SV_ENUM_CAMERA_FRONT).at<cv::Vec3b>(30, 960);
    EXPECT_GT(sky[2], sky[0]);
}

TEST(SyntheticRigDetection, DefaultLensGivesEachCameraItsTwoMarkersInSlotOrder) {
    expectCamerasSeeTheirMarkers(rigWith(RigLens::Default), 1.0);
}

TEST(SyntheticRigDetection, StrongLensGivesEachCameraItsTwoMarkersInSlotOrder) {
    expectCamerasSeeTheirMarkers(rigWith(RigLens::Strong), 1.0);
}

// The detector's corner order pairs with the model corners (0,0,0), (78,0,0), (78,78,0),
// (0,78,0): detected corners, freed of the true lens and paired with the model in the order
// they come, give back the true pose of the marker in the camera.
TEST(SyntheticRigDetection, DetectorCornerOrderPairsWithTheModel) {
    const SyntheticRig& rig = rigWith(RigLens::Default);
    const std::vector<cv::Point3d> model = {{0, 0, 0}, {78, 0, 0}, {78, 78, 0}, {0, 78, 0}};
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        const svtest::RigCamera& cam = rig.camera(c);
        const std::vector<Detection> tags = kept(detect(rig.image(c)));
        ASSERT_EQ(tags.size(), 2u);
        for (const Detection& d : tags) {
            // Which of the camera's two markers this is: the one whose truth lies nearest.
            s32 m = -1;
            double best = 1e9;
            for (s32 cand : SyntheticRig::kSlotMarkers[c]) {
                std::array<cv::Point2d, 4> truth;
                ASSERT_TRUE(rig.markerCorners(c, cand, &truth));
                if (cornerError(d, truth) < best) best = cornerError(d, truth), m = cand;
            }
            SCOPED_TRACE("camera " + std::to_string(c) + " marker " + std::to_string(m));
            std::vector<cv::Point2d> px, ideal;
            for (const cv::Point2d& p : d.corners)
                px.push_back(p - cv::Point2d(SyntheticRig::kDetectorPixelOffset, SyntheticRig::kDetectorPixelOffset));
            cv::fisheye::undistortPoints(px, ideal, cam.mK, cam.vD);
            cv::Vec3d rvec, tvec;
            ASSERT_TRUE(cv::solvePnP(model, ideal, cv::Matx33d::eye(), cv::noArray(), rvec, tvec));

            // Truth: marker frame -> camera = (world -> camera) * (marker -> world).
            const RigMarker& mk = rig.marker(m);
            cv::Matx33d rcw, rz, r;
            cv::Rodrigues(cam.vRvecWorld, rcw);
            const double yaw = mk.f64YawWorld;
            rz = cv::Matx33d(std::cos(yaw), -std::sin(yaw), 0, std::sin(yaw), std::cos(yaw), 0, 0, 0, 1);
            const cv::Matx33d rTrue = rcw * rz;
            const cv::Vec3d tTrue = rcw * mk.vOriginWorld + cam.vTvecWorld;
            cv::Rodrigues(rvec, r);
            cv::Vec3d angle;
            cv::Rodrigues(r.t() * rTrue, angle);
            EXPECT_LT(cv::norm(angle) * 180.0 / kPi, 1.0);
            EXPECT_LT(cv::norm(tvec - tTrue) / cv::norm(tTrue), 0.02);
        }
    }
}

// Sensor noise, optical blur and JPEG compression leave the markers where they were.
TEST(SyntheticRigDetection, NoiseBlurAndJpegKeepTheCorners) {
    RigOptions options;
    options.u32Seed = 5;
    options.f64NoiseSigma = 2.0;
    options.f64BlurSigma = 0.8;
    options.s32JpegQuality = 90;
    expectCamerasSeeTheirMarkers(SyntheticRig(options), 1.0);
}

// Hiding a marker from one camera leaves that camera with the other one only; hiding it from
// everything takes it from both its cameras; a removed camera leaves the image map.
TEST(SyntheticRigDetection, HiddenMarkersAndRemovedCameras) {
    SyntheticRig rig;
    // The same seed renders the same images.
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c)
        EXPECT_EQ(cv::norm(rig.image(c), rigWith(RigLens::Default).image(c), cv::NORM_INF), 0.0);

    rig.hideMarker(4, SV_ENUM_CAMERA_LEFT);
    rig.hideMarker(3);
    EXPECT_FALSE(rig.markerVisible(SV_ENUM_CAMERA_LEFT, 4));
    EXPECT_TRUE(rig.markerVisible(SV_ENUM_CAMERA_FRONT, 4));

    std::vector<Detection> left = kept(detect(rig.image(SV_ENUM_CAMERA_LEFT)));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, rig.marker(5).s32TagId);
    std::array<cv::Point2d, 4> truth;
    ASSERT_TRUE(rig.markerCorners(SV_ENUM_CAMERA_LEFT, 5, &truth));
    EXPECT_LT(cornerError(left[0], truth), 1.0);

    std::vector<Detection> front = kept(detect(rig.image(SV_ENUM_CAMERA_FRONT)));
    ASSERT_EQ(front.size(), 1u);
    ASSERT_TRUE(rig.markerCorners(SV_ENUM_CAMERA_FRONT, 4, &truth));
    EXPECT_LT(cornerError(front[0], truth), 1.0);
    std::vector<Detection> right = kept(detect(rig.image(SV_ENUM_CAMERA_RIGHT)));
    ASSERT_EQ(right.size(), 1u);
    ASSERT_TRUE(rig.markerCorners(SV_ENUM_CAMERA_RIGHT, 2, &truth));
    EXPECT_LT(cornerError(right[0], truth), 1.0);

    rig.removeCamera(SV_ENUM_CAMERA_BACK);
    const CameraImageMap map = rig.imageMap();
    EXPECT_EQ(map.size(), 5u);
    EXPECT_EQ(map.count(SV_ENUM_CAMERA_BACK), 0u);
    EXPECT_FALSE(rig.hasCamera(SV_ENUM_CAMERA_BACK));
}

// The image circle: cut by the top and bottom of the frame, its left and right arcs inside,
// bright inside and dark outside; the engine's circle estimate finds the principal point and
// lands a few percent from the true focal length (about -1 % on the default lens, about
// -3.6 % on the strong one).
TEST(SyntheticRigImages, ImageCircleLeadsTheEstimateToTheTruth) {
    const struct {
        RigLens lens;
        double focalTolerance;  // relative
    } cases[] = {{RigLens::Default, 0.015}, {RigLens::Strong, 0.04}};
    for (const auto& tc : cases) {
        const SyntheticRig& rig = rigWith(tc.lens);
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            SCOPED_TRACE("lens " + std::to_string(static_cast<int>(tc.lens)) + " camera " + std::to_string(c));
            const svtest::RigCamera& cam = rig.camera(c);
            EXPECT_LT(cam.f64Cy - cam.f64CircleRadius, 0.0);
            EXPECT_GT(cam.f64Cy + cam.f64CircleRadius, 1079.0);
            EXPECT_GT(cam.f64Cx - cam.f64CircleRadius, 50.0);
            EXPECT_LT(cam.f64Cx + cam.f64CircleRadius, 1869.0);
            const cv::Mat& img = rig.image(c);
            auto grey = [&](double x) {
                const cv::Vec3b v = img.at<cv::Vec3b>(static_cast<int>(std::lround(cam.f64Cy)),
                                                      static_cast<int>(std::lround(x)));
                return (v[0] + v[1] + v[2]) / 3.0;
            };
            EXPECT_GT(grey(cam.f64Cx - cam.f64CircleRadius + 3), 100.0);
            EXPECT_GT(grey(cam.f64Cx + cam.f64CircleRadius - 3), 100.0);
            EXPECT_LT(grey(cam.f64Cx - cam.f64CircleRadius - 3), 10.0);
            EXPECT_LT(grey(cam.f64Cx + cam.f64CircleRadius + 3), 10.0);

            const CircleEstimate e = estimateCircle(img);
            EXPECT_NEAR(e.r, cam.f64CircleRadius, 1.0);
            EXPECT_NEAR(e.cx, cam.f64Cx, 1.0);
            EXPECT_NEAR(e.cy, cam.f64Cy, 1.0);
            EXPECT_NEAR(e.f / cam.f64Focal, 1.0, tc.focalTolerance);
        }
    }
}

// The sample writer makes the six files the main window's folder scan expects.
TEST(SyntheticRigImages, WritesSixJpegsWithTheCameraSuffixes) {
    const SyntheticRig& rig = rigWith(RigLens::Default);
    const svtest::TempDir dir("synthetic_rig");
    ASSERT_EQ(rig.writeImages(dir.File("sub"), "rig", 95), 0);  // creates the folder
    for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
        const cv::Mat read = cv::imread((dir.path() / "sub" / (std::string("rig") + svtest::RigImageSuffix(c))).string());
        ASSERT_FALSE(read.empty()) << svtest::RigImageSuffix(c);
        EXPECT_EQ(read.cols, 1920);
        EXPECT_EQ(read.rows, 1080);
    }
}

// What real cameras have besides (each camera's own focal length and principal point, a second
// lens term) stays the rig's exact truth: project() is cv::fisheye::projectPoints with each
// camera's mK and vD, the image circle is the field through that lens, the focal lengths and
// principal points spread as the options say, and the detector finds every marker where the
// projected truth puts it, on both lenses (a renderer that kept one focal length or the
// one-term lens would put them pixels off).
TEST(SyntheticRigTruth, RealCamerasLensesAndPrincipalPointsStayTheTruth) {
    for (const RigLens lens : {RigLens::Default, RigLens::Strong}) {
        SCOPED_TRACE(lens == RigLens::Default ? "default lens" : "strong lens");
        RigOptions options;
        options.eLens = lens;
        options.u32Seed = 3;
        options.f64FocalSpreadPct = 0.5;
        options.f64LensK2 = -0.003;
        options.f64PrincipalOffsetX = 6.0;
        options.f64PrincipalOffsetY = -4.0;
        options.f64PrincipalSpreadX = options.f64PrincipalSpreadY = 6.0;
        options.f64Vignetting = 0.5;
        const SyntheticRig rig(options);
        const SyntheticRig plain([&] {
            RigOptions o;
            o.eLens = lens;
            o.u32Seed = 3;
            o.bRender = false;
            return o;
        }());
        double lowest = 1e9, highest = 0.0;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            SCOPED_TRACE("camera " + std::to_string(c));
            const svtest::RigCamera& cam = rig.camera(c);
            lowest = std::min(lowest, cam.f64Focal);
            highest = std::max(highest, cam.f64Focal);
            EXPECT_NEAR(cam.f64Focal, 480.0, 480.0 * 0.005 + 1e-9);
            EXPECT_DOUBLE_EQ(cam.mK(0, 0), cam.f64Focal);
            EXPECT_DOUBLE_EQ(cam.mK(1, 1), cam.f64Focal);
            EXPECT_DOUBLE_EQ(cam.vD[1], -0.003);
            EXPECT_DOUBLE_EQ(cam.f64K2, -0.003);
            EXPECT_NEAR(cam.f64Cx, 960.0 + 6.0, 6.0 + 1e-9);
            EXPECT_NEAR(cam.f64Cy, 540.0 - 4.0, 6.0 + 1e-9);
            // The mounts are those of the rig without the camera options.
            EXPECT_LT(cv::norm(cam.vRvecWorld - plain.camera(c).vRvecWorld), 1e-12);
            const double t = cam.f64FieldRad;
            EXPECT_NEAR(cam.f64CircleRadius, cam.f64Focal * t * (1.0 + cam.vD[0] * t * t - 0.003 * std::pow(t, 4)), 1e-9);
            for (s32 m : SyntheticRig::kSlotMarkers[c]) {
                const std::vector<cv::Point3d> world(rig.marker(m).aCornersWorld.begin(), rig.marker(m).aCornersWorld.end());
                std::vector<cv::Point2d> expected;
                cv::fisheye::projectPoints(world, expected, cam.vRvecWorld, cam.vTvecWorld, cam.mK, cam.vD);
                for (int k = 0; k < 4; ++k) {
                    cv::Point2d p;
                    ASSERT_TRUE(rig.project(c, world[k], &p));
                    EXPECT_LT(cv::norm(p - expected[k]), 1e-6);
                }
            }
            // The image circle as rendered: the engine's estimate finds its radius and centre.
            const CircleEstimate e = estimateCircle(rig.image(c));
            EXPECT_NEAR(e.r, cam.f64CircleRadius, 1.0);
            EXPECT_NEAR(e.cx, cam.f64Cx, 1.0);
            EXPECT_NEAR(e.cy, cam.f64Cy, 1.0);
        }
        EXPECT_GT(highest - lowest, 480.0 * 0.002);  // the cameras' focal lengths differ
        expectCamerasSeeTheirMarkers(rig, 1.0);
    }
}

// A mount error about one camera axis alone turns the camera about that axis: the axis stays
// where the error-free mount puts it (image x for the tilt, image y, the optical axis for the
// roll) and the other two move, by at most the error.
TEST(SyntheticRigTruth, MountErrorsTurnEachCameraAboutTheAxisTheyName) {
    RigOptions exact;
    exact.f64MountAngleErrDeg = 0.0;
    exact.bRender = false;
    const SyntheticRig reference(exact);
    for (int axis = 0; axis < 3; ++axis) {
        RigOptions options = exact;
        options.aMountAxisErrDeg = {{0.0, 0.0, 0.0}};
        options.aMountAxisErrDeg[axis] = 3.0;
        const SyntheticRig rig(options);
        double largest = 0.0;
        for (s32 c = 0; c < SV_CAMERA_COUNT; ++c) {
            SCOPED_TRACE("axis " + std::to_string(axis) + " camera " + std::to_string(c));
            cv::Matx33d r, r0;
            cv::Rodrigues(rig.camera(c).vRvecWorld, r);
            cv::Rodrigues(reference.camera(c).vRvecWorld, r0);
            for (int row = 0; row < 3; ++row) {
                const cv::Vec3d a(r(row, 0), r(row, 1), r(row, 2)), b(r0(row, 0), r0(row, 1), r0(row, 2));
                const double angle = std::atan2(cv::norm(a.cross(b)), a.dot(b)) * 180.0 / kPi;
                if (row == axis) {
                    EXPECT_LT(angle, 1e-6) << "row " << row;
                } else {
                    EXPECT_LE(angle, 3.0 + 1e-9) << "row " << row;
                    largest = std::max(largest, angle);
                }
            }
        }
        EXPECT_GT(largest, 1.0) << "axis " << axis;  // the error shows
    }
}

// The scene's light scales every pixel of the image, the paper's white only the marker's white
// cells, and the vignetting darkens by 1 - v (theta / field)^4: a dim floor and grey paper are
// what the options say.
TEST(SyntheticRigImages, LightPaperAndVignettingScaleThePixels) {
    const SyntheticRig& bright = rigWith(RigLens::Default);
    RigOptions options;
    options.f64SceneLight = 0.5;
    const SyntheticRig dim(options);
    options.f64SceneLight = 1.0;
    options.f64PaperWhite = 0.5;
    const SyntheticRig grey(options);
    options.f64PaperWhite = 1.0;
    options.f64Vignetting = 0.0;
    const SyntheticRig flat(options);
    const s32 c = SV_ENUM_CAMERA_LEFT;
    cv::Mat half;
    bright.image(c).convertTo(half, CV_32FC3, 0.5);
    cv::Mat dimmed;
    dim.image(c).convertTo(dimmed, CV_32FC3);
    EXPECT_LE(cv::norm(dimmed, half, cv::NORM_INF), 1.0);

    // A point in the white ring of the left camera's marker 5 (half a cell out from its first
    // corner, far out in the lens field), a point of the ground beside it and the lens angle
    // there.
    const RigMarker& m = bright.marker(5);
    const double cell = SyntheticRig::kMarkerSide / 6.0;
    const cv::Matx33d rz(std::cos(m.f64YawWorld), -std::sin(m.f64YawWorld), 0, std::sin(m.f64YawWorld),
                         std::cos(m.f64YawWorld), 0, 0, 0, 1);
    const svtest::RigCamera& cam = bright.camera(c);
    cv::Matx33d r;
    cv::Rodrigues(cam.vRvecWorld, r);
    for (const double out : {0.5, 3.0}) {
        const cv::Vec3d w = m.vOriginWorld + rz * cv::Vec3d(-out * cell, -out * cell, 0.0);
        cv::Point2d px;
        ASSERT_TRUE(bright.project(c, cv::Point3d(w[0], w[1], w[2]), &px));
        const cv::Point p(static_cast<int>(std::lround(px.x)), static_cast<int>(std::lround(px.y)));
        auto grey3 = [&](const SyntheticRig& rig) {
            const cv::Vec3b v = rig.image(c).at<cv::Vec3b>(p);
            return (v[0] + v[1] + v[2]) / 3.0;
        };
        const cv::Vec3d xc = r * w + cam.vTvecWorld;
        const double theta = std::atan2(std::hypot(xc[0], xc[1]), xc[2]) / cam.f64FieldRad;
        const double fall = std::pow(theta, 4);
        EXPECT_GT(fall, 0.05);  // far enough out for the fall-off to show
        EXPECT_NEAR(grey3(flat) * (1.0 - 0.2 * fall), grey3(bright), 1.5) << "out " << out;
        if (out < 1.0) {
            EXPECT_GT(grey3(bright), 150.0);  // white paper
            EXPECT_NEAR(grey3(grey), 0.5 * grey3(bright), 1.5);
        } else {
            EXPECT_EQ(grey3(grey), grey3(bright));  // the ground beside it
        }
    }
}
