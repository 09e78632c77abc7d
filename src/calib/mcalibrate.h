// Calibration core: one object per calibration run.
//
// Frames and units
// - World frame: the frame of ground marker 0 ("Tag0") until the alignment moves it onto the
//   vehicle: origin at the marker's first corner, x along its first edge, ground z = 0.
//   Lengths are marker-model units: one marker side is 78.
// - Marker model: corners (0,0,0), (78,0,0), (78,78,0), (0,78,0), paired in this order with
//   the four corners of every observation, in the order the detector delivers them.
// - Camera frame: x right, y down, z along the optical axis. A pose maps into the camera:
//   x_cam = R * x_world + t (SV_CAMERA_EXTRINSIC_S, Rodrigues vector and translation).
// - Pixel coordinates: OpenCV's convention, (0, 0) is the centre of the top-left pixel.
// - After the alignment the world is the vehicle frame: origin on the ground at the vehicle
//   centre, y from the back camera towards the front camera, x across (to the right).
//
// Keys
// - Observation "Tag" + camera digit + marker digit ("Tag05": marker 5 seen by camera 0).
// - Pose "Pose" + the same two digits: marker frame -> camera frame; marker digit 0 is the
//   world (camera poses chained around the ring 4, 0, 2, 1, 5, 3).
// - Ground marker "Tag" + marker digit ("Tag3").
//
// Calling order of a run: construct (stores and normalises the observations), check
// bTagPointsOk, _CalcInitCameraPoses, _CalcInitTageParams, bundleAdjust, _CalcTagWorldCorners,
// alignVehicle. Afterwards, on the operator's request: getVehiclePoses, makeBirdView,
// rotateWorld, shiftWorld, setVehicleLengthOffset, setVehicleWidththOffset.
#ifndef SV_CALIB_MCALIBRATE_H
#define SV_CALIB_MCALIBRATE_H

#include <array>
#include <map>
#include <string>
#include <utility>

#include <opencv2/core.hpp>

#include "lut.h"
#include "mcalibrate_place.h"
#include "svcommon.h"

namespace norvale {
namespace sv_avm {
namespace svmnewcalibrate {

// One camera's eight marker corners: (x, y) pixel pairs, slot 0's four corners first.
typedef std::array<f64, 16> SV_TAG_POINTS_T;

class mCalibrate {
public:
    // Residual of the bundle adjustment (defined in mcalibrate_residual.h).
    struct ISV_CamReprojecttionError;

    // Builds the core from the calibrator's corners (per camera, pixels) and initial
    // intrinsics: stores the observations under their keys, normalises them and writes
    // "TagPointUnditor.xml". The flag is accepted and not read.
    mCalibrate(const std::map<int, SV_TAG_POINTS_T>* tagPoints,
               const std::map<int, SV_CAMERA_INTRINSIC_S>* intrinsics, const bool* flag);

    // --- construction (observations) ------------------------------------------------------
    // Stores one camera's eight corners under its two observation keys (4x2 CV_64F each).
    void InnerSV_SetTagPointsEach(const f64 points[16], int camera);
    // Sets bTagPointsOk and fills TagPointsUndistorNormaize, then dumps it.
    void InnerSV_TagPointUndistorNormaize();
    // One observation moved onto the ideal pinhole image plane of its camera (4x2 CV_64F).
    cv::Mat InnerSV_TagPointUndistorNormaizePointEach(int camera, const std::string& s8TagKey);
    // {minimum, maximum} of the world y of all corners (row 1 of every 3x4 matrix).
    std::pair<f64, f64> _GetTagCornersYRange(const std::map<std::string, cv::Mat>& corners) const;

    // --- initial camera poses ---------------------------------------------------------------
    // Marker pose per observation, camera poses chained into the world, CameraExtrinsics and
    // the two pose dumps. Returns 0, or -1 when a pose cannot be estimated (the run then
    // reports CALI_ERR_OPTIMIZE_FAILED_E).
    s32 _CalcInitCameraPoses();
    // Pose of one observation (marker frame -> camera frame); -1 when it cannot be estimated.
    s32 _CalcTagPose(const std::string& s8TagKey);
    void _DumpTagPointUndistor();
    void _DumpCameraPoses();
    void _DumpInvCameraPoses();

    // --- initial marker ground poses --------------------------------------------------------
    void _CalcInitTageParams();

    // --- bundle adjustment ------------------------------------------------------------------
    // 0 on success (sets g_f64DistortCoef), -1 on a failed solve or an unusable result: values
    // that are not finite, sightings of a marker that disagree on the ground, or a camera out
    // of its place on the vehicle (g_f64DistortCoef then keeps its value).
    int bundleAdjust();
    void _BuildCamPoseWithIntrinsic();
    void _UpdateOptimizedParams();
    void _CalcTagWorldCorners();
    // How far the two sightings of the markers disagree on the ground through the current
    // adjustment blocks (CamPoseWithIntrinsic, lens parameter f64SharedParams[0]): the largest
    // distance between the two ground points of one marker corner, as a share of the marker
    // side (78 units). +inf when a marker lacks two sightings with blocks or a corner's ray
    // does not reach the ground. *pMarker (optional) receives the marker it was found on.
    f64 _CalcSightingDisagreement(int* pMarker = nullptr) const;
    // The largest disagreement an adjustment may leave, marker sides (the reason beside its
    // definition in mcalibrate_ba.cpp).
    static const f64 kMaxSightingDisagreement;
    // The cameras' places on the vehicle (mcalibrate_place.h) judged on the current adjustment
    // blocks (CamPoseWithIntrinsic), in the direction the alignment would give the vehicle
    // frame; nothing is moved or turned.
    SV_PLACE_JUDGEMENT_S _JudgeCameraPlaces() const;

