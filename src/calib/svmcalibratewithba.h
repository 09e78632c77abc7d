// The four-camera calibrator: a twin of the six-camera SV_Calibrator with the same members,
// the same runs of the same calibration core, and five differences:
// - marker detection keeps markers of any tag16h5 id, treats every camera alike (at most three
//   kept) and retries with a stronger blur (quad sigma 1, 2, 3) until exactly two are found;
// - the annotated camera image leaves a corner at -1 (not found) out instead of drawing it at
//   (30, 30);
// - corner edits accept cameras 0 to 3 only;
// - there is no bird's-eye view;
// - the save writes the current parameter-file layout for s32CaliVersion 0 and 3 and the older
//   four-camera layout otherwise (2: back camera not mirrored; any other value: mirrored).
// Nothing in the tool constructs it; the flat calibrator functions use SV_Calibrator.
//
// Conventions are those of svmcalibratewithSixChnba.h: srcMat holds 8-bit images of three
// bytes per pixel (R, G, B for code-3 records); intrinsics and corners are pixels of the
// source image; tagPointMap holds per camera slot 0's four corners then slot 1's as (x, y)
// pairs, -1 marking a corner not found; images handed out are views into buffers this object
// owns. A run needs the images of all six cameras, because the core chains the camera poses
// around the ring of all six.
//
// Where the bodies live: what this calibrator shares with the six-camera one is in the
// svcalibsteps_*.cpp and svcalibshared_*.cpp files; its own files hold the object, its runs,
// views and corrections with what differs there (svmcalibratewithba.cpp), its marker detection
// (svmcalibratewithba_detect.cpp) and its two save layouts (svmcalibratewithba_save.cpp).
#ifndef SV_CALIB_SVMCALIBRATEWITHBA_H
#define SV_CALIB_SVMCALIBRATEWITHBA_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "mcalibrate.h"
#include "svcalibsteps.h"  // SV_TAG_DETECTION_S and the steps shared with the six-camera calibrator
#include "svcommon.h"
#include "svmparam.h"

class SV_CalibratorFourChn {
public:
    // Stores calimethod (which cameras were supplied, as for SV_Calibrator) and the version;
    // no images, no core.
    SV_CalibratorFourChn(const s32* calimethod, const s32* s32CaliVersion);
    ~SV_CalibratorFourChn();
    SV_CalibratorFourChn(const SV_CalibratorFourChn&) = delete;
    SV_CalibratorFourChn& operator=(const SV_CalibratorFourChn&) = delete;

    // --- calibration runs: 0, -2, -3, -4 or -5 (as SV_Calibrator) ----------------------------
    // Checks and converts the images, estimates the intrinsics, detects the markers, runs.
    s32 CalibrateFromImages(const CameraImageMap* images, s32 s32VehicleWidth, s32 s32VehicleLength);
    // Runs again on the current (operator-corrected) corners and intrinsics.
    s32 ReCalibrate(s32 s32VehicleWidth, s32 s32VehicleLength);
    // Builds a new core from the maps and runs it to an aligned result.
    s32 RunCalibration(s32 s32VehicleWidth, s32 s32VehicleLength);

    // --- images (as SV_Calibrator) ----------------------------------------------------------
    bool CheckSourceImage(const CameraImageMap* images);
    static void InnerSV_ImageToColorMat(const SV_CALI_IMAGE_S* image, cv::Mat& out);
    static void InnerSV_ImageToGrayMat(const SV_CALI_IMAGE_S* image, cv::Mat& out);
    bool InnerSV_CheckTagPoints();

    // --- initial intrinsics from the image circle (as SV_Calibrator) -------------------------
    void InnerSV_InitIntrinsics();
    static s32 InnerSV_EstimateImageCircle(cv::Mat& image, SV_CAMERA_INTRINSIC_S* out, s32 s32Threshold);

    // --- marker detection -------------------------------------------------------------------
    // Writes all 16 values of tagPointMap for every camera of srcMat.
    void InnerSV_DetectAllTags();
    // Detects with quad sigma 1, 2, 3 until a run keeps exactly two markers and fills slot 0 /
    // slot 1 (eight values each) from the last run: -1 when nothing was kept, 1 when a lone
    // marker went to slot 1, else 0.
    s32 InnerSV_AssignTagSlots(const cv::Mat& gray, f64 slot0[8], f64 slot1[8]);
    // Detects tag16h5 markers of every id (at most three kept by the margin passes); 0 with at
    // least one record, or -1 (after "====AAA" on standard output when nothing was detected).
    s32 InnerSV_DetectTags(const cv::Mat& gray, s32 s32QuadSigma, std::vector<SV_TAG_DETECTION_S>& tags);