    // --- alignment to the vehicle frame -----------------------------------------------------
    // Moves and turns the world onto the vehicle; width is not read, length 0 fits the
    // vehicle between the cameras.
    void alignVehicle(int width, int length);
    // Turns the world by angle radians about the vertical axis through the origin.
    void rotateWorld(float angle);
    // Moves the vehicle frame by shift[0] bird's-eye pixels across and shift[1] along; false,
    // moving nothing, before a composition has set the scales or without a vehicle width.
    bool shiftWorld(const int shift[2]);

    // --- vehicle poses and bird's-eye composition -------------------------------------------
    // Every camera's pose in its own turned frame of the normalised vehicle frame.
    std::map<int, SV_CAMERA_EXTRINSIC_S> getVehiclePoses();
    // Composes the 960 x 1080 bird's-eye image (RGB) from images[camera] into mBirdView;
    // *out shares its pixels, *vehicleRect is the vehicle in its pixels. 0, or -1 (buffer
    // black, scales kept) when the result gives no parameter set.
    int makeBirdView(const cv::Mat images[6], cv::Mat* out, SV_RECT_S* vehicleRect);
    // The look-up tables of the composition for the current poses, extents and intrinsics
    // (its first part). 0, or -1 with *luts untouched when the result gives no parameter set.
    int buildBirdViewLuts(SV_BIRDVIEW_LUT_S* luts);

    // --- vehicle frame steps (bird's-eye pixels; use the scales of the last composition) ----
    // Grows (n > 0) or shrinks both length extents by n pixels along. 0, or -1 when refused.
    int setVehicleLengthOffset(int n);
    // Grows or shrinks both width extents by n pixels across. 0, or -1 when refused.
    int setVehicleWidththOffset(int n);

private:
    // Alignment helpers, in the order the alignment uses them.
    cv::Mat getMeanCameraCenter();
    void moveWorldOrigin(cv::Mat& origin);
    static cv::Mat makeYawMatrix(double angle);
    static std::map<int, cv::Mat> getPoseMatrices(const std::map<int, SV_CAMERA_EXTRINSIC_S>& poses);
    static void turnWorld(double angle, std::map<int, SV_CAMERA_EXTRINSIC_S>& poses,
                          std::map<int, cv::Mat>& centres);
    void searchYaw(double* angle);
    void fitVehicleToLength(int width, int length);
    void fitVehicleToCameras();
    void updateExtents(double vehicleLength);
    // f64TotalWidth and f64TotalLength from the four extents.
    void updateTotals();
    // Adds step (world units) to extents first and second; false, changing nothing, when step
    // is not finite or would leave either at 0 or below.
    bool stepExtents(int first, int second, double step);

public:
    // --- data, in the order the run fills it ------------------------------------------------
    bool bTagPointsOk;
    std::string s8PosePrefix;    // "Pose"
    std::string s8TagKeys[12];   // entries 2c and 2c+1 belong to camera c
    std::string s8PoseKeys[6];   // "Pose00" .. "Pose50": world -> camera c
    cv::Mat mTagModel;           // 4x3 CV_64F marker model, one corner per row
    s32 s32BirdViewWidth;        // 960
    s32 s32BirdViewHeight;       // 1080
    std::map<std::string, cv::Mat> TagPoints;                  // key -> 4x2 CV_64F pixels
    std::map<std::string, cv::Mat> TagPointsUndistorNormaize;  // key -> 4x2 CV_64F pinhole plane
    std::map<int, SV_CAMERA_INTRINSIC_S> intrinsicMap;         // refined by the adjustment
    std::map<std::string, cv::Mat> CameraPoses;                // pose key -> 4x4 marker->camera
    std::map<std::string, cv::Mat> InvCameraPoses;             // pose key -> 4x4 camera->marker
    std::map<std::string, std::array<f64, 3>> TagParams;       // key -> {x, y, yaw} on the ground
    std::map<int, SV_CAMERA_EXTRINSIC_S> CameraExtrinsics;     // camera -> world->camera
    std::map<int, std::array<f64, 10>> CamPoseWithIntrinsic;   // {r, t, f, cx, cy, 0}
    f64 f64SharedParams[2];                                    // {p, starting f of camera 0}
    std::map<int, cv::Mat> CameraCenters;                      // camera -> 3x1 centre in world
    std::map<std::string, cv::Mat> TagWorldCorners;            // "Tag0".."Tag5" -> 3x4 corners
    std::map<int, SV_CAMERA_EXTRINSIC_S> VehiclePoses;         // last getVehiclePoses result
    f64 f64VehicleExtent[4];  // front width, front length, rear width, rear length (world units)
    f64 f64TotalWidth;        // extent 0 + extent 2
    f64 f64TotalLength;       // extent 1 + extent 3
    cv::Mat mBirdView;        // 1080 x 960 CV_8UC3, RGB, reused by every composition
    f32 f32WorldPerPixX;      // f64TotalWidth per pixel of the vehicle rectangle's width
    f32 f32WorldPerPixY;      // f64TotalLength per pixel of the vehicle rectangle's height
};

// The ground point (x, y) the alignment takes for one end of the vehicle, from camera centres
// (camera index -> C, 3 x 1): the centre of s32Cam (the front or the back camera) when present,
// else the mean of cameras 0 and 1. false without either. The places' judgement
// (mcalibrate_place.h) reads the vehicle frame from the same two points.
bool ISV_VehicleEndReference(const std::map<int, cv::Mat>& centres, int s32Cam, f64 out[2]);

}  // namespace svmnewcalibrate
}  // namespace sv_avm
}  // namespace norvale

#endif  // SV_CALIB_MCALIBRATE_H