    // --- camera views and corrections (as SV_Calibrator unless noted) -------------------------
    // Annotated camera image; a corner with a coordinate of -1 is not drawn.
    s32 GetCameraImage(const s32* s32CamId, SV_CALI_IMAGE_S* image);
    // Moves one corner of camera 0..3 (later cameras: "s32CamId>=4" in the error log, -1).
    s32 SetTagPoint(const s32* s32CamId, const s32* s32Index, const f64 point[2], SV_CALI_IMAGE_S* image);
    s32 AdjustInner(const s32* s32CamId, const f64* zoom, const f64* dx, const f64* dy, SV_CALI_IMAGE_S* image);
    s32 GetMagnifier(const s32* s32CamId, const s32 pixel[2], SV_CALI_IMAGE_S* image);
    s32 GetSourceImage(const s32* s32CamId, SV_CALI_IMAGE_S* image);
    s32 SetVehicleOffset(const s32* s32LengthStep, const s32* s32WidthStep, const s32 shift[2]);
    s32 RotateVehicle(f32 f32Angle);
    s32 GetCameraParams(std::vector<SV_CAMERA_PARAM_S>* params);
    static void InnerSV_DrawImageCircle(const SV_CAMERA_INTRINSIC_S* intrinsic, cv::Mat& image);

    // --- saving the result: 0, or -1 (no core, a value the layout's reader would not take back,
    // or the file cannot be written; an existing file then stays as it was) ----------------
    // The current layout for versions 0 and 3, the older layout otherwise.
    s32 SaveResult(const std::string* paramFile);
    // The current layout, as the six-camera save but without its step lines in the log.
    s32 InnerSV_SaveToNewVersionXml(const std::string* paramFile);
    // The older layout: cameras 0 to 3 with their poses in the aligned world frame (marker-model
    // units) and refined intrinsics, the vehicle size and its seam lines, the mirror flags all
    // 0 but the back camera's horizontal one = bBackMirror.
    s32 InnerSV_SaveToOldVersionXml(const std::string* paramFile, bool bBackMirror);

    // --- data (as SV_Calibrator) ------------------------------------------------------------
    std::unique_ptr<norvale::sv_avm::svmnewcalibrate::mCalibrate> g_mCaliObjectPtr;
    s32 calimethod;
    s32 s32CaliVersion;
    std::map<s32, cv::Mat> srcMat;
    std::map<s32, cv::Mat> drawMat;
    std::map<s32, SV_CAMERA_INTRINSIC_S> intrinsicMap;
    std::map<s32, norvale::sv_avm::svmnewcalibrate::SV_TAG_POINTS_T> tagPointMap;
    cv::Mat magnifierMat;
};

// --- this calibrator's marker detection (svmcalibratewithba_detect.cpp) ----------------------

// Four-camera slot assignment of the kept records (list order) of an image s32Columns wide,
// the same for every camera: none: nothing written, -1; one: slot 1 when its position is above
// columns * 0.5 (result 1), else slot 0 (result 0); two or more: the first two, the one farther
// left in slot 0 (equal positions: the second record in slot 0), the rest ignored, result 0.
// Slots not written keep their values.
s32 ISV_AssignFourChnTagSlots(s32 s32Columns, const std::vector<SV_TAG_DETECTION_S>& tags, f64 slot0[8],
                              f64 slot1[8]);

// One detector run (quad sigma s32QuadSigma) keeping markers of every id, at most three;
// 0 with at least one record, or -1 ("====AAA" when nothing was detected) (InnerSV_DetectTags).
s32 ISV_DetectFourChnTags(const cv::Mat& gray, s32 s32QuadSigma, std::vector<SV_TAG_DETECTION_S>& tags);

// Runs at quad sigma 1, 2, 3 until one keeps exactly two markers, then
// ISV_AssignFourChnTagSlots on the last run's records; -1, 0 or 1 (InnerSV_AssignTagSlots).
s32 ISV_DetectFourChnTagSlots(const cv::Mat& gray, f64* slot0, f64* slot1);

// Slot assignment of one camera (ISV_ASSIGN_TAG_SLOTS_F): ISV_DetectFourChnTagSlots, the
// camera and the result unused.
void ISV_DetectFourChnCameraTagSlots(s32 s32Ch, const cv::Mat& gray, f64* slot0, f64* slot1);

#endif  // SV_CALIB_SVMCALIBRATEWITHBA_H
